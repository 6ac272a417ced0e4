// The Battlefield consoles against a listener of the test on 127.0.0.1: the
// bytes of the obscured and the digest login, of commands and of completion,
// the login failures, messages and replies cut and merged over reads, the
// size caps and the refused long command.
#include "rcon/console/BFConsole.h"

#include <sys/socket.h>

#include "SourceConsoleTestSupport.h"
#include "support/ConsoleCapture.h"

using namespace sourcetest;

namespace {

using Strings = std::vector<std::string>;

std::string Message(std::initializer_list<std::string_view> strings) {
    std::string out;
    bf_rcon::AppendMessage(out, strings);
    return out;
}

std::string U32(uint32_t v) {
    return std::string{char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
}

const std::string kKey = "\x11\x22\x33\x44\x55\x66\x77\x08\x09\x7f";

bool Has(const Strings& lines, std::string_view text) {
    for (const auto& line : lines)
        if (line == text) return true;
    return false;
}

// What the client sent that is there now (nothing: empty).
std::string Pending(ListeningPeer& peer) {
    std::string got(4096, '\0');
    const ssize_t n = recv(peer.fd, got.data(), got.size(), MSG_DONTWAIT);
    got.resize(n > 0 ? size_t(n) : 0);
    return got;
}

struct BF {
    explicit BF(const std::string& password = "p", const std::string& user = "uv")
        : server(peer.port, password, RconProtocol::BF) {
        server.entry.rconUser = user;
    }
    CRconConnectionBF& Connection() { return *static_cast<CRconConnectionBF*>(server.Connection()); }
    // Connected, greeted with kKey; returns the login bytes.
    std::string Greet() {
        EXPECT_EQ(server.Send("game.listPlayers"), RCON_PENDING);
        EXPECT_TRUE(peer.Accept(server));
        peer.Write(server, kKey);
        return peer.Read(4 + server.entry.rconUser.size() + 1 + 4 + server.entry.rconPassword.size() + 1);
    }
    void Login() {
        Greet();
        peer.Write(server, "\x01");
        EXPECT_EQ(server.Connection()->GetPhase(), CRconConnection::Phase::Ready);
    }
    ListeningPeer peer;
    Server server;
};

struct BF2 {
    explicit BF2(const std::string& password = "c") : server(peer.port, password, RconProtocol::BF2) {}
    // Connected, greeted with seed "ab"; returns the login line.
    std::string Greet() {
        EXPECT_EQ(server.Send("game.listPlayers"), RCON_PENDING);
        EXPECT_TRUE(peer.Accept(server));
        peer.Write(server, "### Battlefield 2 ModManager Rcon v8.5.\r\n### Digest seed: ab\n\n");
        return peer.Read(1 + 6 + 32 + 1);
    }
    void Login() {
        Greet();
        peer.Write(server, std::string(bf2_rcon::kLoginOk) + "\x04");
        EXPECT_EQ(server.Connection()->GetPhase(), CRconConnection::Phase::Ready);
    }
    ListeningPeer peer;
    Server server;
};

}  // namespace

TEST(BFConsole, ObscuredLoginAndCommandBytes) {
    testsupport::ConsoleCapture trace;
    BF bf;
    // Two user characters and one password character, each xor-ed from the key's start.
    EXPECT_EQ(bf.Greet(), std::string("\x03\0\0\0", 4) + char('u' ^ 0x11) + char('v' ^ 0x22) + '\0' +
                              std::string("\x02\0\0\0", 4) + char('p' ^ 0x11) + '\0');
    EXPECT_EQ(bf.Connection().GetStep(), CRconConnectionBF::Step::LoginResult);
    EXPECT_EQ(bf.server.Send("status"), RCON_PENDING);
    bf.peer.Write(bf.server, "\x01");
    EXPECT_EQ(bf.server.entry.State().Rcon().rconStatus, kRconStatusOk);
    EXPECT_EQ(bf.server.Lines(),
              (Strings{"QVOX NOTE: Connecting to 127.0.0.1:" + std::to_string(bf.peer.port) + " ...",
                       "QVOX NOTE: Connected"}));

    ASSERT_EQ(bf.server.Send("status"), RCON_SENT);
    EXPECT_EQ(bf.peer.Read(37), std::string("\x02\0\0\0\x11\0\0\0", 8) + std::string("ConsoleMessage 0\0", 17) +
                                    std::string("\x08\0\0\0status\r\0", 12));
    EXPECT_EQ(bf.server.entry.State().Rcon().Lines().back().kind, RLK_REPLY);
    EXPECT_EQ(bf.server.Send("game.listMaps"), RCON_PENDING);  // one command at a time
    bf.peer.Write(bf.server, Message({"line one", "line two"}));
    EXPECT_EQ(bf.server.host.texts, Strings{"line one\nline two"});
    EXPECT_EQ(bf.server.Send("game.listMaps"), RCON_SENT);
    EXPECT_EQ(bf.peer.Read(44).substr(29), std::string("game.listMaps\r\0", 15));
    // The key and the password never reach the trace.
    EXPECT_EQ(trace.Text().find(kKey.substr(0, 4)), std::string::npos);
    EXPECT_EQ(trace.Text().find("11 22 33"), std::string::npos);
}

TEST(BFConsole, LoginFailures) {
    struct Case {
        std::vector<std::string> reads;  // after the key
        bool key;
        const char* note;
        int32_t status;
    } cases[] = {
        {{"\x11\x22\x33\x44"}, false, "QVOX ERROR: Invalid protocol (0)", kRconStatusFailed},  // 4 + 6 bytes
        {{std::string(11, 'k')}, false, "QVOX ERROR: Invalid protocol (0)", kRconStatusFailed},
        {{"\x01\x01"}, true, "QVOX ERROR: Invalid protocol (1)", kRconStatusFailed},
        {{std::string(1, '\0')}, true, "QVOX ERROR: Invalid user name or password", kRconStatusBadPassword},
        {{"\x02"}, true, "QVOX ERROR: Invalid protocol (2)", kRconStatusFailed},
    };
    for (const Case& c : cases) {
        BF bf;
        ASSERT_EQ(bf.server.Send("game.listPlayers"), RCON_PENDING);
        ASSERT_TRUE(bf.peer.Accept(bf.server));
        if (c.key) bf.peer.Write(bf.server, kKey);
        for (const std::string& read : c.reads) bf.peer.Write(bf.server, read);
        const Strings lines = bf.server.Lines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], c.note);
        EXPECT_EQ(lines.back(), "QVOX NOTE: Disconnected");
        EXPECT_EQ(bf.server.entry.State().Rcon().rconStatus, c.status) << c.note;
        EXPECT_EQ(bf.server.Send("game.listPlayers"), RCON_FAILED);
    }
}

// «ma» and a tab while the server's input line is «xy»: two backspaces and
// three keys in one send, their echoes swallowed, the completed line shown.
TEST(BFConsole, CompletionByKeystrokes) {
    BF bf;
    bf.Login();
    ASSERT_EQ(bf.server.Send("ma\t"), RCON_SENT);
    EXPECT_EQ(bf.peer.Read(27), Message({"ConsoleRun 0", "\x08"}));
    bf.peer.Write(bf.server, Message({"xy"}));
    EXPECT_EQ(bf.peer.Read(5 * 27), Message({"ConsoleRun 0", "\x08"}) + Message({"ConsoleRun 0", "\x08"}) +
                                        Message({"ConsoleRun 0", "m"}) + Message({"ConsoleRun 0", "a"}) +
                                        Message({"ConsoleRun 0", "\t"}));
    EXPECT_EQ(bf.Connection().ExpectedEchoes(), (std::deque<std::string>{"x", "", "m", "ma", "ma\t"}));
    const std::string echoes = Message({"x"}) + Message({""}) + Message({"m"}) + Message({"ma"});
    bf.peer.Write(bf.server, echoes.substr(0, 9));
    bf.peer.Write(bf.server, echoes.substr(9));
    EXPECT_TRUE(bf.server.host.texts.empty());
    EXPECT_EQ(bf.server.Send("status"), RCON_PENDING);
    bf.peer.Write(bf.server, Message({"map "}));
    EXPECT_EQ(bf.server.host.texts, Strings{"map "});
    EXPECT_EQ(bf.Connection().GetStep(), CRconConnectionBF::Step::Ready);

    // Every echo as expected: nothing shown, ready again.
    ASSERT_EQ(bf.server.Send("a\t"), RCON_SENT);
    bf.peer.Read(27);
    bf.peer.Write(bf.server, Message({""}));
    bf.peer.Read(2 * 27);
    bf.peer.Write(bf.server, Message({"a"}) + Message({"a\t"}));
    EXPECT_EQ(bf.server.host.texts.size(), 1u);
    EXPECT_EQ(bf.Connection().GetStep(), CRconConnectionBF::Step::Ready);
}

// Messages whole whatever the reads; counts and lengths from the server are
// capped before anything is taken from them.
TEST(BFConsole, MessagesOverReadsAndCaps) {
    {
        BF bf;
        bf.Login();
        ASSERT_EQ(bf.server.Send("a"), RCON_SENT);
        const std::string two = Message({"one"}) + Message({"two", std::string(5000, 'x')});
        for (char byte : two) bf.peer.Write(bf.server, std::string(1, byte));
        EXPECT_EQ(bf.server.host.texts, (Strings{"one", "two\n" + std::string(5000, 'x')}));
        EXPECT_EQ(bf.Connection().BufferedBytes(), 0u);
        // A string is text up to its first NUL; a message of no strings is an empty text.
        bf.peer.Write(bf.server, U32(1) + U32(5) + std::string("ab\0cd", 5) + U32(0));
        EXPECT_EQ(bf.server.host.texts.size(), 4u);
        EXPECT_EQ(bf.server.host.texts[2], "ab");
        EXPECT_EQ(bf.server.host.texts[3], "");
    }
    struct Case {
        std::string bytes;
        const char* note;
    } bad[] = {
        {U32(65) + U32(1), "QVOX ERROR: Invalid protocol (65)"},
        {U32(1) + U32(0xFFFFFFF0) + "zz", "QVOX ERROR: Invalid protocol (2147483647)"},
        {U32(2) + U32(60000) + std::string(60000, 'z') + U32(6000), "QVOX ERROR: Invalid protocol (6000)"},
    };
    for (const Case& c : bad) {
        BF bf;
        bf.Login();
        bf.peer.Write(bf.server, c.bytes);
        bf.server.Pump(10);
        EXPECT_EQ(bf.server.Connection()->GetPhase(), CRconConnection::Phase::Closed) << c.note;
        EXPECT_EQ(bf.Connection().BufferedBytes(), 0u);
        const Strings lines = bf.server.Lines();
        EXPECT_TRUE(Has(lines, c.note)) << c.note;
        EXPECT_EQ(lines.back(), "QVOX NOTE: Disconnected");
        ASSERT_FALSE(bf.server.host.texts.empty());
        EXPECT_NE(bf.server.host.texts.back().find(c.bytes.size() > 100 ? "7A 7A" : "00 00"), std::string::npos);
    }
}

// The send buffer holds 2048 bytes: what does not fit goes nowhere and says so.
TEST(BFConsole, CommandsBeyondTheSendBufferAreRefused) {
    BF bf;
    bf.Login();
    const std::string fits(2048 - 31, 'a');  // count, two lengths, the verb, the CR and two NULs
    ASSERT_EQ(bf.server.Send(fits), RCON_SENT);
    EXPECT_EQ(bf.peer.Read(2048).size(), 2048u);
    bf.peer.Write(bf.server, Message({"ok"}));

    EXPECT_EQ(bf.server.Send(fits + "a"), RCON_NOT_SENT);
    EXPECT_EQ(bf.server.Lines().back(), "QVOX ERROR: Command too long for this console (2049 bytes, at most 2048)");
    EXPECT_EQ(bf.server.Send(std::string(76, 'a') + "\t"), RCON_NOT_SENT);  // 77 keystrokes
    EXPECT_EQ(Pending(bf.peer), "");
    EXPECT_EQ(bf.Connection().GetStep(), CRconConnectionBF::Step::Ready);

    // The server's input line counts too: 70 backspaces and 6 keys do not fit.
    ASSERT_EQ(bf.server.Send("abcde\t"), RCON_SENT);
    bf.peer.Read(27);
    bf.peer.Write(bf.server, Message({std::string(70, 'x')}));
    EXPECT_EQ(bf.server.Lines().back(), "QVOX ERROR: Command too long for this console (2052 bytes, at most 2048)");
    EXPECT_EQ(Pending(bf.peer), "");
    EXPECT_EQ(bf.server.Send("status"), RCON_SENT);
}

TEST(BFConsole, PseudoCommandsAndSweep) {
    BF bf;
    bf.Login();
    EXPECT_EQ(bf.server.Send("/connect"), RCON_SENT);
    EXPECT_EQ(bf.Connection().GetStep(), CRconConnectionBF::Step::Ready);
    EXPECT_EQ(Pending(bf.peer), "");
    bf.server.clock.Advance(CRconConnection::kIdleMs + 1);
    bf.server.tcp.SweepConnections(bf.server.context.Now());
    EXPECT_EQ(bf.server.tcp.Count(), 0u);
    EXPECT_EQ(bf.server.Lines().back(), "QVOX NOTE: Disconnected");
}

TEST(BF2Console, DigestLoginCommandsAndReplies) {
    testsupport::ConsoleCapture trace;
    BF2 bf2("c");
    // The digest of the seed "ab" and the password "c" is the MD5 of "abc".
    EXPECT_EQ(bf2.Greet(), "\x02login 900150983cd24fb0d6963f7d28e17f72\n");
    EXPECT_EQ(bf2.server.Send("x"), RCON_PENDING);
    bf2.peer.Write(bf2.server, std::string(bf2_rcon::kLoginOk) + "\x04");
    EXPECT_EQ(bf2.server.Lines().back(), "QVOX NOTE: Connected");
    EXPECT_EQ(bf2.server.entry.State().Rcon().rconStatus, kRconStatusOk);
    EXPECT_TRUE(bf2.server.host.texts.empty());

    ASSERT_EQ(bf2.server.Send("test"), RCON_SENT);
    std::string lines;
    for (int c = 1; c <= 24; ++c) lines += "exec a" + std::string(1, char(c)) + "\n";
    EXPECT_EQ(bf2.peer.Read(lines.size()), lines);
    ASSERT_EQ(bf2.server.Send("game.listPlayers"), RCON_SENT);
    ASSERT_EQ(bf2.server.Send("game.listMaps"), RCON_SENT);  // no waiting for replies
    EXPECT_EQ(bf2.peer.Read(31), "game.listPlayers\ngame.listMaps\n");

    // Every complete reply of a read now, a cut one when its 04 arrives.
    bf2.peer.Write(bf2.server, "a\x04" "b\x04" "c");
    EXPECT_EQ(bf2.server.host.texts, (Strings{"a", "b"}));
    bf2.peer.Write(bf2.server, "%s%n\x04");
    EXPECT_EQ(bf2.server.host.texts, (Strings{"a", "b", "c%s%n"}));
    EXPECT_TRUE(trace.Contains("BF2 Rcon: '%s%n\\x04'\n")) << trace.Text();
    EXPECT_TRUE(trace.Contains("BF2 Rcon X: 'c%s%n'\n"));
    EXPECT_EQ(trace.Text().find("900150983cd24fb0"), std::string::npos);
}

TEST(BF2Console, LoginFailuresAndThePendingCap) {
    struct Case {
        std::string after;  // what the server sends after its greeting line
        bool seed;
        const char* note;
        int32_t status;
    } cases[] = {
        {"### Digest: ab\n\n", false, "QVOX ERROR: Invalid protocol (0)", kRconStatusFailed},
        {"Authentication failed.\n\x04", true, "QVOX ERROR: Invalid user name or password", kRconStatusBadPassword},
        {"Too many connections\n\x04", true, "Too many connections\n", kRconStatusFailed},
    };
    for (const Case& c : cases) {
        BF2 bf2;
        ASSERT_EQ(bf2.server.Send("x"), RCON_PENDING);
        ASSERT_TRUE(bf2.peer.Accept(bf2.server));
        bf2.peer.Write(bf2.server, c.seed ? "### Digest seed: ab\n\n" + c.after : c.after);
        const Strings lines = bf2.server.Lines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], c.note);
        EXPECT_EQ(lines.back(), "QVOX NOTE: Disconnected");
        EXPECT_EQ(bf2.server.entry.State().Rcon().rconStatus, c.status) << c.note;
    }
    // A server that never ends its reply fills no more than the cap.
    BF2 bf2;
    bf2.Login();
    const std::string chunk(16384, 'z');
    for (int i = 0; i < 5 && bf2.server.Connection()->GetPhase() != CRconConnection::Phase::Closed; ++i)
        bf2.peer.Write(bf2.server, chunk);
    bf2.server.Pump(10);
    auto& connection = *static_cast<CRconConnectionBF2*>(bf2.server.Connection());
    EXPECT_EQ(connection.GetPhase(), CRconConnection::Phase::Closed);
    EXPECT_EQ(connection.BufferedBytes(), 0u);
    EXPECT_EQ(bf2.server.Lines().back(), "QVOX NOTE: Disconnected");
    ASSERT_EQ(bf2.server.host.texts.size(), 1u);
    EXPECT_EQ(bf2.server.host.texts[0].rfind("0000: 7A 7A", 0), 0u);
}
