/*
 * Carries one short text from a later start of the program to a running instance and brings back a
 * yes or no. PassToRunningInstance encodes the message, connects and blocks until the answer or
 * its deadline. HandOverListener does its side on the event loop: Accept adds a connection,
 * OnReadable gathers bytes until ReadHandOverMessage finds a whole message, then a handler decides
 * the one-byte reply. A connection leaves through Detach, which drops its watch and table entry
 * before the descriptor is closed. The expiry timer exists only while the table has entries.
 */
#include "foundation/net/HandOver.h"

#include "foundation/data/ByteReader.h"
#include "platform/LocalIpc.h"
#include "platform/Paths.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>

namespace {

// Type byte, text and closing zero: 1 + 4095 + 1 = 4097 bytes.
constexpr size_t kMaxMessage = 1 + kMaxHandOverText + 1;
constexpr int kMaxConnections = 8;
constexpr int kExpiryTicks = 3;  // of a timer at half the idle time-out

bool Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

std::string SystemText(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// Owns a descriptor and closes it on every way out of a function. A negative value, from a failed
// socket call, is held but not closed.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

// Keeps no state between calls: the caller passes everything received since the connection opened,
// not just the newest chunk. out is written only on Done.
HandOverRead ReadHandOverMessage(std::string_view bytes, HandOverMessage& out, std::string* error) {
    ByteReader in(bytes);
    uint8_t type = 0;
    if (!in.ReadU8(type)) return HandOverRead::NeedsMore;
    if (type < uint8_t(HandOverKind::Link) || type > uint8_t(HandOverKind::Show)) {
        Fail(error, "Unknown hand-over type " + std::to_string(type));
        return HandOverRead::Bad;
    }
    std::string_view text;
    if (!in.ReadCString(text)) {
        // With 4095 bytes and no zero, the closing zero may still be the next byte; with 4096 the
        // text is already too long, so waiting longer cannot help.
        if (in.Remaining() <= kMaxHandOverText) return HandOverRead::NeedsMore;
        Fail(error, "Hand-over text longer than " + std::to_string(kMaxHandOverText) + " bytes");
        return HandOverRead::Bad;
    }
    if (text.empty() || text.size() > kMaxHandOverText || !in.AtEnd()) {
        Fail(error, text.empty() ? "Empty hand-over text"
                    : !in.AtEnd() ? "Bytes after the hand-over text"
                                  : "Hand-over text longer than " + std::to_string(kMaxHandOverText) + " bytes");
        return HandOverRead::Bad;
    }
    out.kind = HandOverKind(type);
    out.text.assign(text);
    return HandOverRead::Done;
}

std::string EncodeHandOverMessage(HandOverKind kind, std::string_view text) {
    // A zero byte inside the text would end it early at the reader, which would then refuse the
    // rest as trailing bytes.
    if (text.empty() || text.size() > kMaxHandOverText || text.find('\0') != std::string_view::npos) return {};
    std::string bytes(1, char(kind));
    bytes.append(text);
    bytes.push_back('\0');
    return bytes;
}

std::filesystem::path DefaultHandOverSocketPath() { return platform::LocalIpcFolder() / "handover.sock"; }

std::filesystem::path FolderHandOverSocketPath(const std::filesystem::path& socketFolder,
                                               const std::filesystem::path& workingDir) {
    const std::filesystem::path folder = platform::ResolvedPath(workingDir);
    // FNV-1a: the same number in every build of the program.
    uint64_t hash = 0xcbf29ce484222325ull;
    // The bytes are taken as unsigned: a signed char above 127 would be sign-extended and change
    // the hash between platforms. The hash also keeps the file name at 28 characters however deep
    // the folder is, which matters because socket paths have a small fixed limit.
    for (const unsigned char c : folder.string()) hash = (hash ^ c) * 0x100000001b3ull;
    char name[40];
    snprintf(name, sizeof name, "folder-%016llx.sock", static_cast<unsigned long long>(hash));
    return socketFolder / name;
}

bool PassToRunningInstance(const std::filesystem::path& socketPath, HandOverKind kind, std::string_view text,
                           int timeoutMs) {
    const std::string message = EncodeHandOverMessage(kind, text);
    sockaddr_un address;
    if (message.empty() || !platform::MakeSocketAddress(socketPath, address, nullptr)) return false;
    // One deadline covers both sending and waiting for the reply; a negative timeout counts as 0.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));

    Fd sock(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (sock.get() < 0) return false;
    // A full queue (EAGAIN) counts as no answer: the running instance is stuck.
    if (connect(sock.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
    // Checked before the first send, so the text does not reach a process of another user.
    if (!platform::PeerIsSameUser(sock.get())) return false;

    for (size_t sent = 0; sent < message.size();) {
        // MSG_NOSIGNAL turns a listener that has closed into an error return here instead of a
        // SIGPIPE that would end the program.
        const ssize_t n = send(sock.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (!platform::PollUntil(sock.get(), POLLOUT, deadline)) return false;
        } else {
            return false;
        }
    }
    for (;;) {
        if (!platform::PollUntil(sock.get(), POLLIN, deadline)) return false;
        uint8_t reply = 0;
        const ssize_t n = recv(sock.get(), &reply, 1, 0);
        if (n == 1) return reply == 1;
        // End of stream means the listener closed without answering. It is tested before errno,
        // which recv sets only on failure.
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) return false;
    }
}

// One accepted client. It lives behind a unique_ptr because its watch callback holds its address,
// which must stay put when the vector grows. ticks counts timer runs and is not reset by incoming
// bytes, so the limit applies to the whole message.
struct HandOverListener::Connection {
    int fd = -1;
    platform::EventLoop::Id watch = 0;
    std::string bytes;
    int ticks = 0;
};

// The floor of 20 ms keeps the half-period timer at 10 ms or more.
HandOverListener::HandOverListener(platform::EventLoop& loop, HandOverHandlers handlers, int idleTimeoutMs)
    : loop_(loop), handlers_(std::move(handlers)), idleTimeoutMs_(std::max(idleTimeoutMs, 20)) {}

HandOverListener::~HandOverListener() { Stop(); }

// Also runs at the start of Listen, so it must cope with nothing being open. Each Finish shortens
// the table, and the last one removes the timer, whose callback holds this.
void HandOverListener::Stop() {
    while (!connections_.empty()) Finish(connections_.back().get(), false);
    if (watch_) loop_.Unwatch(watch_);
    watch_ = 0;
    if (fd_ < 0) return;
    close(fd_);
    fd_ = -1;
    // Another instance may have replaced the file since; leave that one.
    struct stat info {};
    if (lstat(path_.c_str(), &info) == 0 && uint64_t(info.st_dev) == device_ && uint64_t(info.st_ino) == inode_)
        unlink(path_.c_str());
}

bool HandOverListener::Listen(const std::filesystem::path& socketPath, std::string* error) {
    Stop();
    sockaddr_un address;
    if (!platform::MakeSocketAddress(socketPath, address, error) ||
        !platform::PreparePrivateFolder(socketPath.parent_path(), error))
        return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return Fail(error, SystemText("Hand-over socket", errno));
    const auto* raw = reinterpret_cast<const sockaddr*>(&address);
    int result = bind(fd, raw, sizeof address);
    // bind reports this whenever the file exists, even if no process listens on it any more, so a
    // connect decides which case it is.
    if (result != 0 && errno == EADDRINUSE) {
        // Left behind by an instance that ended, unless something still answers.
        Fd probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        struct stat info {};
        if (probe.get() >= 0 && connect(probe.get(), raw, sizeof address) == 0) {
            close(fd);
            return Fail(error, "Another instance listens on " + socketPath.string());
        }
        // Only a socket is removed, never an ordinary file at that path. errno is set back below
        // because these calls may have changed it and the error text is built from it.
        if (lstat(socketPath.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && unlink(socketPath.c_str()) == 0)
            result = bind(fd, raw, sizeof address);
        else
            errno = EADDRINUSE;
    }
    struct stat info {};
    // This lstat records which file was bound, so that Stop can recognise it.
    if (result != 0 || listen(fd, kMaxConnections) != 0 || lstat(socketPath.c_str(), &info) != 0) {
        // Saved first because close may overwrite errno.
        const int err = errno;
        close(fd);
        return Fail(error, SystemText(socketPath.string(), err));
    }
    // Members are set only once every step has succeeded, so IsListening stays false after a
    // failure.
    fd_ = fd;
    path_ = socketPath;
    device_ = uint64_t(info.st_dev);
    inode_ = uint64_t(info.st_ino);
    watch_ = loop_.WatchFd(fd_, platform::EventLoop::Readable, [this](unsigned) { Accept(); });
    return true;
}

void HandOverListener::Accept() {
    // Empties the queue on each wake-up; the non-blocking accept ends the loop with EAGAIN.
    for (;;) {
        const int fd = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        // Closed without a reply, which the sender sees as end of stream and reports as false.
        if (!platform::PeerIsSameUser(fd) || connections_.size() >= size_t(kMaxConnections)) {
            close(fd);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        Connection* c = connection.get();
        c->fd = fd;
        c->watch = loop_.WatchFd(fd, platform::EventLoop::Readable, [this, c](unsigned) { OnReadable(c); });
        connections_.push_back(std::move(connection));
        if (!timer_) timer_ = loop_.AddTimer(std::max(idleTimeoutMs_ / 2, 10), [this] { Expire(); });
    }
}

// Finish and Detach end the table's ownership of c, so each path that calls them returns without
// touching c again.
void HandOverListener::OnReadable(Connection* c) {
    char chunk[kMaxMessage + 1];
    for (;;) {
        const ssize_t n = recv(c->fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n <= 0) return Finish(c, false);  // closed before the message was whole
        c->bytes.append(chunk, static_cast<size_t>(n));
        HandOverMessage message;
        switch (ReadHandOverMessage(c->bytes, message)) {
        case HandOverRead::NeedsMore:
            continue;
        case HandOverRead::Bad:
            return Finish(c, false);
        case HandOverRead::Done: {
            // The connection leaves the table first: a handler that runs a
            // nested loop (a box) lets the idle time-out and other
            // connections run, which must not close or free this one.
            std::unique_ptr<Connection> owned = Detach(c);
            // The reader admits only three types, so the last branch is Show. A handler that was
            // not set answers 0.
            const auto& handler = message.kind == HandOverKind::Link       ? handlers_.openLink
                                  : message.kind == HandOverKind::ListFile ? handlers_.openListFile
                                                                           : handlers_.show;
            const char reply = handler && handler(message.text) ? 1 : 0;
            (void)!send(owned->fd, &reply, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            close(owned->fd);
            return;
        }
        }
    }
}

// Frees c. The reply is sent without waiting and its result ignored, so a client that has gone
// cannot hold up the loop.
void HandOverListener::Finish(Connection* c, bool accepted) {
    std::unique_ptr<Connection> owned = Detach(c);
    const char reply = accepted ? 1 : 0;
    (void)!send(owned->fd, &reply, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    close(owned->fd);
}

// c must be in the table, as the search result is used without a test. The watch goes before the
// caller closes the descriptor, whose number the system may soon reuse.
std::unique_ptr<HandOverListener::Connection> HandOverListener::Detach(Connection* c) {
    loop_.Unwatch(c->watch);
    auto it = std::find_if(connections_.begin(), connections_.end(), [c](const auto& owned) { return owned.get() == c; });
    std::unique_ptr<Connection> owned = std::move(*it);
    connections_.erase(it);
    if (connections_.empty() && timer_) {
        loop_.RemoveTimer(timer_);
        timer_ = 0;
    }
    return owned;
}

// With the default 5000 ms the timer runs every 2500 ms, so the third tick closes a connection
// 5000 to 7500 ms after it opened, depending on where in the period it arrived. Stale entries are
// collected first because Finish erases from the vector being walked.
void HandOverListener::Expire() {
    std::vector<Connection*> stale;
    for (const auto& c : connections_)
        if (++c->ticks >= kExpiryTicks) stale.push_back(c.get());
    for (Connection* c : stale) Finish(c, false);
}
