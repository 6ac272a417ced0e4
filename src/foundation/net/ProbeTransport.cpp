/*
 * Sends route probes from one non-blocking socket and turns what comes back into Reply records.
 * Open or OpenBest must succeed first; the kind chosen there decides how Send builds a probe and
 * how the answers are read. Drain takes echo replies from the normal receive queue and leaves ICMP
 * errors to DrainErrors, which reads the socket's error queue. A probe is recognised by the
 * sequence it carried or, for UDP, also by its destination port.
 */
#include "foundation/net/ProbeTransport.h"

#include <errno.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "foundation/data/ByteReader.h"
#include "foundation/text/StringEx.h"

namespace {

constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kEchoReply = 0;
constexpr uint8_t kTimeExceeded = 11;
constexpr uint8_t kUnreachable = 3;
// A code within type kUnreachable, not another type; the two merely share the number.
constexpr uint8_t kPortUnreachable = 3;
constexpr size_t kEchoSize = 8;
constexpr int kSendAttempts = 8;

void SetError(std::string* error, const char* what) {
    if (error) *error = std::string(what) + ": " + CStringEx::FormatLastError(true);
}

}  // namespace

ProbeTransport::~ProbeTransport() { Close(); }

void ProbeTransport::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    kind_ = Kind::None;
}

bool ProbeTransport::Open(Kind kind, std::string* error) {
    // Makes reopening with another kind possible. The members are set again only once the new
    // socket is fully prepared, so a failure leaves the object closed.
    Close();
    if (kind == Kind::None) return false;
    const int protocol = kind == Kind::IcmpEcho ? IPPROTO_ICMP : IPPROTO_UDP;
    // Non-blocking, because Drain reads until the system reports that nothing is left.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        SetError(error, kind == Kind::IcmpEcho ? "ICMP socket" : "UDP socket");
        return false;
    }
    const int on = 1;
    if (setsockopt(fd, SOL_IP, IP_RECVERR, &on, sizeof on) != 0) {
        // Comes before close, which could replace the error being described.
        SetError(error, "IP_RECVERR");
        close(fd);
        return false;
    }
    fd_ = fd;
    kind_ = kind;
    return true;
}

ProbeTransport::Kind ProbeTransport::OpenBest(std::string* error) {
    // The ICMP failure text stays in *error when UDP then opens, so success is told by the
    // returned kind, not by an empty error.
    if (Open(Kind::IcmpEcho, error) || Open(Kind::Udp, error)) return kind_;
    return Kind::None;
}

bool ProbeTransport::Send(uint32_t target, uint16_t sequence, int hopIndex, std::string* ttlError,
                          std::string* error) {
    if (fd_ < 0) {
        if (error) *error = "not open";
        return false;
    }
    const int ttl = hopIndex + 1;
    if (setsockopt(fd_, SOL_IP, IP_TTL, &ttl, sizeof ttl) != 0) SetError(ttlError, "IP_TTL");
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = target;
    // Low byte first, as ReadU16LE reads it back: 0x0102 travels as 02 01.
    const uint8_t sequenceBytes[2] = {uint8_t(sequence & 0xFF), uint8_t(sequence >> 8)};
    uint8_t packet[kEchoSize] = {};
    size_t length = 0;
    if (kind_ == Kind::IcmpEcho) {
        // Checksum and identifier are the kernel's.
        packet[0] = kEchoRequest;
        // Offset 6 is the sequence field of the echo header, after type, code, checksum and
        // identifier.
        std::memcpy(packet + 6, sequenceBytes, 2);
        length = kEchoSize;
    } else {
        // Hop index 4 goes to port 33438 with time-to-live 5. DrainErrors subtracts the base again
        // and accepts offsets 0 to 255, so hopIndex must stay in that range.
        to.sin_port = htons(uint16_t(kUdpBasePort + hopIndex));
        std::memcpy(packet, sequenceBytes, 2);
        length = 2;
    }
    // A router's error for an earlier probe fails the next send once (the
    // socket's pending error; the error queue keeps the details) and that
    // datagram does not go: it is sent again. Errors keep coming in while a
    // round goes out, so a few times.
    for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
        if (sendto(fd_, packet, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) >= 0) return true;
        // These are errors an earlier probe can have caused; with any other, trying again is
        // pointless.
        if (errno != ECONNREFUSED && errno != EHOSTUNREACH && errno != ENETUNREACH && errno != EPROTO) break;
    }
    SetError(error, "sendto");
    return false;
}

bool ProbeTransport::ReadEchoSequence(std::string_view bytes, uint8_t type, uint16_t& sequence) {
    ByteReader in(bytes);
    uint8_t gotType = 0, code = 0;
    uint16_t checksum = 0, identifier = 0;
    // The fields are read in header order and the chain stops at the first mismatch or missing
    // byte, so fewer than 8 bytes give false. Checksum and identifier are read only to get past
    // them.
    return in.ReadU8(gotType) && gotType == type && in.ReadU8(code) && code == 0 && in.ReadU16LE(checksum) &&
           in.ReadU16LE(identifier) && in.ReadU16LE(sequence);
}

bool ProbeTransport::ReadUdpSequence(std::string_view payload, uint16_t& sequence) {
    ByteReader in(payload);
    return in.ReadU16LE(sequence);
}

void ProbeTransport::Drain(const std::function<void(const Reply&)>& fn) {
    if (fd_ < 0) return;
    uint8_t buffer[2048];
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n =
            recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            // A pending error makes a plain read fail once; the queue holds it.
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            // Going on is worthwhile only if the queue gave something up; otherwise the same
            // failure could repeat without end.
            if (!DrainErrors(fn)) break;
            continue;
        }
        Reply reply;
        // On a UDP socket ordinary datagrams are read and dropped, since its answers arrive as
        // errors.
        if (kind_ != Kind::IcmpEcho || fromLength < sizeof from ||
            !ReadEchoSequence({reinterpret_cast<const char*>(buffer), size_t(n)}, kEchoReply, reply.sequence))
            continue;
        reply.reached = true;
        reply.from = from.sin_addr.s_addr;
        reply.sequenceKnown = true;
        fn(reply);
    }
    // Errors can be queued without any read having failed, so the queue is emptied once more.
    DrainErrors(fn);
}

// Returns whether any message was taken from the queue, even one that was then dropped, because
// Drain needs to know about progress, not about matches.
bool ProbeTransport::DrainErrors(const std::function<void(const Reply&)>& fn) {
    bool any = false;
    for (;;) {
        uint8_t payload[1024];
        alignas(cmsghdr) uint8_t control[512];
        sockaddr_in original{};
        iovec io{payload, sizeof payload};
        // Built afresh for each message, since recvmsg overwrites the name and control lengths
        // with what it stored.
        msghdr message{};
        message.msg_name = &original;
        message.msg_namelen = sizeof original;
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(fd_, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
        if (n < 0) return any;
        any = true;
        const sock_extended_err* failure = nullptr;
        // The length test makes sure that the offender's address, which follows the error record,
        // is really there before it is read.
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
            if (c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR &&
                c->cmsg_len >= CMSG_LEN(sizeof(sock_extended_err) + sizeof(sockaddr_in)))
                failure = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
        // Errors raised by this machine itself also land in the queue; only those that came in as
        // ICMP say something about the route.
        if (!failure || failure->ee_origin != SO_EE_ORIGIN_ICMP) continue;
        const auto* offender = reinterpret_cast<const sockaddr_in*>(SO_EE_OFFENDER(failure));
        if (offender->sin_family != AF_INET) continue;

        Reply reply;
        // The sender of the ICMP error, a router or the target; original holds the address the
        // probe was sent to.
        reply.from = offender->sin_addr.s_addr;
        if (failure->ee_type == kTimeExceeded)
            reply.reached = false;
        else if (kind_ == Kind::Udp && failure->ee_type == kUnreachable && failure->ee_code == kPortUnreachable)
            reply.reached = true;
        else
            continue;
        const std::string_view quoted(reinterpret_cast<const char*>(payload), size_t(n));
        if (kind_ == Kind::IcmpEcho) {
            reply.sequenceKnown = ReadEchoSequence(quoted, kEchoRequest, reply.sequence);
            // Without a sequence nothing links an ICMP error to its probe, as hopIndex stays -1.
            if (!reply.sequenceKnown) continue;
        } else {
            // The destination port names the hop even when the payload was
            // not quoted back.
            const int port = message.msg_namelen >= sizeof original ? ntohs(original.sin_port) : 0;
            if (port < kUdpBasePort || port >= kUdpBasePort + 256) continue;
            reply.hopIndex = port - kUdpBasePort;
            // May fail on a short quote; the reply still goes out with sequenceKnown false and its
            // hop index set.
            reply.sequenceKnown = ReadUdpSequence(quoted, reply.sequence);
        }
        fn(reply);
    }
}
