/*
 * Sends and receives UDP datagrams on the event loop's thread, directly or through a SOCKS5 relay.
 * A send passes from SendTo to SendOnLoop, which settles the proxy state, and on to SendOut, which
 * wraps the data and picks the socket. It may wait in queued_ for the proxy or in held_ for the
 * end of a batch. Received datagrams go through Receive or ReceiveOne to Deliver, which removes
 * the relay's header and calls the receiver. The timer event drives Upkeep, which rolls the byte
 * counters and closes idle sockets.
 */
#include "engine/QVOXSocket.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "engine/Socks5.h"
#include "model/ErrorLog.h"
#include "foundation/events/DebugLog.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/StringEx.h"

namespace {

// More than the largest UDP payload, so no datagram is cut short.
constexpr size_t kReceiveBufferSize = 65536;
// Datagrams read by one call: the answers to a tick's requests come in bursts.
constexpr unsigned kReceiveBatch = 8;
constexpr const char* kSettings = "Settings";
constexpr const char* kSendPlace = "CQVOXSocket::SendTo";

// A non-blocking UDP socket bound to port on all interfaces; -1 with errno.
int OpenUdpSocket(uint16_t port, bool broadcast) {
    // Non-blocking, so a read or send that cannot proceed returns at once instead of stalling the
    // loop.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if ((broadcast && setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) ||
        bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // close may change errno, and the caller needs the reason for the failure.
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

uint16_t LocalPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // Asks the system, because a socket bound to port 0 was given a port of the system's choice.
    if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

}  // namespace

// The extra socket of one destination ("MultiPort").
struct CQVOXSocket::MultiPortSocket {
    MultiPortSocket(platform::EventLoop& l, int f) : loop(l), fd(f) {}
    ~MultiPortSocket() {
        // The watch goes before the descriptor: once closed, its number can be given to another
        // file while the loop still watches it.
        if (watch) loop.Unwatch(watch);
        close(fd);
    }
    MultiPortSocket(const MultiPortSocket&) = delete;
    MultiPortSocket& operator=(const MultiPortSocket&) = delete;

    platform::EventLoop& loop;
    const int fd;
    platform::EventLoop::Id watch = 0;
    uint32_t lastUse = 0;  // tick of the last send or receive
};

CQVOXSocket::CQVOXSocket(platform::EventLoop& loop, const platform::Clock& clock, CEventSource& timer1000,
                         core::CErrorLog& errors)
    : loop_(loop),
      clock_(clock),
      timer1000_(timer1000),
      errors_(errors),
      loopThread_(std::this_thread::get_id()),
      self_(std::make_shared<CQVOXSocket*>(this)),
      socks_(loop),
      receiveBuffer_(std::make_unique<uint8_t[]>(kReceiveBufferSize * kReceiveBatch)) {}

CQVOXSocket::~CQVOXSocket() {
    // Events are disconnected first, then self_ is dropped so that sends still posted find
    // nothing. CloseMainSocket comes last and still sends what is held.
    DisconnectAll();
    self_.reset();
    multiPortSockets_.Clear();
    socks_.Close();
    CloseMainSocket();
}

// Can be called again to change the port: the old socket, the proxy association and the datagrams
// waiting for it are given up first. On failure fd_ stays -1 and sends through the main socket log
// an error. The sockets of single destinations are left alone.
bool CQVOXSocket::Init(uint16_t port) {
    timer1000_.Connect(this, "CQVOXSocket::Init");
    socks_.Close();
    queued_.clear();
    port_ = port;
    CloseMainSocket();
    fd_ = OpenUdpSocket(port, true);
    if (fd_ < 0) return false;
    watch_ = loop_.WatchFd(fd_, platform::EventLoop::Readable, [this](unsigned) { Receive(fd_, nullptr); });
    return true;
}

void CQVOXSocket::CloseMainSocket() {
    // Held datagrams belong to the main socket, so they must leave while it is still open.
    SendHeld();
    if (watch_) loop_.Unwatch(watch_);
    if (fd_ >= 0) close(fd_);
    watch_ = 0;
    fd_ = -1;
}

uint16_t CQVOXSocket::GetUDPPort() const { return fd_ >= 0 ? LocalPort(fd_) : port_; }

void CQVOXSocket::SendTo(const void* data, size_t length, const CEndpoint& destination) {
    if (std::this_thread::get_id() == loopThread_) return SendOnLoop(data, length, destination);
    // The caller's buffer may be gone by the time the loop runs the posted function, so that
    // function owns a copy.
    std::string copy(static_cast<const char*>(data), length);
    loop_.Post([self = std::weak_ptr<CQVOXSocket*>(self_), copy = std::move(copy), destination] {
        // The lock fails once the destructor has reset self_; the datagram is then dropped.
        if (auto socket = self.lock()) (*socket)->SendOnLoop(copy.data(), copy.size(), destination);
    });
}

void CQVOXSocket::SendOnLoop(const void* data, size_t length, const CEndpoint& destination) {
    if (!destination.IsValid()) {
        errors_.LogError(kSendPlace, "Addr invalid (%s)", destination.Format().c_str());
        return;
    }
    const bool relayed = socks5Enable_.Get() != 0;
    if (relayed && !socks_.IsAssociated()) {
        // Wait for the association that is being set up, or start one; a
        // set-up that failed is not tried again for a while.
        const bool waiting =
            socks_.IsNegotiating() ||
            ((!socksFailed_ || clock_.TickMs() - socksRetryTick_ >= kSocks5RetryMs) && StartSocks5());
        // Beyond kMaxQueued, or while a retry is not yet due, the datagram is dropped without a
        // log entry.
        if (waiting && queued_.size() < kMaxQueued)
            queued_.push_back({destination, std::string(static_cast<const char*>(data), length)});
        return;
    }
    // The proxy was switched off since the last send: its association ends and what waited for it
    // is dropped, while this datagram goes out directly.
    if (!relayed && (socks_.IsAssociated() || socks_.IsNegotiating())) {
        socks_.Close();
        queued_.clear();
    }
    SendOut(data, length, destination);
}

bool CQVOXSocket::StartSocks5() {
    // The proxy settings are read at each start, so a change takes effect with the next
    // negotiation; ResetSocks5 ends the present one.
    std::string password = CRegistrySettings::ReadProtectedString(kSettings, "Socks5Password");
    const std::string user = CRegistrySettings::ReadString(kSettings, "Socks5Username");
    const std::string proxy = CRegistrySettings::ReadString(kSettings, "Socks5Addr");
    const bool useAuth = CRegistrySettings::ReadDword(kSettings, "Socks5EnableAuth", 0) != 0;
    const bool started = socks_.Connect(proxy, useAuth, user, password, [this](bool ok) { OnSocks5Done(ok); });
    // Wipes this local copy whether or not the connection was started.
    CSocks5Handshake::Wipe(password);
    // A start refused at once ends like a failed negotiation: logged, the queue emptied and the
    // retry time set.
    if (!started) OnSocks5Done(false);
    return started;
}

void CQVOXSocket::OnSocks5Done(bool ok) {
    std::deque<Queued> queued;
    // The queue is emptied before anything else, so a failure drops all that waited, and on
    // success the loop works on a list that no new send can change.
    queued.swap(queued_);
    if (!ok) {
        errors_.LogError("Socks 5 Connection", "%s", socks_.GetErrorText().c_str());
        socksFailed_ = true;
        socksRetryTick_ = clock_.TickMs();
        return;
    }
    for (const Queued& datagram : queued) SendOut(datagram.data.data(), datagram.data.size(), datagram.destination);
}

void CQVOXSocket::ResetSocks5() {
    if (socks_.IsAssociated() || socks_.IsNegotiating()) {
        socks_.Close();
        queued_.clear();
    }
    // Forgets the last failure, so the next send may start a negotiation without waiting for the
    // retry time.
    socksFailed_ = false;
}

void CQVOXSocket::SendOut(const void* data, size_t length, const CEndpoint& destination) {
    CEndpoint to = destination;
    std::string wrapped;
    // From here on the relay is the destination. With "MultiPort" on, relayed datagrams therefore
    // share the one socket kept for the relay, whatever server they are meant for.
    if (socks_.IsAssociated()) {
        socks5::WrapDatagram(destination, {static_cast<const char*>(data), length}, wrapped);
        data = wrapped.data();
        length = wrapped.size();
        to = socks_.GetRelay();
    }
    int fd = fd_;
    if (multiPort_.Get() != 0)
        fd = MultiPortSocketFor(to);  // sets errno when it fails
    else if (fd < 0)
        errno = EBADF;
    // Only the main socket's datagrams are held; those of a destination's own socket leave at
    // once, even within a batch.
    if (batchDepth_ > 0 && fd >= 0 && fd == fd_) {
        // An offset is kept, not a pointer, because heldBytes_ may move as it grows. Datagrams of
        // 20 and 30 bytes get the offsets 0 and 20.
        held_.push_back({to, heldBytes_.size(), length});
        heldBytes_.append(static_cast<const char*>(data), length);
        // Keeps held_ within kSendBatch, the size of the arrays in SendHeld.
        if (held_.size() >= kSendBatch) SendHeld();
        return;
    }
    const sockaddr_in address = to.ToSockAddr();
    const ssize_t sent =
        fd < 0 ? -1 : sendto(fd, data, length, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (sent >= 0) {
        // Counts the bytes handed to the system, the relay's header included; Deliver counts
        // without it.
        sentThisSecond_ += static_cast<uint32_t>(length);
        return;
    }
    LogSendError(to, errno);
}

void CQVOXSocket::LogSendError(const CEndpoint& to, int error) {
    errors_.LogError(kSendPlace, "%s: (%d) %s", to.Format().c_str(), error,
                     CStringEx::FormatError(error, true).c_str());
}

void CQVOXSocket::EndBatch() {
    // An inner end only lowers the depth: from 2 to 1 nothing is sent, from 1 to 0 everything held
    // goes. An end without a begin is ignored.
    if (batchDepth_ > 0 && --batchDepth_ == 0) SendHeld();
}

// The held datagrams through the main socket, as few calls as the system
// allows; one that fails is logged and the rest still go.
void CQVOXSocket::SendHeld() {
    if (held_.empty()) return;
    mmsghdr messages[kSendBatch];
    iovec parts[kSendBatch];
    sockaddr_in addresses[kSendBatch];
    const size_t count = held_.size();
    for (size_t i = 0; i < count; ++i) {
        addresses[i] = held_[i].to.ToSockAddr();
        // Pointers into heldBytes_ are taken only now; nothing may be appended until the calls
        // below are done.
        parts[i] = {heldBytes_.data() + held_[i].offset, held_[i].length};
        messages[i] = {};
        messages[i].msg_hdr.msg_name = &addresses[i];
        messages[i].msg_hdr.msg_namelen = sizeof addresses[i];
        messages[i].msg_hdr.msg_iov = &parts[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    // sendmmsg may send fewer than asked, and reports an error only when the first of them fails.
    // With 5 held and 3 sent, the next call starts at index 3; if that one fails, it is logged and
    // the loop goes on with index 4.
    for (size_t next = 0; next < count;) {
        const int sent = fd_ < 0 ? (errno = EBADF, -1) : sendmmsg(fd_, messages + next, unsigned(count - next), 0);
        if (sent > 0) {
            for (size_t i = next; i < next + size_t(sent); ++i) sentThisSecond_ += uint32_t(held_[i].length);
            next += size_t(sent);
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else {
            LogSendError(held_[next].to, sent < 0 ? errno : EAGAIN);
            ++next;
        }
    }
    held_.clear();
    heldBytes_.clear();
}

// The socket of destination, made when missing; the main socket when the
// cap allows no new one; -1 with errno when none can be made (the next send
// tries again).
int CQVOXSocket::MultiPortSocketFor(const CEndpoint& destination) {
    const uint32_t now = clock_.TickMs();
    if (std::unique_ptr<MultiPortSocket>* found = multiPortSockets_.Find(destination)) {
        (*found)->lastUse = now;
        return (*found)->fd;
    }
    // At the cap, one socket has to be idle long enough to give up its place; otherwise the main
    // socket serves this destination.
    if (multiPortSockets_.Size() >= kMultiPortSockets && !MakeMultiPortRoom(now)) {
        if (fd_ < 0) errno = EBADF;
        return fd_;
    }
    // Port 0 lets the system choose a free port, which gives each destination its own local port.
    const int fd = OpenUdpSocket(0, false);
    if (fd < 0) return -1;
    // The slot is made only after the socket has opened, so a failure leaves no empty entry in the
    // table.
    std::unique_ptr<MultiPortSocket>& slot = multiPortSockets_.FindOrInsert(destination);
    slot = std::make_unique<MultiPortSocket>(loop_, fd);
    // The callback keeps the object's own address, which stays the same if the table moves its
    // slots. The destructor removes the watch, so the callback does not outlive the object.
    MultiPortSocket* socket = slot.get();
    socket->watch =
        loop_.WatchFd(fd, platform::EventLoop::Readable, [this, socket](unsigned) { Receive(socket->fd, socket); });
    socket->lastUse = now;
    return fd;
}

bool CQVOXSocket::MakeMultiPortRoom(uint32_t now) {
    const CEndpoint* oldest = nullptr;
    uint32_t oldestAge = 0;
    for (const auto& [destination, socket] : multiPortSockets_) {
        // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms.
        const uint32_t age = now - socket->lastUse;
        if (!oldest || age > oldestAge) {
            oldest = &destination;
            oldestAge = age;
        }
    }
    // Even the longest unused socket may still be waiting for a reply; then none is closed.
    if (!oldest || oldestAge < kMultiPortReplyMs) return false;
    // The key is copied because oldest points into the entry that Remove destroys.
    multiPortSockets_.Remove(CEndpoint(*oldest));
    return true;
}

void CQVOXSocket::Receive(int fd, MultiPortSocket* from) {
    if (delivering_) return ReceiveOne(fd, from);
    mmsghdr messages[kReceiveBatch];
    iovec parts[kReceiveBatch];
    sockaddr_in senders[kReceiveBatch];
    for (unsigned i = 0; i < kReceiveBatch; ++i) {
        // Each message gets a full-sized part of the one buffer: index 3 starts at byte 196608.
        parts[i] = {receiveBuffer_.get() + i * kReceiveBufferSize, kReceiveBufferSize};
        messages[i] = {};
        messages[i].msg_hdr.msg_name = &senders[i];
        messages[i].msg_hdr.msg_namelen = sizeof senders[i];
        messages[i].msg_hdr.msg_iov = &parts[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    const int got = recvmmsg(fd, messages, kReceiveBatch, MSG_DONTWAIT, nullptr);
    if (got <= 0) return;
    // Noted before delivery: a receiver that runs the loop may cause this socket to be removed, so
    // from must not be used after Deliver.
    if (from) from->lastUse = clock_.TickMs();
    delivering_ = true;
    // Clears the flag on every way out, also when a receiver throws; left set, it would send all
    // later reads to ReceiveOne.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{delivering_};
    for (int i = 0; i < got; ++i) {
        if (messages[i].msg_len == 0 || senders[i].sin_family != AF_INET) continue;
        Deliver(static_cast<const uint8_t*>(parts[i].iov_base), messages[i].msg_len, CEndpoint(senders[i]));
    }
}

// A receiver that runs the loop while the batch's buffers are still being
// delivered: one datagram into a buffer of its own.
void CQVOXSocket::ReceiveOne(int fd, MultiPortSocket* from) {
    auto buffer = std::make_unique<uint8_t[]>(kReceiveBufferSize);
    sockaddr_in sender{};
    socklen_t length = sizeof sender;
    const ssize_t got =
        recvfrom(fd, buffer.get(), kReceiveBufferSize, 0, reinterpret_cast<sockaddr*>(&sender), &length);
    if (got <= 0 || sender.sin_family != AF_INET) return;
    if (from) from->lastUse = clock_.TickMs();
    Deliver(buffer.get(), size_t(got), CEndpoint(sender));
}

void CQVOXSocket::Deliver(const uint8_t* data, size_t length, const CEndpoint& sender) {
    std::string_view bytes(reinterpret_cast<const char*>(data), length);
    CEndpoint from = sender;
    // What the relay sends carries a header naming the real sender, which replaces the relay in
    // from. Data that cannot be unwrapped is dropped uncounted.
    if (socks_.IsAssociated() && sender == socks_.GetRelay()) {
        std::string_view payload;
        if (!socks5::UnwrapDatagram(bytes, from, payload)) return;
        bytes = payload;
    }
    receivedThisSecond_ += static_cast<uint32_t>(bytes.size());
    if (receiver_) receiver_(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), from);
}

// Goes straight through the main socket, the one opened with broadcasting allowed, and passes
// neither the proxy nor a destination's own socket.
void CQVOXSocket::SendBroadcast(const void* data, size_t length, uint16_t port) {
    SendHeld();  // keeps the order of the main socket's datagrams
    const sockaddr_in address = CEndpoint(broadcastIp_, port).ToSockAddr();
    const ssize_t sent =
        fd_ < 0 ? (errno = EBADF, -1)
                : sendto(fd_, data, length, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (sent >= 0) {
        sentThisSecond_ += static_cast<uint32_t>(length);
        return;
    }
    // Saved first, because the calls that build the log text may change errno.
    const int error = errno;
    errors_.LogError("CQVOXSocket::SendBroadcast", "(%d) %s", error, CStringEx::FormatError(error, true).c_str());
}

void CQVOXSocket::OnEvent(int sourceId, intptr_t, intptr_t) {
    if (sourceId == kEventTimer1000) Upkeep();
}

void CQVOXSocket::Upkeep() {
    // The finished interval's totals are kept for readers while counting restarts at zero.
    sentLastSecond_ = sentThisSecond_;
    receivedLastSecond_ = receivedThisSecond_;
    sentThisSecond_ = receivedThisSecond_ = 0;
    const uint32_t now = clock_.TickMs();
    const size_t closed = multiPortSockets_.RemoveIf(
        [&](const CEndpoint&, const std::unique_ptr<MultiPortSocket>& socket) {
            // Removing the entry destroys its socket object, which ends the watch and closes the
            // descriptor; the next send to that destination opens a new one, usually with another
            // local port.
            return now - socket->lastUse >= kMultiPortIdleMs;
        });
    const size_t active = multiPortSockets_.Size();
    if (active || closed) ConsoleTrace("Sockets: %zu %zu\n", active, closed);
}

uint16_t CQVOXSocket::GetMultiPortLocalPort(const CEndpoint& destination) const {
    const std::unique_ptr<MultiPortSocket>* slot = multiPortSockets_.Find(destination);
    // 0 when the destination has no socket of its own, as when its datagrams go through the main
    // one.
    return slot && *slot ? LocalPort((*slot)->fd) : 0;
}

size_t CQVOXSocket::GetMultiPortSocketCount() const {
    return multiPortSockets_.Size();
}
