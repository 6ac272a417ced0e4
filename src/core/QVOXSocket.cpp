/*
 * Sends and receives UDP datagrams on an event loop, directly or through a SOCKS5 relay, and on
 * request with a separate socket for each destination. A send from another thread is copied and
 * posted to the loop thread, where sockets, queue and byte counters are used without a lock. There
 * it may wait in the queue for the relay before it goes out; what arrives is freed of the relay's
 * header and given to the receiver callback. The timer event rolls the byte counters over and
 * closes idle destination sockets. Init has to open the main socket before broadcasts or ordinary
 * sends can work.
 */
#include "core/QVOXSocket.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "core/Socks5.h"
#include "core/model/ErrorLog.h"
#include "foundation/events/DebugLog.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/StringEx.h"

namespace {

// Larger than the biggest UDP payload over IPv4, so no datagram is cut short.
constexpr size_t kReceiveBufferSize = 65536;
constexpr const char* kSettings = "Settings";
constexpr const char* kSendPlace = "CQVOXSocket::SendTo";

// A non-blocking UDP socket bound to port on all interfaces; -1 with errno.
int OpenUdpSocket(uint16_t port, bool broadcast) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if ((broadcast && setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) ||
        bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // close may change errno, so the error of the failed call is kept across it for the
        // caller.
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Asks the system for the port actually bound, which matters when the socket was opened with port
// 0. Gives 0 when there is no socket or the query fails.
uint16_t LocalPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

}  // namespace

// The extra socket of one destination ("MultiPort").
struct CQVOXSocket::MultiPortSocket {
    MultiPortSocket(platform::EventLoop& l, int f) : loop(l), fd(f) {}
    ~MultiPortSocket() {
        // The watch goes before the descriptor: once closed, its number can be reused, and the
        // loop would then watch an unrelated file.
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
      receiveBuffer_(std::make_unique<uint8_t[]>(kReceiveBufferSize)) {}

CQVOXSocket::~CQVOXSocket() {
    DisconnectAll();
    // Posted sends hold only a weak pointer to self_, so those still waiting in the loop find it
    // expired and do nothing.
    self_.reset();
    multiPortSockets_.Clear();
    socks_.Close();
    CloseMainSocket();
}

// May be called again: the association, the queue and the main socket of the earlier call are
// dropped first, while the sockets of single destinations stay. The port is stored before opening,
// so GetUDPPort can report it even when this fails.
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
    if (watch_) loop_.Unwatch(watch_);
    if (fd_ >= 0) close(fd_);
    watch_ = 0;
    fd_ = -1;
}

uint16_t CQVOXSocket::GetUDPPort() const { return fd_ >= 0 ? LocalPort(fd_) : port_; }

// On the loop thread the data is used in place; from elsewhere it is copied, because the caller's
// buffer may be gone when the posted call runs. The caller gets no result, as failures go to the
// error log.
void CQVOXSocket::SendTo(const void* data, size_t length, const CEndpoint& destination) {
    if (std::this_thread::get_id() == loopThread_) return SendOnLoop(data, length, destination);
    std::string copy(static_cast<const char*>(data), length);
    loop_.Post([self = std::weak_ptr<CQVOXSocket*>(self_), copy = std::move(copy), destination] {
        if (auto socket = self.lock()) (*socket)->SendOnLoop(copy.data(), copy.size(), destination);
    });
}

void CQVOXSocket::SendOnLoop(const void* data, size_t length, const CEndpoint& destination) {
    if (!destination.IsValid()) {
        errors_.LogError(kSendPlace, "Addr invalid (%s)", destination.Format().c_str());
        return;
    }
    // Read for each datagram, so a changed setting takes effect with the next send.
    const bool relayed = socks5Enable_.Get() != 0;
    if (relayed && !socks_.IsAssociated()) {
        // Wait for the association that is being set up, or start one; a
        // set-up that failed is not tried again for a while.
        const bool waiting =
            socks_.IsNegotiating() ||
            ((!socksFailed_ || clock_.TickMs() - socksRetryTick_ >= kSocks5RetryMs) && StartSocks5());
        // A datagram is dropped when the queue already holds kMaxQueued, and also during the pause
        // after a failed set-up.
        if (waiting && queued_.size() < kMaxQueued)
            queued_.push_back({destination, std::string(static_cast<const char*>(data), length)});
        return;
    }
    // The relay was switched off while in use. It has to be closed before SendOut, which looks
    // only at the association and not at the setting.
    if (!relayed && (socks_.IsAssociated() || socks_.IsNegotiating())) {
        socks_.Close();
        queued_.clear();
    }
    SendOut(data, length, destination);
}

bool CQVOXSocket::StartSocks5() {
    std::string password = CRegistrySettings::ReadProtectedString(kSettings, "Socks5Password");
    const std::string user = CRegistrySettings::ReadString(kSettings, "Socks5Username");
    const std::string proxy = CRegistrySettings::ReadString(kSettings, "Socks5Addr");
    const bool useAuth = CRegistrySettings::ReadDword(kSettings, "Socks5EnableAuth", 0) != 0;
    const bool started = socks_.Connect(proxy, useAuth, user, password, [this](bool ok) { OnSocks5Done(ok); });
    CSocks5Handshake::Wipe(password);
    // A set-up that cannot even start ends like one that fails later: the error is logged, the
    // queue emptied and the retry pause begun.
    if (!started) OnSocks5Done(false);
    return started;
}

void CQVOXSocket::OnSocks5Done(bool ok) {
    std::deque<Queued> queued;
    // Swapped out before the result is looked at, so the queue is empty either way; after a
    // failure the waiting datagrams are dropped with the local copy.
    queued.swap(queued_);
    if (!ok) {
        errors_.LogError("Socks 5 Connection", "%s", socks_.GetErrorText().c_str());
        socksFailed_ = true;
        socksRetryTick_ = clock_.TickMs();
        return;
    }
    for (const Queued& datagram : queued) SendOut(datagram.data.data(), datagram.data.size(), datagram.destination);
}

// Clearing the failure mark lets the next relayed send start a set-up at once instead of waiting
// out kSocks5RetryMs.
void CQVOXSocket::ResetSocks5() {
    if (socks_.IsAssociated() || socks_.IsNegotiating()) {
        socks_.Close();
        queued_.clear();
    }
    socksFailed_ = false;
}

// With an association, the datagram is wrapped together with its real destination and sent to the
// relay instead. The socket is chosen after that, so in multi-port mode relayed datagrams share
// the one socket kept for the relay's address.
void CQVOXSocket::SendOut(const void* data, size_t length, const CEndpoint& destination) {
    CEndpoint to = destination;
    // Declared outside the block because data points into it until sendto has returned.
    std::string wrapped;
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
    const sockaddr_in address = to.ToSockAddr();
    const ssize_t sent =
        fd < 0 ? -1 : sendto(fd, data, length, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (sent >= 0) {
        // Counts the bytes given to sendto, relay header included, whereas Deliver counts only the
        // payload.
        sentThisSecond_ += static_cast<uint32_t>(length);
        return;
    }
    const int error = errno;
    errors_.LogError(kSendPlace, "%s: (%d) %s", to.Format().c_str(), error,
                     CStringEx::FormatError(error, true).c_str());
}

// The socket of destination, made when missing; -1 with errno when it
// cannot be made (the next send tries again).
int CQVOXSocket::MultiPortSocketFor(const CEndpoint& destination) {
    // The entry is made even if opening the socket fails below; it then stays empty, which Upkeep
    // and the socket count allow for.
    std::unique_ptr<MultiPortSocket>& slot = multiPortSockets_.FindOrInsert(destination);
    if (!slot) {
        // Port 0 lets the system pick a free port, so each destination sees a different source
        // port from this host.
        const int fd = OpenUdpSocket(0, false);
        if (fd < 0) return -1;
        slot = std::make_unique<MultiPortSocket>(loop_, fd);
        // The handler keeps the address of the socket object, which does not move when the table
        // rearranges its slots. The object's destructor ends the watch before the address goes
        // stale.
        MultiPortSocket* socket = slot.get();
        socket->watch = loop_.WatchFd(fd, platform::EventLoop::Readable,
                                      [this, socket](unsigned) { Receive(socket->fd, socket); });
    }
    slot->lastUse = clock_.TickMs();
    return slot->fd;
}

void CQVOXSocket::Receive(int fd, MultiPortSocket* from) {
    sockaddr_in sender{};
    socklen_t length = sizeof sender;
    const ssize_t got = recvfrom(fd, receiveBuffer_.get(), kReceiveBufferSize, 0,
                                 reinterpret_cast<sockaddr*>(&sender), &length);
    // Covers errors, such as no data on the non-blocking socket, and empty datagrams, which are
    // dropped too.
    if (got <= 0 || sender.sin_family != AF_INET) return;
    // Receiving counts as use, so a destination that only answers keeps its socket open.
    if (from) from->lastUse = clock_.TickMs();
    Deliver(receiveBuffer_.get(), size_t(got), CEndpoint(sender));
}

void CQVOXSocket::Deliver(const uint8_t* data, size_t length, const CEndpoint& sender) {
    std::string_view bytes(reinterpret_cast<const char*>(data), length);
    CEndpoint from = sender;
    // Only a datagram from the relay carries a header to take off. Unwrapping also replaces from
    // with the real sender; if it fails, the datagram is dropped.
    if (socks_.IsAssociated() && sender == socks_.GetRelay()) {
        std::string_view payload;
        if (!socks5::UnwrapDatagram(bytes, from, payload)) return;
        bytes = payload;
    }
    receivedThisSecond_ += static_cast<uint32_t>(bytes.size());
    if (receiver_) receiver_(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), from);
}

// Uses the main socket directly, without relay or multi-port sockets, because only that one was
// opened with broadcasting allowed. Unlike SendTo it does not move to the loop thread, so it
// belongs there.
void CQVOXSocket::SendBroadcast(const void* data, size_t length, uint16_t port) {
    const sockaddr_in address = CEndpoint(broadcastIp_, port).ToSockAddr();
    // Without a socket no system call sets errno, so it is set by hand for the log line below.
    const ssize_t sent =
        fd_ < 0 ? (errno = EBADF, -1)
                : sendto(fd_, data, length, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (sent >= 0) {
        sentThisSecond_ += static_cast<uint32_t>(length);
        return;
    }
    const int error = errno;
    errors_.LogError("CQVOXSocket::SendBroadcast", "(%d) %s", error, CStringEx::FormatError(error, true).c_str());
}

void CQVOXSocket::OnEvent(int sourceId, intptr_t, intptr_t) {
    if (sourceId == kEventTimer1000) Upkeep();
}

void CQVOXSocket::Upkeep() {
    sentLastSecond_ = sentThisSecond_;
    receivedLastSecond_ = receivedThisSecond_;
    sentThisSecond_ = receivedThisSecond_ = 0;
    const uint32_t now = clock_.TickMs();
    int active = 0, closed = 0;
    for (auto& [destination, socket] : multiPortSockets_) {
        if (!socket) continue;
        // The unsigned difference stays right when the tick counter wraps: a last use at
        // 0xFFFFFF00 and now at 0x100 give 512 ms.
        if (now - socket->lastUse < kMultiPortIdleMs) {
            ++active;
        } else {
            socket.reset();  // the entry stays; the next datagram opens a new one
            ++closed;
        }
    }
    if (active || closed) ConsoleTrace("Sockets: %d %d\n", active, closed);
}

uint16_t CQVOXSocket::GetMultiPortLocalPort(const CEndpoint& destination) const {
    const std::unique_ptr<MultiPortSocket>* slot = multiPortSockets_.Find(destination);
    return slot && *slot ? LocalPort((*slot)->fd) : 0;
}

size_t CQVOXSocket::GetMultiPortSocketCount() const {
    size_t count = 0;
    // Adds 1 for an open socket and 0 for an entry whose socket was closed or never opened.
    for (const auto& entry : multiPortSockets_) count += entry.second != nullptr;
    return count;
}
