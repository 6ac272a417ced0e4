// The capture's frame parser over hand-made frames: a whole Ethernet, IPv4
// and UDP frame gives its addresses, ports and payload; every frame that is
// not one (cut, tagged, not IPv4, not UDP, a later fragment, a UDP length
// beyond the data) gives nothing.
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

}  // namespace
