/*
 * Drives the SOCKS5 handshake over a non-blocking TCP connection, entirely from event loop
 * callbacks. Connect checks its input, starts one timer and either connects at once or looks the
 * host up first; the writable event then sends the greeting, and readable events alternate replies
 * with further messages. Succeed and Fail end a negotiation and report through done_, while Close
 * ends it silently. After success the socket stays open and watched, because the association lasts
 * only as long as this connection.
 */
#include "engine/Socks5ControlSocket.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/events/DebugLog.h"
#include "foundation/net/HostNameLookup.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"

namespace {
// Lookup and Cancel must use the same key, or Release would not stop a running lookup.
constexpr const char* kLookupPurpose = "socks5";
}

CSocks5ControlSocket::CSocks5ControlSocket(platform::EventLoop& loop) : loop_(loop) {}

// The timer, watch and lookup callbacks hold this, so they must be cancelled before the object
// goes.
CSocks5ControlSocket::~CSocks5ControlSocket() { Close(); }

bool CSocks5ControlSocket::Connect(std::string_view proxy, bool useAuth, std::string_view user,
                                   std::string_view password, Done done) {
    // The existing connection is left as it is; only the error text changes.
    if (associated_ || negotiating_) {
        errorText_ = "Already Connected";
        return false;
    }
    errorText_.clear();
    std::string host(proxy);
    uint16_t port = socks5::kDefaultPort;
    uint32_t ip = kIpNone;
    const bool split = SplitHostPort(host, port);
    const bool dotted = split && ParseDottedIp(host, ip);
    if (!split || host.empty() || port == 0 || (dotted && (ip == 0 || ip == kIpNone))) {
        errorText_ = StrFormat("Invalid proxy address (%.*s)", int(proxy.size()), proxy.data());
        return false;
    }
    // Unusable credentials are refused before any network work. On success the greeting waits in
    // the handshake until the connection stands.
    if (!handshake_.Start(useAuth, user, password)) {
        errorText_ = handshake_.Error();
        return false;
    }
    // For a host name, ip is still kIpNone here and is filled in by the lookup.
    proxy_ = CEndpoint(ip, port);
    // This must be set before any step that can end in Fail, which does nothing while no
    // negotiation runs.
    negotiating_ = true;
    timer_ = loop_.AddTimer(timeoutMs_, [this] { OnTimeout(); });
    if (dotted) {
        std::string error;
        if (!StartConnect(error)) {
            // Release rather than Fail, because this failure is reported by the return value and
            // not through done.
            Release();
            errorText_ = std::move(error);
            return false;
        }
    } else {
        if (!lookup_) lookup_ = std::make_unique<HostNameLookup>(loop_);
        lookup_->Lookup(kLookupPurpose, host, [this](const HostNameLookup::Result& result) {
            if (!result.Ok()) return Fail(result.error.empty() ? "Host not found" : result.error);
            proxy_.ip = result.ip;
            std::string error;
            if (!StartConnect(error)) Fail(std::move(error));
        });
    }
    // Stored only now, so the failures above cannot call it. This relies on the lookup delivering
    // its result later from the loop, not from inside Lookup.
    done_ = std::move(done);
    return true;
}

// Opens the socket and begins a non-blocking connect; the result shows as
// the socket turning writable.
bool CSocks5ControlSocket::StartConnect(std::string& error) {
    // On any failure below, the descriptor stays in fd_ and the caller closes it through Release
    // or Fail.
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        error = "Could not create socket";
        return false;
    }
    const sockaddr_in address = proxy_.ToSockAddr();
    // EINPROGRESS is the normal answer of a non-blocking connect. One that succeeds at once takes
    // the same path through the writable event.
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        error = CStringEx::FormatError(errno, true);
        return false;
    }
    watch_ = loop_.WatchFd(fd_, platform::EventLoop::Writable, [this](unsigned ready) { OnReady(ready); });
    return true;
}

void CSocks5ControlSocket::OnReady(unsigned ready) {
    if (!connected_) {
        OnConnected();
    } else {
        OnReadable();
    }
}

void CSocks5ControlSocket::OnConnected() {
    int error = 0;
    socklen_t size = sizeof error;
    // A non-blocking connect leaves its outcome in SO_ERROR; if even that query fails, its own
    // errno is reported.
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    if (error == 0) {
        // A writable socket that is not connected yet: wait on.
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
            if (errno == ENOTCONN) return;
            error = errno;
        }
    }
    if (error != 0) return Fail(CStringEx::FormatError(error, true));
    // Later events now go to OnReadable, and the watch changes to match, since only replies are
    // awaited from here on.
    connected_ = true;
    loop_.SetWatchEvents(watch_, platform::EventLoop::Readable);
    SendOutput();
}

void CSocks5ControlSocket::SendOutput() {
    std::string bytes = handshake_.TakeOutput();
    // Nothing is queued while a reply is still incomplete, so this call then does nothing.
    if (bytes.empty()) return;
    // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE that could
    // end the process.
    const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // The comparison has to precede Wipe, which leaves bytes with size 0.
    const bool whole = sent == ssize_t(bytes.size());
    CSocks5Handshake::Wipe(bytes);
    // Each message is far smaller than any socket buffer: a short send means
    // the connection is broken.
    if (!whole) Fail("Send failed");
}

void CSocks5ControlSocket::OnReadable() {
    char buffer[CSocks5Handshake::kMaxReply];
    if (associated_) {
        // Nothing more is expected; only the end of the connection matters.
        const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) Close();
        return;
    }
    // Room() is above 0 during a negotiation because a full buffer is judged at once, so a result
    // of 0 means that the proxy closed the connection. It also stays within the 64 bytes of
    // buffer.
    const ssize_t got = recv(fd_, buffer, handshake_.Room(), 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    const auto result = got > 0 ? handshake_.Receive({buffer, size_t(got)}) : handshake_.EndOfStream();
    if (result == CSocks5Handshake::Result::Failed) return Fail(handshake_.Error());
    if (result == CSocks5Handshake::Result::Associated) return Succeed();
    SendOutput();
}

void CSocks5ControlSocket::OnTimeout() {
    if (!negotiating_) return;
    // A time-out before the connection stands, the host lookup included, is reported as a connect
    // time-out. After that, the handshake's judgement of the partial reply supplies the text.
    if (!connected_) return Fail(CStringEx::FormatError(ETIMEDOUT, true));
    handshake_.EndOfStream();
    Fail(handshake_.Error());
}

void CSocks5ControlSocket::Succeed() {
    // Only the timer goes; the watch stays to notice the proxy closing the connection.
    loop_.RemoveTimer(timer_);
    timer_ = 0;
    negotiating_ = false;
    associated_ = true;
    relay_ = handshake_.Relay();
    // Many proxies name 0.0.0.0: "the address you reached me at".
    if (relay_.ip == 0) relay_.ip = proxy_.ip;
    ConsoleTrace("Socks5 UDP Associate established\n");
    // Moved out and cleared first, so the callback may call Close or Connect without destroying
    // the function that is running.
    Done done = std::move(done_);
    done_ = nullptr;
    if (done) done(true);
}

void CSocks5ControlSocket::Fail(std::string text) {
    if (!negotiating_) return;
    // Everything is released before done runs, so the callback finds the object idle and may call
    // Connect again. text is taken by value and does not depend on what Release resets.
    Release();
    errorText_ = std::move(text);
    Done done = std::move(done_);
    done_ = nullptr;
    if (done) done(false);
}

// errorText_ is kept, and a pending done_ is dropped without being called.
void CSocks5ControlSocket::Close() {
    if (associated_) ConsoleTrace("Socks5 UDP Associate closed\n");
    Release();
    done_ = nullptr;
}

// Each handle is tested and then reset, so a repeated call does no harm. The watch is removed
// before the descriptor is closed, since the system may give the same number to another socket.
// Clearing the handshake also wipes the credentials.
void CSocks5ControlSocket::Release() {
    if (lookup_) lookup_->Cancel(kLookupPurpose);
    if (timer_) loop_.RemoveTimer(timer_);
    if (watch_) loop_.Unwatch(watch_);
    if (fd_ >= 0) close(fd_);
    timer_ = watch_ = 0;
    fd_ = -1;
    negotiating_ = connected_ = associated_ = false;
    relay_ = CEndpoint();
    handshake_.Clear();
}
