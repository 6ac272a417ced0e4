// The SOCKS5 relay against a scripted proxy (tests/peers/socks5_peer.py).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <memory>

#include "SocketTestSupport.h"
#include "support/PeerProcess.h"

using namespace sockettest;

namespace {

// Fixture for a relay with three ends: Send hands a datagram to the socket under test, which
// passes it through the scripted proxy to the echo peer, and the answer ends up in received. SetUp
// turns the relay on but gives no proxy address; that comes from StartProxy or from the test
// itself. The proxy reports what it sees as text lines, which are used up as they are read.
class Socks5Test : public SocketTest {
protected:
    void SetUp() override {
        SocketTest::SetUp();
        ASSERT_NE(echo.Port(), 0);
        SetDword("Socks5Enable", 1);
    }

    // Starts the proxy and points the settings at it.
    testsupport::PythonPeer& StartProxy(const std::vector<std::string>& args) {
        // The new peer is constructed before the assignment destroys the previous one, so a
        // reference returned by an earlier call is dead afterwards.
        proxy = std::make_unique<testsupport::PythonPeer>("socks5_peer.py", args);
        EXPECT_NE(proxy->Port(), 0);
        SetString("Socks5Addr", "127.0.0.1:" + std::to_string(proxy->Port()));
        return *proxy;
    }
    void SetAuth(bool on, const std::string& user = {}, const std::string& password = {}) {
        SetDword("Socks5EnableAuth", on);
        SetString("Socks5Username", user);
        CRegistrySettings::WriteProtectedString("Settings", "Socks5Password", password);
    }
    // The proxy's event lines up to the first one that starts with prefix
    // (that one included); empty when it did not come in time.
    std::vector<std::string> ProxyLinesUntil(const std::string& prefix, int timeoutMs = 3000) {
        std::vector<std::string> lines;
        // An empty line stands for a time-out, which applies to each line and not to the whole
        // wait. Lines read here are gone: a later call starts behind the last one returned.
        for (std::string line; !(line = proxy->ReadLine(timeoutMs)).empty();) {
            lines.push_back(line);
            if (line.rfind(prefix, 0) == 0) return lines;
        }
        return {};
    }
    bool WaitForError(const std::string& text) {
        // Prefix and line break around the text make the match cover the whole message, not the
        // start of a longer one.
        return RunUntil([&] { return console.Contains("ERROR in Socks 5 Connection: " + text + "\n"); });
    }
    bool WaitForAssociation() { return RunUntil([&] { return socket.IsSocks5Associated(); }); }
    CEndpoint Echo() const { return Loopback(echo.Port()); }

    testsupport::PythonPeer echo{"echo_peer.py", {"udp"}};
    std::unique_ptr<testsupport::PythonPeer> proxy;
};

}  // namespace

TEST_F(Socks5Test, RelaysBothWaysWithoutAuthentication) {
    StartProxy({});
    Send("hello", Echo());
    ASSERT_TRUE(WaitForDatagrams(1));
    EXPECT_EQ(received[0].data, "hello");
    EXPECT_EQ(received[0].sender, Echo());  // the relay header is gone
    EXPECT_TRUE(console.Contains("Socks5 UDP Associate established\n"));
    EXPECT_EQ(ProxyLinesUntil("udp"),
              (std::vector<std::string>{"accept", "greeting 050100", "request 05030001000000000000",
                                        "udp 127.0.0.1:" + std::to_string(echo.Port()) + " " + testsupport::ToHex("hello")}));
    // Both counts include the 10-byte header.
    Tick();
    EXPECT_EQ(socket.GetTrafficRates().sent, 15u);
    EXPECT_EQ(socket.GetTrafficRates().received, 5u);
}

TEST_F(Socks5Test, LooksUpAProxyGivenByName) {
    StartProxy({});
    SetString("Socks5Addr", "localhost:" + std::to_string(proxy->Port()));
    Send("named", Echo());
    ASSERT_TRUE(WaitForDatagrams(1)) << console.Text();
    EXPECT_EQ(socket.GetSocks5().GetProxy(), Loopback(proxy->Port()));
}

TEST_F(Socks5Test, AuthenticatesWithUserNameAndPassword) {
    // The two escapes are one letter in UTF-8. The password is therefore 7 bytes long, which is
    // the 07 in front of it in the auth line below.
    StartProxy({"--user", "gamer", "--password", "s3cr\xc3\xa9t"});
    SetAuth(true, "gamer", "s3cr\xc3\xa9t");
    Send("x", Echo());
    ASSERT_TRUE(WaitForDatagrams(1));
    EXPECT_EQ(ProxyLinesUntil("request"),
              (std::vector<std::string>{"accept", "greeting 05020200",
                                        "auth 0105" + testsupport::ToHex("gamer") + "07" + testsupport::ToHex("s3cr\xc3\xa9t"),
                                        "request 05030001000000000000"}));
    EXPECT_FALSE(console.Contains("s3cr"));  // the password stays out of every line
}

TEST_F(Socks5Test, ReadsAPasswordStoredInTheClearByAnOlderVersion) {
    StartProxy({"--user", "gamer", "--password", "old"});
    SetAuth(true, "gamer");
    // Has to follow SetAuth, which writes Socks5Password as well and would replace the clear text
    // with a protected empty one.
    SetString("Socks5Password", "old");
    Send("x", Echo());
    ASSERT_TRUE(WaitForDatagrams(1));
}

TEST_F(Socks5Test, AcceptsNoAuthenticationWhileAuthenticationIsOn) {
    StartProxy({"--method", "0"});
    SetAuth(true, "gamer", "pw");
    Send("x", Echo());
    ASSERT_TRUE(WaitForDatagrams(1));
    // The greeting offers methods 2 and 0; the proxy picks 0, so no auth line may stand between
    // greeting and request.
    EXPECT_EQ(ProxyLinesUntil("request"),
              (std::vector<std::string>{"accept", "greeting 05020200", "request 05030001000000000000"}));
}

TEST_F(Socks5Test, CompletesRepliesThatArriveInPieces) {
    StartProxy({"--user", "u", "--password", "p", "--split", "1"});
    SetAuth(true, "u", "p");
    Send("x", Echo());
    ASSERT_TRUE(WaitForDatagrams(1));
    EXPECT_EQ(received[0].sender, Echo());
}

TEST_F(Socks5Test, EveryFailureHasItsText) {
    // One more than a length byte can hold.
    const std::string longName(256, 'n');
    const struct Case {
        std::vector<std::string> proxyArgs;
        bool auth;
        std::string user, password;
        std::string error;
        bool reachesProxy = true;
    } cases[] = {
        {{"--method-reply", "050000"}, false, "", "", "Receive failed"},
        {{"--method-reply", "0400"}, false, "", "", "Invalid socks version"},
        {{"--method", "255"}, false, "", "", "Auth needed"},
        {{"--method", "2"}, false, "", "", "Unknown auth method"},
        {{"--method", "1"}, true, "u", "p", "Unknown auth method"},
        {{"--auth-reply", "0200"}, true, "u", "p", "Invalid subnegotiation version"},
        {{"--auth-reply", "010000"}, true, "u", "p", "Receive failed"},
        {{"--user", "u", "--password", "right"}, true, "u", "wrong", "Invalid Username or Password"},
        {{"--reply", "", "--hang-up"}, false, "", "", "Receive failed"},
        {{"--reply", "05000001", "--hang-up"}, false, "", "", "Receive packet too short"},
        {{"--reply", "040000017f0000010438"}, false, "", "", "Invalid socks version"},
        {{"--reply", "05010001000000000000"}, false, "", "", "General SOCKS server failure"},
        {{"--reply", "05020001000000000000"}, false, "", "", "Connection not allowed by ruleset"},
        {{"--reply", "05050001000000000000"}, false, "", "", "Connection refused"},
        {{"--reply", "05070001000000000000"}, false, "", "", "SOCKS Server doesn't support UDP"},
        {{"--reply", "05040001000000000000"}, false, "", "", "SOCKS server returned error code 4"},
        {{"--reply", "05000003096c6f63616c686f73740438"}, false, "", "", "Invalid address type"},
        {{"--reply", "050000017f000001043800"}, false, "", "", "Invalid receive packet length"},
        {{"--reply", "050000017f00", "--hang-up"}, false, "", "", "Invalid receive packet length"},
        // Refused before anything is sent: one length byte each.
        {{}, true, longName, "p", "Socks5 user name longer than 255 bytes", false},
        {{}, true, "u", std::string(256, 'p'), "Socks5 password longer than 255 bytes", false},
        {{}, true, "", "p", "Socks5 user name missing", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        StartProxy(c.proxyArgs);
        SetAuth(c.auth, c.user, c.password);
        // Each row but the first follows a failure; without the reset its Send would fall into the
        // five-second pause and be dropped.
        socket.ResetSocks5();
        received.clear();
        Send("x", Echo());
        EXPECT_TRUE(WaitForError(c.error)) << console.Text();
        EXPECT_EQ(socket.GetSocks5().GetErrorText(), c.error);
        EXPECT_FALSE(socket.IsSocks5Associated());
        EXPECT_FALSE(socket.GetSocks5().IsNegotiating());
        // Where the proxy was reached, its "closed" line shows that the failed connection did not
        // stay open. Otherwise 200 ms without even an "accept" show that nothing was connected.
        if (c.reachesProxy)
            EXPECT_FALSE(ProxyLinesUntil("closed").empty());  // the connection ended
        else
            EXPECT_EQ(proxy->ReadLine(200), "");
        // Time for an echo to arrive if the datagram had gone out directly after all: a failed
        // relay must drop it, not bypass the proxy.
        RunFor(20);
        EXPECT_TRUE(received.empty());
        // "Receive failed" is expected in three rows; text left over from one would satisfy a
        // later one without a new error.
        console.Clear();
    }
}

TEST_F(Socks5Test, ConnectFailuresAndTimeOut) {
    // Nothing listens on the proxy's port; without a port 1080 is used.
    SetString("Socks5Addr", "127.0.0.1:1");
    Send("x", Echo());
    EXPECT_TRUE(WaitForError("Connection refused"));
    SetString("Socks5Addr", "127.0.0.1");
    socket.ResetSocks5();
    Send("x", Echo());
    // Something may be listening on 1080 on this machine, so only the end of the negotiation is
    // awaited, not a particular error.
    EXPECT_TRUE(RunUntil([&] { return !socket.GetSocks5().IsNegotiating(); }));
    EXPECT_EQ(socket.GetSocks5().GetProxy(), Loopback(1080));
    for (const char* bad : {"", "127.0.0.1:0", "127.0.0.1:port", "0.0.0.0:1080", "proxy:99999"}) {
        SetString("Socks5Addr", bad);
        socket.ResetSocks5();
        Send("x", Echo());
        EXPECT_TRUE(console.Contains("ERROR in Socks 5 Connection: Invalid proxy address (" + std::string(bad) + ")\n"))
            << bad;
    }

    // A proxy that never answers runs into the time-out.
    StartProxy({"--silent"});
    socket.SetSocks5TimeoutMs(300);
    socket.ResetSocks5();
    Send("x", Echo());
    EXPECT_TRUE(WaitForError("Receive failed"));
}

TEST_F(Socks5Test, ASendOnABrokenConnectionFails) {
    StartProxy({"--reset-after-method"});
    Send("x", Echo());
    // Once the greeting is out, stop the loop until the proxy has answered
    // and reset the connection: the answer is read, the request cannot go.
    ASSERT_TRUE(RunUntil([&] { return proxy->ReadLine(5).rfind("greeting", 0) == 0; }));
    ASSERT_EQ(proxy->ReadLine(), "reset");
    EXPECT_TRUE(WaitForError("Send failed")) << console.Text();
}

TEST_F(Socks5Test, NoSocketForTheControlConnection) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers probe memory through a pipe; with every descriptor taken
    // that probe fails and the vptr check reports objects that are sound.
    GTEST_SKIP() << "needs free descriptors under the sanitizers";
#endif
    StartProxy({});
    // A child process, so that the low limit and the used-up descriptors end with it. Code 2 means
    // the limit could not be set, 1 that the message did not come.
    const int code = testsupport::RunInChild([&] {
        const rlimit limit{64, 64};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
        // Takes every descriptor below the limit of 64, until open fails; the next socket call
        // then has none left.
        while (open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0) {
        }
        Send("x", Echo());
        return console.Contains("ERROR in Socks 5 Connection: Could not create socket\n") ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
}

TEST_F(Socks5Test, TheControlConnectionRefusesASecondSetUp) {
    StartProxy({});
    const std::string at = "127.0.0.1:" + std::to_string(proxy->Port());
    CSocks5ControlSocket control(loop);
    int calls = 0;
    bool associated = false;
    ASSERT_TRUE(control.Connect(at, false, "", "", [&](bool ok) {
        ++calls;
        associated = ok;
    }));
    EXPECT_EQ(calls, 0);  // never from inside Connect
    // Refused while the first negotiation is still running, and again below once it is associated.
    // Neither refusal disturbs the first set-up: its callback still comes once, with true.
    EXPECT_FALSE(control.Connect(at, false, "", "", nullptr));
    EXPECT_EQ(control.GetErrorText(), "Already Connected");
    ASSERT_TRUE(RunUntil([&] { return calls > 0; }));
    EXPECT_TRUE(associated);
    EXPECT_FALSE(control.Connect(at, false, "", "", nullptr));
    EXPECT_EQ(control.GetErrorText(), "Already Connected");
    control.Close();
    EXPECT_FALSE(control.IsAssociated());
    EXPECT_TRUE(console.Contains("Socks5 UDP Associate closed\n"));
    EXPECT_EQ(calls, 1);
}

TEST_F(Socks5Test, AFailedSetUpWaitsFiveSecondsUnlessReset) {
    StartProxy({"--method", "255"});
    Send("x", Echo());
    ASSERT_TRUE(WaitForError("Auth needed"));
    // Reads the first connection's events to their end, so that a line seen later belongs to a new
    // connection.
    EXPECT_FALSE(ProxyLinesUntil("closed").empty());
    console.Clear();

    // The pause is measured on the test's clock, in milliseconds: at 4999 the datagram is still
    // dropped, and the 1 added below makes the 5000 at which a new attempt starts.
    clock.Advance(4999);
    Send("x", Echo());  // dropped without a message
    RunFor(100);
    EXPECT_EQ(console.Text(), "");
    EXPECT_EQ(proxy->ReadLine(100), "");

    clock.Advance(1);
    Send("x", Echo());
    ASSERT_TRUE(WaitForError("Auth needed"));
    EXPECT_FALSE(ProxyLinesUntil("closed").empty());

    console.Clear();
    // The second failure began a new pause; the clock stands still here, so only the reset can let
    // the next attempt through.
    socket.ResetSocks5();
    Send("x", Echo());
    ASSERT_TRUE(WaitForError("Auth needed"));
    EXPECT_FALSE(ProxyLinesUntil("closed").empty());
}

TEST_F(Socks5Test, OneNegotiationAtATimeWithABoundedQueue) {
    StartProxy({"--delay-ms", "300"});
    // The proxy delays its answers, so these datagrams pile up while the first negotiation is
    // pending. The queue holds kMaxQueued; the 8 beyond that are dropped.
    for (size_t i = 0; i < CQVOXSocket::kMaxQueued + 8; ++i) {
        Send("d" + std::to_string(i), Echo());
        if (i == 1) {
            Tick();  // neither a tick nor more datagrams start a second one
            loop.RunOnce(5);
        }
    }
    ASSERT_TRUE(WaitForDatagrams(CQVOXSocket::kMaxQueued));
    RunFor(100);
    ASSERT_EQ(received.size(), CQVOXSocket::kMaxQueued);
    // The order shows that the oldest are kept and the latecomers dropped.
    for (size_t i = 0; i < received.size(); ++i) EXPECT_EQ(received[i].data, "d" + std::to_string(i));
    const auto lines = ProxyLinesUntil("udp");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "accept"), 1);
    EXPECT_EQ(proxy->ReadLine(200).rfind("udp", 0), 0u);  // no second "accept" later on
}

TEST_F(Socks5Test, ARelayOfAllZeroesIsTheProxyItself) {
    StartProxy({"--relay-zero"});
    Send("x", Echo());
    ASSERT_TRUE(WaitForDatagrams(1));
    EXPECT_EQ(received[0].sender, Echo());
    EXPECT_EQ(socket.GetSocks5().GetRelay().ip, htonl(INADDR_LOOPBACK));
}

TEST_F(Socks5Test, TheProxyClosingEndsTheAssociationAndTheNextDatagramSetsItUpAnew) {
    StartProxy({"--close-after", "1"});
    Send("one", Echo());
    ASSERT_TRUE(WaitForDatagrams(1));
    ASSERT_TRUE(RunUntil([&] { return console.Contains("Socks5 UDP Associate closed\n"); }));
    EXPECT_FALSE(socket.IsSocks5Associated());
    // The test's clock has not moved: an association that the proxy ends is no failed set-up and
    // brings no five-second pause.
    Send("two", Echo());
    ASSERT_TRUE(WaitForDatagrams(2));
    EXPECT_EQ(received[1].data, "two");
    const auto lines = ProxyLinesUntil("udp 127.0.0.1:" + std::to_string(echo.Port()) + " " + testsupport::ToHex("two"));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "accept"), 2);
}

TEST_F(Socks5Test, RelayedAnswersWithoutAnIPv4HeaderAreDropped) {
    // Address type 3 (a domain name) ahead of the real answer.
    StartProxy({"--inject", "00000003096c6f63616c686f737404386869"});
    Send("x", Echo());
    ASSERT_TRUE(WaitForDatagrams(1));
    RunFor(50);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].data, "x");
    EXPECT_EQ(received[0].sender, Echo());

    // Too short for a header at all.
    const CEndpoint relay = socket.GetSocks5().GetRelay();
    // Nine bytes, one less than the 10 of an IPv4 relay header.
    const uint8_t shortDatagram[] = {0, 0, 0, 1, 127, 0, 0, 1, 4};
    // Given the relay's address as sender, so that it is taken for a relayed datagram.
    socket.Deliver(shortDatagram, sizeof shortDatagram, relay);
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(Socks5Test, SwitchingTheRelayOffEndsItAndSendsDirectly) {
    StartProxy({});
    Send("x", Echo());
    ASSERT_TRUE(WaitForDatagrams(1));
    SetDword("Socks5Enable", 0);
    // The socket notices the changed setting at this Send: the association is closed by the time
    // the call returns, and the datagram goes straight to the peer.
    Send("direct", Echo());
    EXPECT_TRUE(console.Contains("Socks5 UDP Associate closed\n"));
    ASSERT_TRUE(WaitForDatagrams(2));
    EXPECT_EQ(received[1].sender, Echo());
    const auto lines = ProxyLinesUntil("closed");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("udp", 0) == 0; }),
              1);
}

TEST_F(Socks5Test, MultiPortRelayedDatagramsShareTheRelaysSocket) {
    SetDword("MultiPort", 1);
    testsupport::PythonPeer echo2{"echo_peer.py", {"udp"}};
    StartProxy({});
    Send("a", Echo());
    ASSERT_TRUE(WaitForDatagrams(1));
    Send("b", Loopback(echo2.Port()));
    ASSERT_TRUE(WaitForDatagrams(2));
    EXPECT_EQ(received[1].sender, Loopback(echo2.Port()));
    // Sockets are kept per destination address, and for both peers that is the relay, so one is
    // enough.
    EXPECT_EQ(socket.GetMultiPortSocketCount(), 1u);
    EXPECT_NE(socket.GetMultiPortLocalPort(socket.GetSocks5().GetRelay()), 0);
}
