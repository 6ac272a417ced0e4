#include "engine/QVOXSocket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "SocketTestSupport.h"
#include "support/PeerProcess.h"

using namespace sockettest;

namespace {

class QVOXSocketTest : public SocketTest {
protected:
    void SetUp() override {
        SocketTest::SetUp();
        ASSERT_NE(echo.Port(), 0);
    }
    testsupport::PythonPeer echo{"echo_peer.py", {"udp"}};
};

// A UDP socket bound to port on all interfaces; -1 when the port is taken.
int BindUdp(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = CEndpoint(htonl(INADDR_ANY), port).ToSockAddr();
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

TEST_F(QVOXSocketTest, SendsReceivesAndCountsTheLastFullSecond) {
    const uint16_t port = socket.GetUDPPort();
    EXPECT_NE(port, 0);
    Send("hello", Loopback(echo.Port()));
    ASSERT_TRUE(WaitForDatagrams(1));
    EXPECT_EQ(received[0].data, "hello");
    EXPECT_EQ(received[0].sender, Loopback(echo.Port()));

    // Rates are those of the last full second, then 0 after a quiet one.
    EXPECT_EQ(socket.GetTrafficRates().sent, 0u);
    Tick();
    EXPECT_EQ(socket.GetTrafficRates().sent, 5u);
    EXPECT_EQ(socket.GetTrafficRates().received, 5u);
    Tick();
    EXPECT_EQ(socket.GetTrafficRates().sent, 0u);
    EXPECT_EQ(socket.GetTrafficRates().received, 0u);

    // A second Init rebinds and keeps one "Timer1000" connection.
    ASSERT_TRUE(socket.Init(0));
    EXPECT_EQ(timer1000.GetListenerCount(), 1u);
    Send(std::string(2000, 'x'), Loopback(echo.Port()));
    ASSERT_TRUE(WaitForDatagrams(2));
    EXPECT_EQ(received[1].data.size(), 2000u);
}

TEST_F(QVOXSocketTest, InitOnATakenPortFails) {
    CQVOXSocket other(loop, clock, timer1000, errors);
    EXPECT_FALSE(other.Init(socket.GetUDPPort()));
    EXPECT_EQ(errno, EADDRINUSE);
}

TEST_F(QVOXSocketTest, InvalidDestinationsAreLoggedAndNotSent) {
    const struct {
        CEndpoint to;
        const char* text;
    } cases[] = {
        {CEndpoint(0, 27960), "Addr invalid (0.0.0.0:27960)"},
        {CEndpoint(kIpNone, 27960), "Addr invalid (255.255.255.255:27960)"},
        {Loopback(0), "Addr invalid (127.0.0.1:0)"},
    };
    for (const auto& c : cases) {
        Send("x", c.to);
        EXPECT_TRUE(console.Contains(std::string("ERROR in CQVOXSocket::SendTo: ") + c.text + "\n")) << c.text;
    }
    Tick();
    EXPECT_EQ(socket.GetTrafficRates().sent, 0u);
}

// A batch holds its datagrams until the outermost end and sends them in order;
// one the system refuses is logged and the rest still go. Answers that wait
// together are all delivered, in order, more than one read's worth too.
TEST_F(QVOXSocketTest, BatchedSendsLeaveTogetherInOrder) {
    const CEndpoint to = Loopback(echo.Port());
    socket.BeginBatch();
    socket.BeginBatch();
    Send("first", to);
    Send(std::string(70000, 'x'), to);  // larger than a UDP datagram can be
    Send("last", to);
    socket.EndBatch();
    RunFor(100);
    EXPECT_TRUE(received.empty());
    socket.EndBatch();
    ASSERT_TRUE(WaitForDatagrams(2));
    EXPECT_EQ(received[0].data, "first");
    EXPECT_EQ(received[1].data, "last");
    EXPECT_TRUE(console.Contains("ERROR in CQVOXSocket::SendTo: " + to.Format() + ": (90) "));
    Tick();
    EXPECT_EQ(socket.GetTrafficRates().sent, 9u);

    received.clear();
    constexpr int kCount = int(CQVOXSocket::kSendBatch) + 8;
    socket.BeginBatch();
    for (int i = 0; i < kCount; ++i) Send(std::to_string(i), to);
    socket.EndBatch();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the echoes wait together
    ASSERT_TRUE(WaitForDatagrams(kCount));
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(received[size_t(i)].data, std::to_string(i));
        EXPECT_EQ(received[size_t(i)].sender, to);
    }
}

// A receiver that runs the loop while a batch of answers is being handed
// out still gets every datagram once and intact.
TEST_F(QVOXSocketTest, ReceiverRunningTheLoopLosesNothing) {
    std::vector<std::string> got;
    bool nested = false;
    socket.SetReceiver([&](const uint8_t* data, size_t length, const CEndpoint&) {
        got.emplace_back(reinterpret_cast<const char*>(data), length);
        if (!nested) {
            nested = true;
            loop.RunOnce(0);
        }
    });
    constexpr int kCount = 20;
    for (int i = 0; i < kCount; ++i) Send("answer " + std::to_string(i), Loopback(echo.Port()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // all wait together
    ASSERT_TRUE(RunUntil([&] { return got.size() >= size_t(kCount); }));
    RunFor(50);
    std::sort(got.begin(), got.end());
    std::vector<std::string> expected;
    for (int i = 0; i < kCount; ++i) expected.push_back("answer " + std::to_string(i));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
}

TEST_F(QVOXSocketTest, MultiPortUsesOneSocketPerDestinationUntilIdle) {
    SetDword("MultiPort", 1);
    testsupport::PythonPeer echo2{"echo_peer.py", {"udp"}};
    const CEndpoint a = Loopback(echo.Port()), b = Loopback(echo2.Port());
    Send("a", a);
    Send("b", b);
    ASSERT_TRUE(WaitForDatagrams(2));
    EXPECT_EQ(socket.GetMultiPortSocketCount(), 2u);
    const uint16_t portA = socket.GetMultiPortLocalPort(a);
    EXPECT_NE(portA, 0);
    EXPECT_NE(portA, socket.GetMultiPortLocalPort(b));
    EXPECT_NE(portA, socket.GetUDPPort());
    Send("a2", a);  // the same socket again
    ASSERT_TRUE(WaitForDatagrams(3));
    EXPECT_EQ(socket.GetMultiPortLocalPort(a), portA);

    clock.Advance(29999);
    Tick();
    EXPECT_TRUE(console.Contains("Sockets: 2 0\n"));
    clock.Advance(1);
    Tick();
    EXPECT_TRUE(console.Contains("Sockets: 0 2\n"));
    EXPECT_EQ(socket.GetMultiPortSocketCount(), 0u);
    console.Clear();
    Tick();
    EXPECT_EQ(console.Text(), "");  // nothing open, nothing closed

    // Hold the old port so that the new socket cannot get it back.
    const int holder = BindUdp(portA);
    ASSERT_GE(holder, 0);
    Send("a3", a);
    ASSERT_TRUE(WaitForDatagrams(4));
    EXPECT_EQ(received[3].data, "a3");
    EXPECT_NE(socket.GetMultiPortLocalPort(a), 0);
    EXPECT_NE(socket.GetMultiPortLocalPort(a), portA);
    close(holder);
}

TEST_F(QVOXSocketTest, MultiPortNeverHoldsMoreThanItsCapOfSockets) {
    SetDword("MultiPort", 1);
    auto descriptors = [] {
        size_t n = 0;
        for ([[maybe_unused]] const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
        return n;
    };
    // One port this test holds and never reads, so that what goes to it
    // reaches no other program (tests run side by side on this host).
    const int sink = BindUdp(0);
    ASSERT_GE(sink, 0);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ASSERT_EQ(getsockname(sink, reinterpret_cast<sockaddr*>(&bound), &length), 0);
    const uint16_t sinkPort = ntohs(bound.sin_port);
    const size_t before = descriptors();
    constexpr size_t kCap = CQVOXSocket::kMultiPortSockets;
    // 40,000 destinations on loopback addresses, a second apart by the
    // hundred: sockets of recent ones stay, the main socket takes the rest.
    for (uint32_t i = 0; i < 40000; ++i) {
        if (i % 100 == 0) clock.Advance(1000);
        Send("x", CEndpoint(htonl(0x7F010000 + i), sinkPort));
        ASSERT_LE(socket.GetMultiPortSocketCount(), kCap) << i;
    }
    EXPECT_LE(descriptors(), before + kCap);
    EXPECT_FALSE(console.Contains("ERROR"));
    close(sink);
    Send("last", Loopback(echo.Port()));
    EXPECT_TRUE(RunUntil([&] { return !received.empty() && received.back().data == "last"; }, 5000));
    // Idle sockets close and leave the table with their entries.
    clock.Advance(CQVOXSocket::kMultiPortIdleMs);
    Tick();
    EXPECT_EQ(socket.GetMultiPortSocketCount(), 0u);
    EXPECT_EQ(socket.GetMultiPortEntryCount(), 0u);
    EXPECT_LE(descriptors(), before);
}

TEST_F(QVOXSocketTest, BroadcastGoesToTheInjectedAddressAndIsNeverRelayed) {
    SetDword("Socks5Enable", 1);
    SetString("Socks5Addr", "127.0.0.1:1");  // nothing listens there
    socket.SetBroadcastAddress(htonl(INADDR_LOOPBACK));
    const std::string probe = "probe";
    socket.SendBroadcast(probe.data(), probe.size(), static_cast<uint16_t>(echo.Port()));
    ASSERT_TRUE(WaitForDatagrams(1));
    EXPECT_EQ(received[0].data, "probe");
    EXPECT_EQ(received[0].sender, Loopback(echo.Port()));
    EXPECT_FALSE(socket.GetSocks5().IsNegotiating());
    EXPECT_FALSE(console.Contains("Socks 5"));
}

TEST_F(QVOXSocketTest, ASendFromAnotherThreadGoesOutFromTheLoop) {
    std::thread sender([&] { Send("from elsewhere", Loopback(echo.Port())); });
    sender.join();
    ASSERT_TRUE(WaitForDatagrams(1));
    EXPECT_EQ(received[0].data, "from elsewhere");

    // A send posted for a socket that is gone by then does nothing.
    auto gone = std::make_unique<CQVOXSocket>(loop, clock, timer1000, errors);
    ASSERT_TRUE(gone->Init(0));
    std::thread([&] {
        const std::string data = "late";
        gone->SendTo(data.data(), data.size(), Loopback(echo.Port()));
    }).join();
    gone.reset();
    RunFor(50);
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(QVOXSocketTest, SendingWithoutASocketIsLogged) {
    CQVOXSocket unbound(loop, clock, timer1000, errors);
    const std::string data = "x";
    unbound.SendTo(data.data(), data.size(), Loopback(echo.Port()));
    EXPECT_TRUE(console.Contains("ERROR in CQVOXSocket::SendTo: 127.0.0.1:" + std::to_string(echo.Port()) + ": (9) "));
    unbound.SendBroadcast(data.data(), data.size(), 7140);
    EXPECT_TRUE(console.Contains("ERROR in CQVOXSocket::SendBroadcast: (9) "));
}
