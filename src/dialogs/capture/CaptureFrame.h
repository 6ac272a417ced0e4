#pragma once
// One UDP datagram as the packet capture saw it, the parser that cuts it out
// of a captured Ethernet frame, and the queue through which the capture
// thread hands datagrams to the loop thread.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/net/Endpoint.h"

struct CCapturedDatagram {
    CEndpoint source;       // ip in network order, port in host order
    CEndpoint destination;
    std::string payload;    // the UDP data without its header
};

class CaptureFrameParser {
public:
    static constexpr size_t kEthernetHeader = 14;
    static constexpr size_t kIpv4MinHeader = 20;
    static constexpr size_t kUdpHeader = 8;
    static constexpr uint16_t kEtherTypeIpv4 = 0x0800;
    static constexpr uint8_t kProtocolUdp = 17;
    // The link types the capture reads: Ethernet (loopback too) and the
    // Linux "cooked" headers of the "any" device.
    static constexpr int kLinkEthernet = 1;
    static constexpr int kLinkLinuxCooked = 113;
    static constexpr int kLinkLinuxCooked2 = 276;
    static bool KnownLinkType(int linkType) {
        return linkType == kLinkEthernet || linkType == kLinkLinuxCooked || linkType == kLinkLinuxCooked2;
    }

    // The datagram of a frame captured whole (captured bytes equal the
    // frame's length on the wire): untagged IPv4, not a later fragment, UDP
    // whose length fits the bytes present. Nothing for any other frame, and
    // nothing for a cooked frame this machine sent (the "any" device shows
    // loopback traffic twice, leaving and arriving).
    static std::optional<CCapturedDatagram> Parse(std::string_view captured, size_t wireLength,
                                                  int linkType = kLinkEthernet);

private:
    static std::optional<CCapturedDatagram> ParseIpv4(std::string_view packet);
};

// Datagrams from the capture thread to the loop thread: the thread appends
// one at a time, the loop takes a batch at a time; each holds the lock only
// for that. A loop that does not keep up loses the newest datagrams, not
// its memory: past either limit a datagram is dropped and counted.
class CCaptureQueue {
public:
    static constexpr size_t kMaxDatagrams = 16384;
    static constexpr size_t kMaxPayloadBytes = size_t(8) << 20;

    explicit CCaptureQueue(size_t maxDatagrams = kMaxDatagrams, size_t maxPayloadBytes = kMaxPayloadBytes)
        : maxDatagrams_(maxDatagrams), maxBytes_(maxPayloadBytes) {}

    // False when the queue is full and the datagram was dropped.
    bool Push(CCapturedDatagram datagram);
    // Up to max datagrams, oldest first.
    std::vector<CCapturedDatagram> Take(size_t max);
    std::vector<CCapturedDatagram> TakeAll() { return Take(SIZE_MAX); }
    bool Empty() const;
    size_t Size() const;
    size_t PayloadBytes() const;
    uint64_t Dropped() const;

private:
    const size_t maxDatagrams_;
    const size_t maxBytes_;
    mutable std::mutex mutex_;
    std::deque<CCapturedDatagram> datagrams_;
    size_t bytes_ = 0;
    uint64_t dropped_ = 0;
};
