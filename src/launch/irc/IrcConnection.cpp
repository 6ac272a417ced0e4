/*
 * Keeps one IRC connection going on the event loop, without blocking. Control runs from Connect
 * through the name lookup, the socket and an optional TLS handshake to Register; a failure on the
 * way goes through Fail, which closes the socket and sets a retry time. Received bytes are split
 * into lines, given to the session and then to the message handler. Outgoing text has two ways:
 * Send queues it for paced delivery once registered, SendNow writes protocol lines at once. One
 * timer, set by Arm and served by RunDue, covers the deadlines. Settings live in numbered registry
 * sections.
 */
#include "launch/irc/IrcConnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/events/DebugLog.h"
#include "foundation/net/HostNameLookup.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/StringEx.h"
#include "launch/irc/TlsClient.h"
#include "platform/Clock.h"

namespace {

// What the trace shows of a line we send: never a password.
std::string Shown(std::string_view line) {
    if (line.size() >= 4 && IrcSameName(line.substr(0, 4), "PASS")) return "PASS ***";
    return std::string(line);
}

}  // namespace

std::string IrcConnectionSettings::Section(int number) { return "IrcConnections\\" + std::to_string(number); }

IrcConnectionSettings IrcConnectionSettings::Read(int number) {
    const std::string section = Section(number);
    const char* s = section.c_str();
    IrcConnectionSettings c;
    c.name = CRegistrySettings::ReadString(s, "Name");
    c.host = CRegistrySettings::ReadString(s, "Host");
    // Without a stored value the port is 6697; the mask keeps the low 16 bits, so 65536 + 6667 is
    // read as 6667.
    c.port = CRegistrySettings::ReadDword(s, "Port", 6697) & 0xFFFF;
    c.tls = CRegistrySettings::ReadDword(s, "Tls", 1) != 0;
    c.caFile = CRegistrySettings::ReadString(s, "CaFile");
    c.nick = CRegistrySettings::ReadString(s, "Nick");
    c.user = CRegistrySettings::ReadString(s, "User");
    c.realName = CRegistrySettings::ReadString(s, "RealName");
    c.password = CRegistrySettings::ReadProtectedString(s, "Password");
    CStringArrayEx::ParseCommandLine(c.channels, CRegistrySettings::ReadString(s, "Channels"), true);
    c.autoConnect = CRegistrySettings::ReadDword(s, "AutoConnect", 1) != 0;
    c.burst = CRegistrySettings::ReadDword(s, "Burst", 5);
    c.lineMs = CRegistrySettings::ReadDword(s, "LineMs", 2000);
    return c;
}

// The chain ends at the first value that cannot be written, leaving the later ones as they were.
bool IrcConnectionSettings::Write(int number) const {
    const std::string section = Section(number);
    const char* s = section.c_str();
    return CRegistrySettings::WriteString(s, "Name", name) && CRegistrySettings::WriteString(s, "Host", host) &&
           CRegistrySettings::WriteDword(s, "Port", port) && CRegistrySettings::WriteDword(s, "Tls", tls) &&
           CRegistrySettings::WriteString(s, "CaFile", caFile) && CRegistrySettings::WriteString(s, "Nick", nick) &&
           CRegistrySettings::WriteString(s, "User", user) &&
           CRegistrySettings::WriteString(s, "RealName", realName) &&
           CRegistrySettings::WriteProtectedString(s, "Password", password) &&
           CRegistrySettings::WriteString(s, "Channels", CStringArrayEx::JoinCommandLine(channels, true)) &&
           CRegistrySettings::WriteDword(s, "AutoConnect", autoConnect) &&
           CRegistrySettings::WriteDword(s, "Burst", burst) && CRegistrySettings::WriteDword(s, "LineMs", lineMs);
}

std::vector<IrcConnectionSettings> IrcConnectionSettings::ReadAll() {
    std::vector<IrcConnectionSettings> all;
    for (int n = 1; n <= kMaxConnections; ++n) {
        IrcConnectionSettings settings = Read(n);
        // The first section without a host ends the list, so a filled section 3 behind an empty 2
        // is not read.
        if (settings.host.empty()) break;
        all.push_back(std::move(settings));
    }
    return all;
}

bool IrcConnectionSettings::WriteAll(const std::vector<IrcConnectionSettings>& all) {
    bool ok = true;
    // Write stands before ok, so a failed section does not keep the later ones from being written.
    for (size_t i = 0; i < all.size() && i < size_t(kMaxConnections); ++i) ok = all[i].Write(int(i) + 1) && ok;
    // A section without a host ends the list.
    if (all.size() < size_t(kMaxConnections)) CRegistrySettings::DeleteValue(Section(int(all.size()) + 1).c_str(), "Host");
    return ok;
}

// The object's address makes the lookup purpose unique among living connections, so Close cancels
// only this one's lookup.
CIrcConnection::CIrcConnection(Services services, IrcConnectionSettings settings)
    : services_(std::move(services)),
      settings_(std::move(settings)),
      lookupPurpose_("irc" + std::to_string(reinterpret_cast<uintptr_t>(this))) {
    queue_.SetPacing({settings_.burst, settings_.lineMs});
}

CIrcConnection::~CIrcConnection() {
    *alive_ = false;
    Close();
    if (timer_) services_.loop.RemoveTimer(timer_);
}

std::string CIrcConnection::Title() const {
    return settings_.name + " - " + session_.Nick() + " on " + settings_.host;
}

uint32_t CIrcConnection::Now() const { return services_.clock.TickMs(); }

void CIrcConnection::Trace(const std::string& text) const {
    const std::string line = "IRC " + (settings_.name.empty() ? settings_.host : settings_.name) + ": " + text;
    if (services_.trace)
        services_.trace(line);
    else
        ConsoleTrace("%s\n", line.c_str());
}

void CIrcConnection::SetState(State state, std::string text) {
    state_ = state;
    if (text != stateText_) Trace(text);
    stateText_ = std::move(text);
}

void CIrcConnection::Start() {
    stopped_ = false;
    Close();
    Connect();
}

void CIrcConnection::StartOnSocket(int fd) {
    stopped_ = false;
    Close();
    fd_ = fd;
    // The read loop ends on EAGAIN, so a socket left in blocking mode would hold up the event
    // loop.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    connected_ = true;
    watch_ = services_.loop.WatchFd(fd_, platform::EventLoop::Readable, [this](unsigned ready) { OnSocket(ready); });
    OnConnected();
}

void CIrcConnection::Connect() {
    if (settings_.host.empty()) {
        Fail("no host set");
        return;
    }
    SetState(State::Connecting, "connecting to " + settings_.host + ":" + std::to_string(settings_.port));
    // Covers the lookup, the TCP connect and the TLS handshake, as the state stays Connecting
    // until Register. The state must be set before the lookup, because OnResolved ignores answers
    // in any other.
    connectDeadline_ = Now() + kConnectTimeoutMs;
    // Lets a late answer see that the connection was destroyed before it touches a member.
    std::weak_ptr<bool> alive = alive_;
    services_.lookup.Lookup(lookupPurpose_, settings_.host,
                            [this, alive](const HostNameLookup::Result& result) {
                                if (alive.expired()) return;
                                OnResolved(result.Ok() ? result.ip : 0, result.error);
                            });
    Arm();
}

void CIrcConnection::OnResolved(uint32_t ip, const std::string& error) {
    // A lookup answer that comes after the attempt ended, or when a socket exists already, is
    // ignored.
    if (state_ != State::Connecting || fd_ != -1) return;
    if (ip == 0) {
        Fail("cannot find " + settings_.host + (error.empty() ? "" : ": " + error));
        return;
    }
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        Fail(std::string("no socket: ") + strerror(errno));
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(settings_.port));
    address.sin_addr.s_addr = ip;
    // A non-blocking connect normally reports EINPROGRESS; the outcome shows later, when the
    // socket turns writable.
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        Fail(std::string("cannot connect: ") + strerror(errno));
        return;
    }
    watch_ = services_.loop.WatchFd(fd_, platform::EventLoop::Writable, [this](unsigned ready) { OnSocket(ready); });
}

void CIrcConnection::OnSocket(unsigned ready) {
    if (!connected_) {
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        if (error != 0) {
            Fail(std::string("cannot connect: ") + strerror(error));
            return;
        }
        if (!(ready & platform::EventLoop::Writable)) return;
        connected_ = true;
        services_.loop.SetWatchEvents(watch_, platform::EventLoop::Readable);
        OnConnected();
        return;
    }
    if (ready & (platform::EventLoop::Readable | platform::EventLoop::Error)) {
        char buffer[4096];
        // The budget bounds the bytes taken per call, so a busy server cannot hold the event loop.
        for (size_t taken = 0; taken < kReadBudget;) {
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n > 0) {
                taken += static_cast<size_t>(n);
                // Taken before the call, as a handler may destroy this object; after that not even
                // fd_ may be read.
                std::weak_ptr<bool> alive = alive_;
                const int fd = fd_;
                OnReceived(std::string_view(buffer, static_cast<size_t>(n)));
                // A handler may have closed or replaced the socket.
                if (alive.expired() || fd_ != fd) return;
                continue;
            }
            if (n == 0) {
                Fail("the server closed the connection");
                return;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                Fail(std::string("connection lost: ") + strerror(errno));
                return;
            }
            break;
        }
    }
    if (ready & platform::EventLoop::Writable) Flush();
}

void CIrcConnection::OnConnected() {
    out_.clear();
    splitter_.Reset();
    // With TLS the client speaks first: the opening handshake bytes go out, and registration waits
    // until OnReceived sees the handshake done.
    if (settings_.tls && !tls_) {
        tls_ = std::make_unique<CTlsClient>();
        std::string error;
        if (!tls_->Begin(settings_.host, settings_.caFile, error)) {
            Fail(error);
            return;
        }
        out_ = tls_->TakeOutput();
        SetState(State::Connecting, "starting TLS");
        Flush();
        return;
    }
    Register();
}

void CIrcConnection::Register() {
    SetState(State::Registering, "registering");
    queue_.Refill();
    // IRC wants the password before the NICK and USER lines.
    if (!settings_.password.empty()) SendNow("PASS " + settings_.password);
    std::vector<std::string> lines;
    session_.Begin(settings_.nick.empty() ? "qvox" : settings_.nick, lines, settings_.user, settings_.realName,
                   settings_.channels);
    for (const std::string& line : lines) SendNow(line);
    Arm();
}

void CIrcConnection::OnReceived(std::string_view bytes) {
    if (!tls_) {
        splitter_.Feed(bytes, [this](std::string_view line) { OnLine(line); });
        return;
    }
    const bool wasEstablished = tls_->Established();
    std::string plain, error;
    const bool ok = tls_->Receive(bytes, plain, error);
    out_ += tls_->TakeOutput();
    if (!ok) {
        Fail(error);
        return;
    }
    Flush();
    // A failed Flush has closed the connection and reset tls_, which the next line uses.
    if (fd_ == -1) return;
    if (!wasEstablished && tls_->Established()) Register();
    // The read that ends the handshake can already carry server lines, so they are fed after
    // Register.
    splitter_.Feed(plain, [this](std::string_view line) { OnLine(line); });
}

void CIrcConnection::OnLine(std::string_view line) {
    if (fd_ == -1) return;  // closed by an earlier line of the same read
    IrcMessage message;
    if (!ParseIrcLine(line, message)) return;
    Handle(message);
    // Called after Handle, so the handler sees the session with the message applied, and not at
    // all when the message ended the connection.
    if (onMessage_ && fd_ != -1) onMessage_(message);
}

void CIrcConnection::Handle(const IrcMessage& message) {
    std::vector<std::string> replies;
    std::string why;
    const size_t unkept = session_.UnkeptChannels();
    const CIrcSession::Outcome outcome = session_.Take(message, replies, why);
    if (TraceWorthy(unkept, session_.UnkeptChannels()))
        Trace("in more channels than are kept: " + std::to_string(session_.UnkeptChannels()) + " not kept");
    for (const std::string& line : replies) SendNow(line);
    if (outcome == CIrcSession::Outcome::End) {
        Fail(why);
    } else if (outcome == CIrcSession::Outcome::Registered) {
        // Only a completed registration resets the wait, so a server that accepts the connection
        // and then refuses it is retried ever more slowly.
        retryMs_ = kFirstRetryMs;
        SetState(State::Registered, "registered as " + session_.Nick());
        // The joins go out ahead of the queue, so queued channel messages follow them.
        for (const std::string& channel : settings_.channels) SendNow("JOIN " + channel);
        DrainQueue();
    }
}

// Takes lines in any state; before registration they wait in the queue. When it is full the new
// line is kept and the oldest lost.
void CIrcConnection::Send(std::string_view line) {
    if (!queue_.Push(IrcCleanLine(line), Now())) {
        ++dropped_;
        Trace("send queue full: the oldest line was dropped");
    }
    if (state_ == State::Registered) DrainQueue();
    Arm();
}

void CIrcConnection::SendNow(std::string_view line) {
    if (fd_ == -1) return;
    const std::string clean = IrcCleanLine(line);
    Trace("> " + Shown(clean));
    // The line end is added after cleaning and before TLS, so out_ holds bytes ready for the wire.
    const std::string wire = clean + "\r\n";
    if (tls_) {
        std::string error;
        if (!tls_->Write(wire, error)) {
            Fail(error);
            return;
        }
        out_ += tls_->TakeOutput();
    } else {
        out_ += wire;
    }
    Flush();
}

void CIrcConnection::Flush() {
    while (fd_ != -1 && !out_.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE, which by
        // default ends the program.
        const ssize_t n = send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
        if (n > 0) {
            out_.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        Fail(std::string("connection lost: ") + strerror(errno));
        return;
    }
    if (out_.size() > kSendBufferCap) {
        Fail("the server does not read");
        return;
    }
    // Writable is watched only while bytes are left, since an idle socket is writable nearly
    // always and would wake the loop without end. Before the connect is done the watch is left
    // alone, as it waits for Writable.
    if (fd_ != -1 && connected_)
        services_.loop.SetWatchEvents(watch_, platform::EventLoop::Readable |
                                                  (out_.empty() ? 0u : unsigned(platform::EventLoop::Writable)));
}

void CIrcConnection::DrainQueue() {
    // SendNow can fail and close the socket, so the socket and the state are tested again for each
    // line.
    std::string line;
    while (fd_ != -1 && state_ == State::Registered && queue_.TakeDue(Now(), line)) SendNow(line);
    Arm();
}

void CIrcConnection::Fail(const std::string& why) {
    Close();
    if (stopped_) {
        SetState(State::Idle, why);
        return;
    }
    retryAt_ = Now() + retryMs_;
    SetState(State::Waiting, why + "; trying again in " + std::to_string(retryMs_ / 1000) + " s");
    // A wait of 10000 ms is announced as 10 s and followed by one of 20000, up to kLongestRetryMs.
    retryMs_ = std::min(retryMs_ * 2, kLongestRetryMs);
    Arm();
}

// Can be called in any state and leaves state_ to the caller. The send queue is kept, so waiting
// lines can outlast a reconnect.
void CIrcConnection::Close() {
    services_.lookup.Cancel(lookupPurpose_);
    // Unwatched before the descriptor is closed, as the system may give its number to another
    // socket.
    if (watch_) services_.loop.Unwatch(watch_);
    watch_ = 0;
    if (fd_ != -1) close(fd_);
    fd_ = -1;
    connected_ = false;
    tls_.reset();
    out_.clear();
    session_.Reset();
}

void CIrcConnection::Stop(std::string_view quitMessage) {
    stopped_ = true;
    if (state_ == State::Registered) SendNow("QUIT :" + std::string(quitMessage));
    Close();
    queue_.Clear();
    SetState(State::Idle, "disconnected");
    Arm();
}

void CIrcConnection::RunDue() {
    const uint32_t now = Now();
    // The signed difference survives the wrap of the tick counter: at = 0xFFFFFFF0 and now = 0x10
    // give 32, which is due.
    const auto due = [now](uint32_t at) { return int32_t(now - at) >= 0; };
    if (state_ == State::Connecting && due(connectDeadline_)) {
        Fail("no connection within " + std::to_string(kConnectTimeoutMs / 1000) + " s");
    } else if (state_ == State::Waiting && due(retryAt_)) {
        Connect();
    }
    if (state_ == State::Registered) {
        DrainQueue();
    } else if (const size_t stale = queue_.DropStale(now)) {
        dropped_ += stale;
        Trace(std::to_string(stale) + " line(s) dropped: not registered within a minute");
    }
    Arm();
}

void CIrcConnection::Arm() {
    const uint32_t now = Now();
    int64_t wait = -1;
    // Keeps the smallest wait; a negative one means there is nothing to wait for. 15000 and 4000
    // give 4000.
    const auto consider = [&wait](int64_t ms) {
        if (ms >= 0 && (wait < 0 || ms < wait)) wait = ms;
    };
    const auto until = [now](uint32_t at) { return std::max<int64_t>(0, int32_t(at - now)); };
    if (state_ == State::Connecting) consider(until(connectDeadline_));
    if (state_ == State::Waiting) consider(until(retryAt_));
    consider(state_ == State::Registered ? queue_.MsToNext(now) : queue_.MsToStale(now));
    if (timer_) services_.loop.RemoveTimer(timer_);
    timer_ = 0;
    if (wait < 0) return;
    timer_ = services_.loop.AddTimer(static_cast<int>(std::max<int64_t>(wait, 1)), [this] {
        services_.loop.RemoveTimer(timer_);
        timer_ = 0;
        RunDue();
    });
}
