#pragma once
// One connection of the program's own to an IRC network, in place of a
// separate IRC client: it looks up the host on a worker, connects without
// blocking the loop, speaks TLS when asked, registers, answers PING, keeps
// track of its nick, channels and away state, paces what it sends, and
// connects again after a failure (5 s, doubling up to 5 minutes).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "launch/irc/IrcDirectory.h"
#include "launch/irc/IrcLine.h"
#include "launch/irc/IrcSendQueue.h"
#include "launch/irc/IrcSession.h"
#include "platform/EventLoop.h"

namespace platform {
class Clock;
}
class HostNameLookup;
class CTlsClient;

// The settings of connection n, section "IrcConnections\<n>".
struct IrcConnectionSettings {
    std::string name;
    std::string host;
    unsigned port = 6697;
    bool tls = true;
    std::string caFile;  // empty: the system's trust store
    std::string nick;
    std::string user;
    std::string realName;
    std::string password;  // sent as PASS; stored protected
    std::vector<std::string> channels;
    bool autoConnect = true;
    unsigned burst = 5;
    unsigned lineMs = 2000;

    static std::string Section(int number);
    // The stored settings; host empty when the section has none.
    static IrcConnectionSettings Read(int number);
    bool Write(int number) const;
    // Every configured connection, from 1 up to the first without a host.
    static std::vector<IrcConnectionSettings> ReadAll();
    // Stores the list as connections 1..n and ends it there.
    static bool WriteAll(const std::vector<IrcConnectionSettings>& all);
    // Far more than anyone configures; bounds the walk over a damaged store.
    static constexpr int kMaxConnections = 64;
    bool operator==(const IrcConnectionSettings&) const = default;
};

class CIrcConnection final : public IIrcEndpoint {
public:
    enum class State { Idle, Connecting, Registering, Registered, Waiting };
    static constexpr uint32_t kConnectTimeoutMs = 15'000;
    static constexpr uint32_t kFirstRetryMs = 5'000;
    static constexpr uint32_t kLongestRetryMs = 300'000;
    // Bytes waiting for the socket; past this the server is not reading
    // (our answers to its PINGs pile up) and the connection fails.
    static constexpr size_t kSendBufferCap = 64 * 1024;
    // Bytes read in one wake: a server that sends without pause leaves the
    // loop its other work, and the watch calls again while more wait.
    static constexpr size_t kReadBudget = 64 * 1024;

    struct Services {
        platform::EventLoop& loop;
        const platform::Clock& clock;
        HostNameLookup& lookup;
        // Where the trace of what happens goes (the console trace by default).
        std::function<void(const std::string&)> trace;
    };

    CIrcConnection(Services services, IrcConnectionSettings settings);
    // Closes at once, without QUIT.
    ~CIrcConnection() override;
    CIrcConnection(const CIrcConnection&) = delete;
    CIrcConnection& operator=(const CIrcConnection&) = delete;

    // Connects now (also while waiting to connect again).
    void Start();
    // Runs on an already connected socket (plain text), which it then owns:
    // for tests and for a caller that made the connection itself.
    void StartOnSocket(int fd);
    // Says QUIT when registered, closes, and does not connect again.
    void Stop(std::string_view quitMessage = "Leaving");
    // Queues a line (CR, LF and NUL become blanks); it goes out paced once
    // registered, or is dropped after a minute of waiting for that.
    void Send(std::string_view line);
    // The timed work: connect time-out, next attempt, pacing, stale lines.
    // The connection arms its own timer; tests on a manual clock call it.
    void RunDue();

    // Every message received, after the connection took what it tracks.
    void SetMessageHandler(std::function<void(const IrcMessage&)> handler) { onMessage_ = std::move(handler); }

    State GetState() const { return state_; }
    // "connecting", "registered", or what went wrong.
    const std::string& StateText() const { return stateText_; }
    const std::string& Nick() const { return session_.Nick(); }
    const std::vector<std::string>& Channels() const { return session_.Channels(); }
    size_t UnkeptChannels() const { return session_.UnkeptChannels(); }
    bool IsAway() const { return session_.IsAway(); }
    const IrcConnectionSettings& Settings() const { return settings_; }
    // The wait before the next attempt, should this one fail.
    uint32_t RetryDelayMs() const { return retryMs_; }
    // When (clock tick) the next attempt starts, while Waiting.
    uint32_t RetryAtMs() const { return retryAt_; }
    size_t QueuedLines() const { return queue_.Size(); }
    size_t DroppedLines() const { return dropped_ + splitter_.Dropped(); }
    // Bytes not yet taken by the socket.
    size_t PendingBytes() const { return out_.size(); }

    // IIrcEndpoint
    bool IsRegistered() const override { return state_ == State::Registered; }
    std::string Title() const override;
    std::string_view OwnNick() const override { return Nick(); }
    const std::vector<std::string>& JoinedChannels() const override { return Channels(); }
    bool QueueLine(std::string_view line) override {
        Send(line);
        return true;
    }

private:
    uint32_t Now() const;
    void Trace(const std::string& text) const;
    void SetState(State state, std::string text);
    void Connect();
    void OnResolved(uint32_t ip, const std::string& error);
    void OnSocket(unsigned ready);
    void OnConnected();
    void Register();
    void OnReceived(std::string_view bytes);
    void OnLine(std::string_view line);
    void Handle(const IrcMessage& message);
    void SendNow(std::string_view line);
    void Flush();
    void DrainQueue();
    void Fail(const std::string& why);
    void Close();
    void Arm();

    Services services_;
    IrcConnectionSettings settings_;
    // This connection's purpose for the shared host-name look-up.
    const std::string lookupPurpose_;
    State state_ = State::Idle;
    std::string stateText_ = "idle";
    bool stopped_ = true;
    int fd_ = -1;
    platform::EventLoop::Id watch_ = 0;
    platform::EventLoop::Id timer_ = 0;
    uint32_t connectDeadline_ = 0;
    uint32_t retryAt_ = 0;
    uint32_t retryMs_ = kFirstRetryMs;
    bool connected_ = false;  // the TCP connection stands (TLS may still be starting)
    std::unique_ptr<CTlsClient> tls_;
    std::string out_;  // bytes for the socket
    CIrcLineSplitter splitter_;
    CIrcSendQueue queue_;
    size_t dropped_ = 0;
    CIrcSession session_;
    std::function<void(const IrcMessage&)> onMessage_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
