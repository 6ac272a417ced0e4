#pragma once
// A connection under test with the other end of its socket in the test's
// hands (a scripted server), on a poll loop and a manual clock.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "foundation/net/HostNameLookup.h"
#include "launch/irc/IrcConnection.h"
#include "platform/Clock.h"
#include "platform/PollEventLoop.h"

class IrcHarness {
public:
    ~IrcHarness() {
        connection.reset();
        if (server_ != -1) close(server_);
    }
    void Make(IrcConnectionSettings settings) {
        connection = std::make_unique<CIrcConnection>(
            CIrcConnection::Services{loop, clock, lookup, [this](const std::string& t) { trace.push_back(t); }},
            std::move(settings));
    }
    // The connection on one end of a socket pair; the test speaks for the
    // server. sendBuffer: the connection's socket buffer (0: the system's).
    void StartOnPair(int sendBuffer = 0) {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        if (sendBuffer > 0) setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        server_ = fds[1];
        fcntl(server_, F_SETFL, O_NONBLOCK);
        connection->StartOnSocket(fds[0]);
    }
    void Pump(int rounds = 4) {
        for (int i = 0; i < rounds; ++i) loop.RunOnce(0);
    }
    // Runs the loop until done() or ten seconds passed. A time bound, not a
    // count of rounds: a busy peer's every line ends a round early.
    template <typename Done>
    bool RunUntil(Done done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < end) loop.RunOnce(10);
        return done();
    }
    void Say(const std::string& bytes) {
        ASSERT_EQ(write(server_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        Pump();
    }
    // Writes what the socket takes now, without the loop running; the count.
    size_t Offer(std::string_view bytes) {
        const ssize_t n = write(server_, bytes.data(), bytes.size());
        return n > 0 ? size_t(n) : 0;
    }
    // The lines the connection sent since the last call.
    std::vector<std::string> Sent() {
        Pump();
        char buffer[8192];
        ssize_t n;
        while ((n = read(server_, buffer, sizeof buffer)) > 0) received_.append(buffer, size_t(n));
        std::vector<std::string> lines;
        size_t end;
        while ((end = received_.find("\r\n")) != std::string::npos) {
            lines.push_back(received_.substr(0, end));
            received_.erase(0, end + 2);
        }
        return lines;
    }

    platform::PollEventLoop loop;
    platform::ManualClock clock;
    HostNameLookup lookup{loop};
    std::vector<std::string> trace;
    std::unique_ptr<CIrcConnection> connection;

private:
    int server_ = -1;
    std::string received_;
};
