// The fake master of tests/peers against our codec: what we scramble it
// reads, and what it scrambles we read, over TCP and UDP on 127.0.0.1; its
// address echo answers on 127.0.0.2 to 127.0.0.4.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "master/MasterCodec.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

using namespace std::string_literals;
using namespace master;

namespace {

// Owns one descriptor and closes it at the end of the test. A failed socket() leaves -1, which the
// destructor skips.
struct Socket {
    int fd;
    explicit Socket(int type) : fd(socket(AF_INET, type, 0)) {}
    ~Socket() {
        if (fd >= 0) close(fd);
    }
};

sockaddr_in Address(const char* ip, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, ip, &address.sin_addr);
    return address;
}

// Up to want bytes (or one datagram) within two seconds.
std::string Receive(int fd, size_t want) {
    // A stream may deliver the wanted bytes in pieces, so this loops until there are enough. With
    // want at 1 a single datagram of at least one byte ends it. A timeout, an error or a closed
    // connection returns what has come so far, which the callers notice by its size.
    std::string out;
    while (out.size() < want) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) break;
        char buffer[2048];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        out.append(buffer, size_t(n));
    }
    return out;
}

// The fixed random byte makes the scrambled form the same on each run.
std::string Scrambled(std::string message, uint8_t random) {
    EXPECT_TRUE(ScrambleMessage(message, [random] { return random; }));
    return message;
}

class MasterPeerTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(peer_.Port(), 0) << "master_peer.py did not start";
        // The peer's first line holds its three ports in this order. A line with fewer numbers
        // leaves echoPort_ at 0, so checking the last one covers all three.
        std::istringstream ports(peer_.FirstLine());
        ports >> tcpPort_ >> udpPort_ >> echoPort_;
        ASSERT_GT(echoPort_, 0);
    }
    // The next line of the peer that is not the acknowledgement of a command.
    std::string NextReport() {
        for (;;) {
            std::string line = peer_.ReadLine();
            if (line != "ok") return line;
        }
    }
    testsupport::PythonPeer peer_{"master_peer.py"};
    int tcpPort_ = 0, udpPort_ = 0, echoPort_ = 0;
};

}  // namespace

TEST_F(MasterPeerTest, FramesBothWaysOverTcp) {
    Socket tcp(SOCK_STREAM);
    const sockaddr_in master = Address("127.0.0.1", tcpPort_);
    ASSERT_EQ(connect(tcp.fd, reinterpret_cast<const sockaddr*>(&master), sizeof master), 0);
    const std::string keepAlive = FrameMessage(Scrambled("\x09\x09"s, 0x5A));
    ASSERT_EQ(send(tcp.fd, keepAlive.data(), keepAlive.size(), 0), ssize_t(keepAlive.size()));
    const std::string report = NextReport();
    EXPECT_TRUE(report.starts_with("tcp 127.0.0.1:")) << report;
    EXPECT_TRUE(report.ends_with(" 0909")) << report;

    // Two frames in one write, as the reader must cut them.
    ASSERT_TRUE(peer_.WriteLine(R"({"random": 200, "tcp": ["090000000a", "0b0b"]})"));
    // Scrambling adds two bytes and framing four: the five-byte message takes 11 bytes and the
    // two-byte one 8.
    const std::string frames = Receive(tcp.fd, 11 + 8);
    ASSERT_EQ(frames.size(), 19u);
    // The second frame starts at 11, so its scrambled part starts at 15. The length in front,
    // 0x0b, counts its own four bytes as well.
    std::string first = frames.substr(4, 7), second = frames.substr(15);
    EXPECT_EQ(frames.substr(0, 4), "\x0b\0\0\0"s);
    ASSERT_TRUE(UnscrambleMessage(first) && UnscrambleMessage(second));
    EXPECT_EQ(first, "\x09\0\0\0\x0a"s);
    EXPECT_EQ(second, "\x0b\x0b"s);
}

TEST_F(MasterPeerTest, DatagramsBothWaysAndTheAddressEcho) {
    Socket udp(SOCK_DGRAM);
    const sockaddr_in own = Address("127.0.0.1", 0);
    // Port 0 lets the system pick a free one. getsockname then tells which, because both the
    // peer's report and the echo are compared with it.
    ASSERT_EQ(bind(udp.fd, reinterpret_cast<const sockaddr*>(&own), sizeof own), 0);
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    ASSERT_EQ(getsockname(udp.fd, reinterpret_cast<sockaddr*>(&bound), &size), 0);

    const sockaddr_in master = Address("127.0.0.1", udpPort_);
    // "\x0c" stands alone because the a, b and c after it are hex digits and would join the
    // escape.
    const std::string hello = Scrambled("\x0c" "abc\0"s, 7);
    sendto(udp.fd, hello.data(), hello.size(), 0, reinterpret_cast<const sockaddr*>(&master), sizeof master);
    EXPECT_EQ(NextReport(), "udp 127.0.0.1:" + std::to_string(ntohs(bound.sin_port)) + " " + testsupport::ToHex("\x0c" "abc\0"s));

    ASSERT_TRUE(peer_.WriteLine(R"({"udp": "ff0102"})"));
    std::string outdated = Receive(udp.fd, 1);
    ASSERT_TRUE(UnscrambleMessage(outdated));
    EXPECT_EQ(outdated, "\xff\x01\x02"s);

    for (const char* echo : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        SCOPED_TRACE(echo);
        const sockaddr_in server = Address(echo, echoPort_);
        sendto(udp.fd, "GETIP", 5, 0, reinterpret_cast<const sockaddr*>(&server), sizeof server);
        const std::string answer = Receive(udp.fd, 1);
        // Six bytes of "GETIP" with its NUL, two of port and four of address.
        ASSERT_EQ(answer.size(), 12u);
        EXPECT_EQ(answer.substr(0, 6), "GETIP\0"s);
        // The port travels in network order, which is how sin_port already lies in memory, so the
        // two bytes are compared without conversion.
        EXPECT_EQ(answer.substr(6, 2), std::string(reinterpret_cast<const char*>(&bound.sin_port), 2));
        EXPECT_EQ(answer.substr(8), "\x7f\0\0\x01"s);
    }
}
