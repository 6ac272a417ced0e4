#pragma once
// What a connection knows of its session, kept from the messages the server
// sends: registration, our nick, the channels we are in (in join order) and
// the away state; and the lines that must answer a message at once.
//
// The server says which channels we joined, and a hostile one can say so
// without end: the channels kept are those configured and kExtraChannels
// more; joins past them are only counted.
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "launch/irc/IrcLine.h"

class CIrcSession {
public:
    static constexpr int kNickRetries = 3;
    // Channels kept beyond the configured ones (joined by a command, or
    // forced by the server).
    static constexpr size_t kExtraChannels = 16;
    enum class Outcome { Continue, Registered, End };

    // Registration starts with this nick; replies gets NICK and USER.
    // configured: the channels joined once registered, always kept.
    void Begin(std::string nick, std::vector<std::string>& replies, std::string_view user,
               std::string_view realName, const std::vector<std::string>& configured = {});
    // Takes a received message; the lines to send at once go to replies. End
    // (why says what happened) when the attempt must stop.
    Outcome Take(const IrcMessage& message, std::vector<std::string>& replies, std::string& why);
    void Reset();

    bool IsRegistered() const { return registered_; }
    const std::string& Nick() const { return nick_; }
    const std::vector<std::string>& Channels() const { return channels_; }
    // Channels the server says we are in that are not kept.
    size_t UnkeptChannels() const { return unkept_; }
    bool IsAway() const { return away_; }
    bool IsOwn(std::string_view nick) const;

private:
    void AddChannel(std::string_view channel);
    void RemoveChannel(std::string_view channel);

    bool registered_ = false;
    std::string nick_;
    int nickTries_ = 0;
    std::vector<std::string> channels_;
    // The folded names of channels_, and of the configured channels.
    std::set<std::string, std::less<>> joined_;
    std::set<std::string, std::less<>> configured_;
    size_t extras_ = 0;  // kept channels that are not configured
    size_t unkept_ = 0;
    bool away_ = false;
};

// ASCII letters compared without case, as nicks and channels are.
bool IrcSameName(std::string_view a, std::string_view b);
// The name as IrcSameName compares it: ASCII letters in lower case.
std::string IrcFolded(std::string_view name);
