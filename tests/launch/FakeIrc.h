/*
 * Stands in for the IRC connections in tests: the code under test fetches an endpoint from the
 * directory by number, and the lines it queues stay there until a test takes them.
 */
#pragma once
// A directory of IRC connections that record the lines they are given.
#include <string>
#include <utility>
#include <vector>

#include "launch/irc/IrcDirectory.h"

namespace testsupport {

// A connection that records the lines it is given.
class FakeEndpoint final : public IIrcEndpoint {
public:
    bool IsRegistered() const override { return registered; }
    std::string Title() const override { return "Net - " + nick + " on irc.example"; }
    std::string_view OwnNick() const override { return nick; }
    const std::vector<std::string>& JoinedChannels() const override { return joined; }
    bool QueueLine(std::string_view line) override {
        lines.emplace_back(line);
        return true;
    }
    // Empties the record, so the next check sees just the lines queued since.
    std::vector<std::string> Take() { return std::exchange(lines, {}); }

    bool registered = true;
    std::string nick = "me";
    std::vector<std::string> joined = {"#a", "#c"};
    std::vector<std::string> lines;
};

class FakeDirectory final : public IIrcDirectory {
public:
    // Numbers start at 1: with two endpoints, 1 and 2 are found, while 0 and 3 give null. The
    // pointer leads into the vector, so adding endpoints can invalidate it.
    IIrcEndpoint* Endpoint(int number) override {
        return number >= 1 && number <= int(endpoints.size()) ? &endpoints[size_t(number) - 1] : nullptr;
    }
    int EndpointCount() const override { return int(endpoints.size()); }
    std::vector<FakeEndpoint> endpoints = std::vector<FakeEndpoint>(2);
};

}  // namespace testsupport
