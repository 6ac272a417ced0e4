// The capture's frame parser over hand-made frames: a whole Ethernet, IPv4
// and UDP frame gives its addresses, ports and payload; every frame that is
// not one (cut, tagged, not IPv4, not UDP, a later fragment, a UDP length
// beyond the data) gives nothing; so do the frames this host sent among the
// "any" device's cooked frames.
#include <gtest/gtest.h>

#include "CaptureHarness.h"
#include "dialogs/capture/CaptureFrame.h"

namespace {

using capturetest::At;
using capturetest::Frame;
using capturetest::FrameShape;

const CEndpoint kFrom = At("192.0.2.7", 27960);
const CEndpoint kTo = At("10.0.0.2", 7131);
const std::string kPayload = "\xff\xff\xff\xffstatusResponse\n\\sv_hostname\\Arena";

TEST(CaptureFrame, WholeFrameGivesItsAddressesPortsAndPayload) {
    for (const std::string& payload : {kPayload, std::string()}) {
        const std::string frame = Frame(kFrom, kTo, payload);
        const auto datagram = CaptureFrameParser::Parse(frame, frame.size());
        ASSERT_TRUE(datagram);
        EXPECT_EQ(datagram->source, kFrom);
        EXPECT_EQ(datagram->destination, kTo);
        EXPECT_EQ(datagram->payload, payload);
    }
    // Options in the IPv4 header move the UDP header; Ethernet padding
    // behind a short datagram stays outside the payload.
    FrameShape options;
    options.headerWords = 6;
    EXPECT_EQ(CaptureFrameParser::Parse(Frame(kFrom, kTo, "ab", options), 14 + 24 + 8 + 2)->payload, "ab");
    const std::string padded = Frame(kFrom, kTo, "ab") + std::string(16, '\0');
    EXPECT_EQ(CaptureFrameParser::Parse(padded, padded.size())->payload, "ab");
}

TEST(CaptureFrame, FramesThatAreNoWholeUdpDatagramAreIgnored) {
    auto shaped = [](auto change) {
        FrameShape shape;
        change(shape);
        return Frame(kFrom, kTo, kPayload, shape);
    };
    const std::string whole = Frame(kFrom, kTo, kPayload);
    struct Case {
        const char* what;
        std::string frame;
        size_t wireLength;
    };
    const Case cases[] = {
        {"cut by the snapshot", whole.substr(0, 60), whole.size()},
        {"captured shorter than its frame, though whole", whole, whole.size() + 4},
        {"VLAN tag", shaped([](FrameShape& s) { s.vlanTag = true; }), 0},
        {"ARP", shaped([](FrameShape& s) { s.etherType = 0x0806; }), 0},
        {"IPv6 EtherType", shaped([](FrameShape& s) { s.etherType = 0x86DD; }), 0},
        {"IP version 6 in an IPv4 frame", shaped([](FrameShape& s) { s.version = 6; }), 0},
        {"IPv4 header below 20 bytes", shaped([](FrameShape& s) { s.headerWords = 4; }), 0},
        {"TCP", shaped([](FrameShape& s) { s.protocol = 6; }), 0},
        {"fragment at offset 8", shaped([](FrameShape& s) { s.fragment = 1; }), 0},
        {"last fragment (no more-fragments flag, offset 185)", shaped([](FrameShape& s) { s.fragment = 185; }), 0},
        {"UDP length beyond the data", shaped([](FrameShape& s) { s.udpLengthExtra = 1; }), 0},
        {"UDP length below its header", shaped([](FrameShape& s) { s.udpLengthExtra = -int(kPayload.size()) - 1; }),
         0},
        {"13 bytes", whole.substr(0, 13), 13},
        {"Ethernet header alone", whole.substr(0, 14), 14},
        {"IPv4 header cut", whole.substr(0, 30), 30},
        {"UDP header cut", whole.substr(0, 14 + 20 + 5), 14 + 20 + 5},
        {"empty", std::string(), 0},
    };
    for (const Case& c : cases) {
        const size_t wire = c.wireLength ? c.wireLength : c.frame.size();
        EXPECT_FALSE(CaptureFrameParser::Parse(c.frame, wire)) << c.what;
    }
    // A first fragment's don't-fragment flag alone keeps the datagram.
    EXPECT_TRUE(CaptureFrameParser::Parse(shaped([](FrameShape& s) { s.fragment = 0x4000; }), whole.size()));
}

// The "any" device's cooked headers: one of 16 bytes (packet type first,
// protocol last) and one of 20 (protocol first, packet type at offset 10).
std::string Cooked(int version, uint8_t packetType, std::string_view ipPacket, uint16_t protocol = 0x0800) {
    std::string header;
    if (version == 1) {
        capturetest::PutU16(header, packetType);
        capturetest::PutU16(header, 772);  // loopback
        capturetest::PutU16(header, 6);
        header += std::string(8, '\0');
        capturetest::PutU16(header, protocol);
    } else {
        capturetest::PutU16(header, protocol);
        header += std::string(2, '\0') + std::string("\0\0\0\1", 4);  // reserved, interface 1
        capturetest::PutU16(header, 772);
        header += char(packetType);
        header += char(6);
        header += std::string(8, '\0');
    }
    return header + std::string(ipPacket);
}

TEST(CaptureFrame, CookedFramesOfTheAnyDeviceGiveWhatArrivedOnly) {
    const std::string ip = Frame(kFrom, kTo, kPayload).substr(CaptureFrameParser::kEthernetHeader);
    struct Case {
        const char* what;
        int linkType;
        std::string frame;
        bool parsed;
    };
    const Case cases[] = {
        {"cooked, to this host", CaptureFrameParser::kLinkLinuxCooked, Cooked(1, 0, ip), true},
        {"cooked, broadcast", CaptureFrameParser::kLinkLinuxCooked, Cooked(1, 1, ip), true},
        {"cooked, sent by this host", CaptureFrameParser::kLinkLinuxCooked, Cooked(1, 4, ip), false},
        {"cooked, IPv6", CaptureFrameParser::kLinkLinuxCooked, Cooked(1, 0, ip, 0x86DD), false},
        {"cooked header cut", CaptureFrameParser::kLinkLinuxCooked, Cooked(1, 0, ip).substr(0, 15), false},
        {"cooked 2, to this host", CaptureFrameParser::kLinkLinuxCooked2, Cooked(2, 0, ip), true},
        {"cooked 2, sent by this host", CaptureFrameParser::kLinkLinuxCooked2, Cooked(2, 4, ip), false},
        {"cooked 2 header cut", CaptureFrameParser::kLinkLinuxCooked2, Cooked(2, 0, ip).substr(0, 19), false},
        {"a link type the capture does not read", 105, Frame(kFrom, kTo, kPayload), false},
    };
    for (const Case& c : cases) {
        const auto datagram = CaptureFrameParser::Parse(c.frame, c.frame.size(), c.linkType);
        EXPECT_EQ(bool(datagram), c.parsed) << c.what;
        if (datagram && c.parsed) {
            EXPECT_EQ(datagram->source, kFrom) << c.what;
            EXPECT_EQ(datagram->payload, kPayload) << c.what;
        }
    }
}

}  // namespace
