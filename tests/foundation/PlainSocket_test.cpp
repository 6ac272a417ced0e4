/*
 * Exercises a thin socket class over real loopback sockets, from creation and binding to
 * connecting, sending and receiving. The echo tests talk to a Python peer process, while the
 * others need only local sockets. Failures come back as return values, with errno holding the
 * cause where a test checks it. Select waits with a timeout in milliseconds and flags for reading,
 * writing and errors, and it comes before each Receive on an open socket so that no test blocks
 * for good.
 */
#include "foundation/net/PlainSocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>

#include "support/PeerProcess.h"
#include "foundation/net/Endpoint.h"

namespace {
// The address goes in as network byte order but the port as host order.
sockaddr_in Loopback(int port) {
    return CEndpoint(htonl(INADDR_LOOPBACK), static_cast<uint16_t>(port)).ToSockAddr();
}

// Returns 0 both for an unbound socket and when the query fails.
uint16_t LocalPort(const CPlainSocket& s) {
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    if (getsockname(s.GetHandle(), reinterpret_cast<sockaddr*>(&sa), &length) != 0) return 0;
    return ntohs(sa.sin_port);
}

// Receives until want bytes came, the peer closed, or nothing came for 5 s.
std::string ReceiveAll(CPlainSocket& s, size_t want) {
    std::string got;
    char buffer[4096];
    while (got.size() < want && s.Select(5000, true, false, false) > 0) {
        // Receive takes the capacity in size and overwrites it with the count received, so it has
        // to be set anew each round.
        size_t size = sizeof buffer;
        // Success with size 0 is the end of the stream, not an error.
        if (!s.Receive(buffer, size) || size == 0) break;
        got.append(buffer, size);
    }
    return got;
}
}  // namespace

TEST(CPlainSocket, CreateBindsUnlessToldNot) {
    CPlainSocket s;
    EXPECT_FALSE(s.IsOpen());
    EXPECT_EQ(s.Close(), -1);
    EXPECT_FALSE(s.Create(3));
    ASSERT_TRUE(s.Create(CPlainSocket::Stream, 0));
    EXPECT_NE(LocalPort(s), 0);  // the system chose one
    EXPECT_FALSE(s.Create(CPlainSocket::Stream, 0));  // already open
    EXPECT_EQ(s.Close(), 0);
    EXPECT_FALSE(s.IsOpen());

    ASSERT_TRUE(s.Create(CPlainSocket::Datagram, CPlainSocket::kNoBind));
    EXPECT_EQ(LocalPort(s), 0);  // not bound
    s.Close();

    ASSERT_TRUE(s.Create(CPlainSocket::Datagram, 0, "127.0.0.1"));
    // s stays open and keeps the port, so the second bind to it has to fail.
    const uint16_t taken = LocalPort(s);
    CPlainSocket other;
    EXPECT_FALSE(other.Create(CPlainSocket::Datagram, taken, "127.0.0.1"));
    EXPECT_FALSE(other.IsOpen());  // a failed bind closes it again
    EXPECT_FALSE(other.Create(CPlainSocket::Datagram, 0, "not an address"));
    EXPECT_FALSE(other.IsOpen());

    // Closed sockets refuse everything cleanly.
    char byte = 0;
    size_t size = 1;
    EXPECT_EQ(other.Send("x", 1), 0u);
    EXPECT_FALSE(other.Receive(&byte, size));
    EXPECT_EQ(other.Select(0, true, true, true), -1);
    EXPECT_FALSE(other.Connect(Loopback(taken)));
}

TEST(CPlainSocket, RawSocketFailsCleanlyWithoutPrivilege) {
    CPlainSocket s;
    if (s.Create(CPlainSocket::Raw, CPlainSocket::kNoBind)) {
        EXPECT_TRUE(s.IsOpen());  // running with the privilege
    } else {
        EXPECT_FALSE(s.IsOpen());
        // errno has to survive whatever cleanup the failed Create does.
        EXPECT_TRUE(errno == EPERM || errno == EACCES) << errno;
    }
}

TEST(CPlainSocket, TcpEcho) {
    testsupport::PythonPeer peer("echo_peer.py", {"tcp"});
    ASSERT_NE(peer.Port(), 0);
    CPlainSocket s;
    ASSERT_TRUE(s.Create(CPlainSocket::Stream, 0));
    ASSERT_TRUE(s.Connect(Loopback(peer.Port()), 5000));
    // A timeout of 0 only polls: a socket that has finished connecting is writable at once.
    EXPECT_EQ(s.Select(0, false, true, false), 1);

    std::string message(100000, '\0');
    // 7 is odd, so the pattern runs through all 256 byte values before repeating, which exposes
    // lost or reordered bytes.
    for (size_t i = 0; i < message.size(); ++i) message[i] = char(i * 7);
    EXPECT_EQ(s.Send(message.data(), message.size()), message.size());
    EXPECT_EQ(ReceiveAll(s, message.size()), message);
    EXPECT_EQ(s.Select(50, true, false, false), 0);  // nothing more to read
}

TEST(CPlainSocket, UdpEcho) {
    testsupport::PythonPeer peer("echo_peer.py", {"udp"});
    ASSERT_NE(peer.Port(), 0);
    CPlainSocket s;
    ASSERT_TRUE(s.Create(CPlainSocket::Datagram, 0, "127.0.0.1"));
    ASSERT_TRUE(s.Connect(Loopback(peer.Port())));
    for (const std::string datagram : {"\xFF\xFF\xFF\xFFgetstatus", "second"}) {
        ASSERT_EQ(s.Send(datagram.data(), datagram.size()), datagram.size());
        ASSERT_EQ(s.Select(5000, true, false, false), 1);
        char buffer[64];
        size_t size = sizeof buffer;
        // One Receive returns exactly one datagram, so the two messages never run together.
        ASSERT_TRUE(s.Receive(buffer, size));
        EXPECT_EQ(std::string(buffer, size), datagram);
    }
}

TEST(CPlainSocket, SendAfterPeerClosedReturnsAnError) {
    testsupport::PythonPeer peer("echo_peer.py", {"tcp-close"});
    ASSERT_NE(peer.Port(), 0);
    CPlainSocket s;
    ASSERT_TRUE(s.Create(CPlainSocket::Stream, 0));
    ASSERT_TRUE(s.Connect(Loopback(peer.Port()), 5000));
    EXPECT_EQ(ReceiveAll(s, 1), "");  // the peer's close arrives as end of stream

    // The first send after the close may still be taken; the reset it draws
    // makes a later one fail. The process must see an error, not SIGPIPE.
    const std::string block(65536, 'x');
    size_t sent = 0;
    for (int i = 0; i < 50; ++i) {
        sent = s.Send(block.data(), block.size());
        // Leaves before SleepMs, so errno still holds the cause set by the failed Send.
        if (sent == 0) break;
        SleepMs(10);
    }
    EXPECT_EQ(sent, 0u);
    EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << errno;
}

TEST(CPlainSocket, ConnectRefused) {
    // A port nobody listens on: find one by binding and closing.
    CPlainSocket probe;
    ASSERT_TRUE(probe.Create(CPlainSocket::Stream, 0, "127.0.0.1"));
    const uint16_t port = LocalPort(probe);
    probe.Close();

    CPlainSocket s;
    ASSERT_TRUE(s.Create(CPlainSocket::Stream, 0));
    EXPECT_FALSE(s.Connect(Loopback(port)));
    EXPECT_EQ(errno, ECONNREFUSED);
    CPlainSocket bounded;
    ASSERT_TRUE(bounded.Create(CPlainSocket::Stream, 0));
    // Connecting with a time limit has to report a refusal through errno just as the plain call
    // does.
    EXPECT_FALSE(bounded.Connect(Loopback(port), 2000));
    EXPECT_EQ(errno, ECONNREFUSED);
}
