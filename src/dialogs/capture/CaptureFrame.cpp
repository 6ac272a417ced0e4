#include "dialogs/capture/CaptureFrame.h"

#include "platform/ByteReader.h"

std::optional<CCapturedDatagram> CaptureFrameParser::Parse(std::string_view captured, size_t wireLength) {
    // A frame cut by the snapshot length may end inside its datagram.
    if (captured.size() != wireLength || captured.size() < kEthernetHeader) return std::nullopt;
    ByteReader ethernet(captured);
    std::string_view macs;
    uint16_t etherType = 0;
    if (!ethernet.ReadView(12, macs) || !ethernet.ReadU16BE(etherType) || etherType != kEtherTypeIpv4)
        return std::nullopt;

    ByteReader ip(ethernet.Rest());
    uint8_t versionAndLength = 0, protocol = 0;
    uint16_t fragment = 0;
    CCapturedDatagram datagram;
    if (!ip.ReadU8(versionAndLength) || (versionAndLength >> 4) != 4) return std::nullopt;
    const size_t headerLength = size_t(versionAndLength & 0x0F) * 4;
    if (headerLength < kIpv4MinHeader || !ip.Seek(6) || !ip.ReadU16BE(fragment) || !ip.Seek(9) ||
        !ip.ReadU8(protocol) || protocol != kProtocolUdp || !ip.Seek(12) ||
        !ip.ReadBytes(&datagram.source.ip, 4) || !ip.ReadBytes(&datagram.destination.ip, 4) || !ip.Seek(headerLength))
        return std::nullopt;
    // A later fragment carries the protocol of the first but no UDP header.
    if ((fragment & 0x1FFF) != 0) return std::nullopt;

    ByteReader udp(ip.Rest());
    uint16_t udpLength = 0;
    std::string_view payload;
    if (!udp.ReadU16BE(datagram.source.port) || !udp.ReadU16BE(datagram.destination.port) ||
        !udp.ReadU16BE(udpLength) || !udp.Skip(2) || udpLength < kUdpHeader ||
        !udp.ReadView(udpLength - kUdpHeader, payload))
        return std::nullopt;
    datagram.payload.assign(payload);
    return datagram;
}

void CCaptureQueue::Push(CCapturedDatagram datagram) {
    const std::lock_guard lock(mutex_);
    datagrams_.push_back(std::move(datagram));
}

std::vector<CCapturedDatagram> CCaptureQueue::TakeAll() {
    std::vector<CCapturedDatagram> taken;
    const std::lock_guard lock(mutex_);
    taken.swap(datagrams_);
    return taken;
}

bool CCaptureQueue::Empty() const {
    const std::lock_guard lock(mutex_);
    return datagrams_.empty();
}
