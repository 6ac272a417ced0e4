// Traces to 127.0.0.1 over both transports without privileges, a target
// name that does not resolve, and the parsers of what the sockets give.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "TraceRun.h"

namespace {

using tracetest::TraceRun;

// Checks trace sessions on the loopback address, where the target is also the first hop and no
// router is needed. A session test starts a TraceRun, steps its loop until a condition holds, then
// compares the route, the rounds and the status lines; the loop has to run, since the timer that
// drives the rounds fires from it. The tests of random addresses and parsers call static functions
// on fixed input and need no socket.
const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

TEST(TraceTransport, UdpTraceToLoopbackEndsInOneReachedHop) {
    TraceRun run(ProbeTransport::Kind::Udp);
    run.Session().Start("127.0.0.1");
    ASSERT_EQ(run.Session().TransportKind(), ProbeTransport::Kind::Udp) << ::testing::PrintToString(run.status);
    ASSERT_TRUE(run.RunUntil([&] { return run.Reached(kLoopback); }));
    EXPECT_EQ(run.RouteTexts(), (std::vector<std::string>{"127.0.0.1"}));
    EXPECT_EQ(run.Engine().ProbesPerRound(), 1);
    // The next round probes the one hop and hears it again.
    ASSERT_TRUE(run.RunUntil([&] { return run.Engine().Round() >= 2; }));
    // A second round begun is not yet a second answer, so this waits for two samples that are not
    // negative.
    ASSERT_TRUE(run.RunUntil([&] { return tracetest::Answered(run.Engine().History(kLoopback)) >= 2; }));
    EXPECT_EQ(run.status, (std::vector<std::string>{
                              "Probing with UDP datagrams."}));
}

TEST(TraceTransport, IcmpTraceToLoopbackWhereTheSystemAdmitsIt) {
    ProbeTransport probe;
    std::string error;
    if (!probe.Open(ProbeTransport::Kind::IcmpEcho, &error))
        GTEST_SKIP() << "ICMP datagram sockets are not allowed for this group (net.ipv4.ping_group_range): "
                     << error;
    // None asks for no particular transport; the session is expected to settle on ICMP echo, which
    // the probe above showed to open.
    TraceRun run(ProbeTransport::Kind::None);
    run.Session().Start("127.0.0.1");
    EXPECT_EQ(run.Session().TransportKind(), ProbeTransport::Kind::IcmpEcho);
    ASSERT_TRUE(run.RunUntil([&] { return run.Reached(kLoopback); }));
    EXPECT_EQ(run.RouteTexts(), (std::vector<std::string>{"127.0.0.1"}));
}

TEST(TraceTransport, ATargetThatDoesNotResolveSendsNothing) {
    // Names resolve to kIpNone here, so the outcome does not hang on a DNS server.
    ScopedHostResolver resolver([](std::string_view) { return kIpNone; });
    TraceRun run(ProbeTransport::Kind::Udp);
    run.Session().Start("nowhere.invalid");
    ASSERT_TRUE(run.RunUntil([&] { return !run.status.empty(); }));
    EXPECT_EQ(run.status.front().rfind("Cannot resolve nowhere.invalid: ", 0), 0u) << run.status.front();
    EXPECT_EQ(run.Session().TransportKind(), ProbeTransport::Kind::None);
    EXPECT_TRUE(run.Engine().Pending().empty());
    EXPECT_EQ(run.Engine().Round(), 0);
}

TEST(TraceTransport, RandomAddressesArePublic) {
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i) {
        const uint32_t hostOrder = ntohl(TraceSession::RandomPublicAddress(random));
        const uint32_t first = hostOrder >> 24;
        EXPECT_TRUE(first != 0 && first != 10 && first != 127 && first < 224) << hostOrder;
        // The top 16 bits C0A8 are 192.168. The top 12 bits AC1 cover 172.16 to 172.31, as 172 is
        // AC and 16 to 31 are 10 to 1F.
        EXPECT_NE(hostOrder >> 16, 0xC0A8u);
        EXPECT_NE(hostOrder >> 20, 0xAC1u);
    }
}

TEST(TraceTransport, EchoAndUdpPayloadParsers) {
    struct Case {
        std::string bytes;
        uint8_t type;
        bool ok;
        uint16_t sequence;
    };
    // The sequence is read from bytes 6 and 7, low byte first: 05 01 gives 0x0105. The explicit
    // lengths keep the zero bytes, at which a C string would end.
    const Case cases[] = {
        {std::string("\x00\x00\xAA\xBB\x12\x34\x05\x01", 8), 0, true, 0x0105},
        {std::string("\x08\x00\x00\x00\x00\x00\xFF\xFF\x99", 9), 8, true, 0xFFFF},
        {std::string("\x08\x00\x00\x00\x00\x00\x01\x00", 8), 0, false, 0},  // another type
        {std::string("\x00\x01\x00\x00\x00\x00\x01\x00", 8), 0, false, 0},  // a code other than 0
        {std::string("\x00\x00\x00\x00\x00\x00\x01", 7), 0, false, 0},      // cut short
        {"", 0, false, 0},
    };
    for (const Case& c : cases) {
        uint16_t sequence = 0;
        EXPECT_EQ(ProbeTransport::ReadEchoSequence(c.bytes, c.type, sequence), c.ok) << c.bytes.size();
        if (c.ok) {
            EXPECT_EQ(sequence, c.sequence);
        }
    }
    uint16_t sequence = 0;
    EXPECT_TRUE(ProbeTransport::ReadUdpSequence(std::string("\x34\x12", 2), sequence));
    EXPECT_EQ(sequence, 0x1234);
    EXPECT_FALSE(ProbeTransport::ReadUdpSequence(std::string("\x34", 1), sequence));
}

}  // namespace
