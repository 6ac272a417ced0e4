/*
 * Cuts UDP datagrams out of raw captured frames and queues them between threads. Parse strips the
 * link header by link type and hands the remaining bytes to ParseIpv4, which checks the IP and UDP
 * headers and copies out addresses, ports and payload. A frame that fails a check yields nothing.
 * The queue is independent of the parser: one mutex guards its datagrams, byte total and drop
 * count, and both limits are applied on entry.
 */
#include "dialogs/capture/CaptureFrame.h"

#include <algorithm>

#include "platform/ByteReader.h"

namespace {
// The cooked headers' packet type of a frame this machine sent.
constexpr int kOutgoing = 4;
}  // namespace

std::optional<CCapturedDatagram> CaptureFrameParser::Parse(std::string_view captured, size_t wireLength,
                                                           int linkType) {
    // A frame cut by the snapshot length may end inside its datagram.
    if (captured.size() != wireLength) return std::nullopt;
    ByteReader link(captured);
    uint16_t etherType = 0;
    switch (linkType) {
        case kLinkEthernet: {
            std::string_view macs;
            // The two 6-byte addresses are skipped. A VLAN-tagged frame has its tag type where the
            // EtherType is read, so the IPv4 check below turns it away.
            if (!link.ReadView(12, macs) || !link.ReadU16BE(etherType)) return std::nullopt;
            break;
        }
        case kLinkLinuxCooked: {
            // Packet type, address type, address length and 8 address bytes.
            uint16_t packetType = 0;
            // 2 + 12 + 2 bytes make up the 16-byte header, with the EtherType last.
            if (!link.ReadU16BE(packetType) || !link.Skip(12) || !link.ReadU16BE(etherType) ||
                packetType == kOutgoing)
                return std::nullopt;
            break;
        }
        case kLinkLinuxCooked2: {
            // Protocol, reserved, interface index, address type, packet type,
            // address length and 8 address bytes.
            uint8_t packetType = 0;
            // 2 + 8 + 1 + 9 bytes make up the 20-byte header; here the EtherType comes first.
            if (!link.ReadU16BE(etherType) || !link.Skip(8) || !link.ReadU8(packetType) || !link.Skip(9) ||
                packetType == kOutgoing)
                return std::nullopt;
            break;
        }
        default:
            return std::nullopt;
    }
    if (etherType != kEtherTypeIpv4) return std::nullopt;
    return ParseIpv4(link.Rest());
}

std::optional<CCapturedDatagram> CaptureFrameParser::ParseIpv4(std::string_view packet) {
    ByteReader ip(packet);
    uint8_t versionAndLength = 0, protocol = 0;
    uint16_t fragment = 0;
    CCapturedDatagram datagram;
    if (!ip.ReadU8(versionAndLength) || (versionAndLength >> 4) != 4) return std::nullopt;
    // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes, 0x46 gives 24, with 4
    // bytes of options.
    const size_t headerLength = size_t(versionAndLength & 0x0F) * 4;
    // Offsets count from the start of the IP header: fragment field at 6, protocol at 9, addresses
    // at 12. The last Seek passes over any options to the UDP header.
    if (headerLength < kIpv4MinHeader || !ip.Seek(6) || !ip.ReadU16BE(fragment) || !ip.Seek(9) ||
        !ip.ReadU8(protocol) || protocol != kProtocolUdp || !ip.Seek(12) ||
        !ip.ReadBytes(&datagram.source.ip, 4) || !ip.ReadBytes(&datagram.destination.ip, 4) || !ip.Seek(headerLength))
        return std::nullopt;
    // A later fragment carries the protocol of the first but no UDP header.
    if ((fragment & 0x1FFF) != 0) return std::nullopt;

    ByteReader udp(ip.Rest());
    uint16_t udpLength = 0;
    std::string_view payload;
    // The UDP length includes its 8-byte header, so it is checked before the subtraction, which
    // could otherwise go below zero. A length of 33 gives 25 payload bytes, and 8 gives an empty
    // payload. Link padding after the datagram is left out, and a first fragment fails because its
    // length exceeds the bytes present.
    if (!udp.ReadU16BE(datagram.source.port) || !udp.ReadU16BE(datagram.destination.port) ||
        !udp.ReadU16BE(udpLength) || !udp.Skip(2) || udpLength < kUdpHeader ||
        !udp.ReadView(udpLength - kUdpHeader, payload))
        return std::nullopt;
    // Copied, since the view points into the capture buffer.
    datagram.payload.assign(payload);
    return datagram;
}

bool CCaptureQueue::Push(CCapturedDatagram datagram) {
    const std::lock_guard lock(mutex_);
    const size_t bytes = datagram.payload.size();
    // bytes_ never exceeds maxBytes_, so the subtraction cannot wrap. With a limit of 100 and 90
    // bytes held, a payload of 10 still fits and one of 11 is dropped.
    if (datagrams_.size() >= maxDatagrams_ || bytes > maxBytes_ - bytes_) {
        ++dropped_;
        return false;
    }
    bytes_ += bytes;
    datagrams_.push_back(std::move(datagram));
    return true;
}

std::vector<CCapturedDatagram> CCaptureQueue::Take(size_t max) {
    std::vector<CCapturedDatagram> taken;
    const std::lock_guard lock(mutex_);
    // Limits the SIZE_MAX that TakeAll passes to what is queued, so reserve gets a real count.
    const size_t count = std::min(max, datagrams_.size());
    taken.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // Subtracted before the move, after which the payload's size could no longer be relied on.
        bytes_ -= datagrams_.front().payload.size();
        taken.push_back(std::move(datagrams_.front()));
        datagrams_.pop_front();
    }
    return taken;
}

// True only for the moment of the call; the other thread may push as soon as the lock is released.
bool CCaptureQueue::Empty() const {
    const std::lock_guard lock(mutex_);
    return datagrams_.empty();
}

size_t CCaptureQueue::Size() const {
    const std::lock_guard lock(mutex_);
    return datagrams_.size();
}

size_t CCaptureQueue::PayloadBytes() const {
    const std::lock_guard lock(mutex_);
    return bytes_;
}

// A running total: taking datagrams does not reset it.
uint64_t CCaptureQueue::Dropped() const {
    const std::lock_guard lock(mutex_);
    return dropped_;
}
