#pragma once
// One UDP datagram as the packet capture saw it, the parser that cuts it out
// of a captured Ethernet frame, and the queue through which the capture
// thread hands datagrams to the loop thread.
#include <cstddef>
#include <cstdint>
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

    // The datagram of an Ethernet frame captured whole (captured bytes equal
    // the frame's length on the wire): untagged IPv4, not a later fragment,
    // UDP whose length fits the bytes present. Nothing for any other frame.
    static std::optional<CCapturedDatagram> Parse(std::string_view captured, size_t wireLength);
};

// Datagrams from the capture thread to the loop thread: the thread appends
// one at a time, the loop takes all at once; each holds the lock only for
// that.
class CCaptureQueue {
public:
    void Push(CCapturedDatagram datagram);
    std::vector<CCapturedDatagram> TakeAll();
    bool Empty() const;

private:
    mutable std::mutex mutex_;
    std::vector<CCapturedDatagram> datagrams_;
};
