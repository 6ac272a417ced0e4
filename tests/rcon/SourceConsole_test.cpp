// The Source TCP console against a listener of the test on 127.0.0.1: the
// bytes of the login and of commands, the joining of a reply's packets up to
// the end marker, reads split and merged, refused passwords, malformed sizes,
// the pseudo-commands, the idle sweep and the connection notes.
#include "rcon/console/SourceConsole.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "SourceConsoleTestSupport.h"
#include "rcon/console/SourcePacket.h"
#include "support/ConsoleCapture.h"

using namespace sourcetest;
using source_rcon::BuildPacket;

namespace {

constexpr int kText = 0, kAuth = 2;

int32_t I32(std::string_view bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(bytes[at + size_t(i)]);
    return int32_t(v);
}

// The test's end of the connection, speaking Source packets.
struct Peer : ListeningPeer {
    // One packet from the client: its id, type and body.
    struct Got {
        int32_t id = 0, type = 0;
        std::string body;
        std::string raw;
    };
    Got ReadPacket() {
        Got got;
        got.raw = Read(4);
        if (got.raw.size() < 4) return got;
        got.raw += Read(size_t(I32(got.raw, 0)));
        got.id = I32(got.raw, 4);
        got.type = I32(got.raw, 8);
        got.body = got.raw.substr(12, got.raw.size() - 14);
        return got;
    }
    // Answers the login as servers do: an empty text packet, then the result.
    void AcceptLogin(Server& server, bool refuse = false) {
        const Got login = ReadPacket();
        EXPECT_EQ(login.type, 3);
        const int32_t id = refuse ? -1 : login.id;
        Write(server, BuildPacket(id, kText, "") + BuildPacket(id, kAuth, ""));
    }
    // The command and its end marker; returns the command's and the marker's id.
    std::pair<int32_t, int32_t> ReadCommand(const std::string& body) {
        const Got command = ReadPacket();
        const Got marker = ReadPacket();
        EXPECT_EQ(command.type, 2);
        EXPECT_EQ(command.body, body);
        EXPECT_EQ(marker.type, 0);
        EXPECT_EQ(marker.body, "");
        EXPECT_NE(command.id, 0);
        EXPECT_NE(command.id, marker.id);
        return {command.id, marker.id};
    }
    // A reply as servers send it: its packets, the mirrored marker and the
    // short packet that follows.
    static std::string Reply(std::pair<int32_t, int32_t> ids, std::initializer_list<std::string_view> parts) {
        std::string out;
        for (std::string_view part : parts) out += BuildPacket(ids.first, kText, part);
        out += BuildPacket(ids.second, kText, "");
        out += std::string("\x0e\0\0\0", 4) + std::string(reinterpret_cast<const char*>(&ids.second), 4) +
               std::string("\0\0\0\0\0\0\0\x01\0\0", 10);
        return out;
    }

};

// A server logged in with password "ab".
struct Ready {
    Ready() : server(peer.port, "ab") {
        EXPECT_EQ(server.Send("status"), RCON_PENDING);
        EXPECT_TRUE(peer.Accept(server));
        peer.AcceptLogin(server);
        EXPECT_EQ(server.Connection()->GetPhase(), CRconConnection::Phase::Ready);
    }
    Peer peer;
    Server server;
};

bool Has(const std::vector<std::string>& lines, std::string_view text) {
    for (const auto& line : lines)
        if (line == text) return true;
    return false;
}

}  // namespace

TEST(SourceConsole, LoginAndCommandBytes) {
    Peer peer;
    Server server(peer.port, "ab");
    EXPECT_EQ(server.Send("status"), RCON_PENDING);  // connecting: the command waits in the queue
    ASSERT_TRUE(peer.Accept(server));
    const Peer::Got login = peer.ReadPacket();
    EXPECT_EQ(login.raw.size(), 16u);
    EXPECT_EQ(login.raw.substr(0, 4), std::string("\x0c\0\0\0", 4));
    EXPECT_EQ(login.raw.substr(8), std::string("\x03\0\0\0ab\0\0", 8));
    EXPECT_EQ(server.Send("status"), RCON_PENDING);  // still logging in
    EXPECT_EQ(server.entry.State().Rcon().rconStatus, kRconStatusConnecting);

    // The empty packet ahead of the result is no console line.
    peer.Write(server, BuildPacket(login.id, kText, "") + BuildPacket(login.id, kAuth, ""));
    EXPECT_EQ(server.Connection()->GetPhase(), CRconConnection::Phase::Ready);
    EXPECT_TRUE(server.host.texts.empty());

    EXPECT_EQ(server.Send("status"), RCON_SENT);
    const Peer::Got command = peer.ReadPacket();
    EXPECT_EQ(command.raw.substr(0, 4), std::string("\x10\0\0\0", 4));
    EXPECT_EQ(command.raw.substr(8), std::string("\x02\0\0\0status\0\0", 12));
    const Peer::Got marker = peer.ReadPacket();
    EXPECT_EQ(marker.raw.substr(0, 4), std::string("\x0a\0\0\0", 4));
    EXPECT_EQ(marker.raw.substr(8), std::string("\0\0\0\0\0\0", 6));
    EXPECT_EQ(server.Lines(), (std::vector<std::string>{"QVOX NOTE: Connecting to " +
                                                            server.entry.State().Address().Format() + " ...",
                                                        "status"}));
    EXPECT_TRUE(server.entry.State().Rcon().Lines()[0].kind == RLK_CONNECTION);
}

// Typed text is UTF-8 already and server text is kept as received.
TEST(SourceConsole, CommandFormsAndBytesKept) {
    Ready r;
    struct Case {
        const char* typed;
        const char* sent;
    } cases[] = {{"sv_\t", "cvarlist sv_"}, {"say \xc3\xa9", "say \xc3\xa9"}, {"say \xe9", "say \xe9"}};
    for (const Case& c : cases) {
        EXPECT_EQ(r.server.Send(c.typed), RCON_SENT);
        const auto ids = r.peer.ReadCommand(c.sent);
        EXPECT_EQ(r.server.Lines().back(), c.sent);
        r.peer.Write(r.server, Peer::Reply(ids, {"caf\xc3\xa9 \xe2\x82\xac\n"}));
        EXPECT_EQ(r.server.host.texts.back(), "caf\xc3\xa9 \xe2\x82\xac\n");
    }
    EXPECT_EQ(r.server.host.texts.size(), 3u);
}

// A long reply in several packets reaches the readers once, whole, whether
// the packets come merged into one read or cut at every byte.
TEST(SourceConsole, ReplyJoinedAcrossPacketsAndReads) {
    Ready r;
    const std::string a(4000, 'a'), b(4000, 'b'), c = "end\n";
    for (int split : {0, 1, 7, 4096}) {
        r.server.host.texts.clear();
        ASSERT_EQ(r.server.Send("status"), RCON_SENT);
        const std::string reply = Peer::Reply(r.peer.ReadCommand("status"), {a, b, c});
        if (split == 0) {
            r.peer.Write(r.server, reply);
        } else {
            for (size_t at = 0; at < reply.size(); at += size_t(split))
                r.peer.Write(r.server, std::string_view(reply).substr(at, size_t(split)));
        }
        ASSERT_EQ(r.server.host.texts.size(), 1u) << split;
        EXPECT_EQ(r.server.host.texts[0], a + b + c);
        auto* source = static_cast<CSourceRconConnection*>(r.server.Connection());
        EXPECT_EQ(source->BufferedBytes(), 0u);
        EXPECT_EQ(source->OpenReplies(), 0u);
    }
    // Two commands in flight: each reply to its own.
    ASSERT_EQ(r.server.Send("echo 1"), RCON_SENT);
    ASSERT_EQ(r.server.Send("echo 2"), RCON_SENT);
    const auto one = r.peer.ReadCommand("echo 1");
    const auto two = r.peer.ReadCommand("echo 2");
    r.server.host.texts.clear();
    r.peer.Write(r.server, Peer::Reply(one, {"1\n"}) + Peer::Reply(two, {"2\n"}));
    EXPECT_EQ(r.server.host.texts, (std::vector<std::string>{"1\n", "2\n"}));
}

TEST(SourceConsole, UnknownTypesAndMalformedPacketsAreDumped) {
    Ready r;
    std::string badTexts = BuildPacket(0, kText, "x");
    badTexts[12] = '\0';  // the first text ends early: the texts no longer fill the packet
    r.peer.Write(r.server, BuildPacket(0, 5, "odd") + badTexts + BuildPacket(0, kText, "free text\n"));
    ASSERT_EQ(r.server.host.texts.size(), 3u);
    EXPECT_EQ(r.server.host.texts[0].rfind("0000:", 0), 0u) << r.server.host.texts[0];
    EXPECT_NE(r.server.host.texts[0].find("05 00 00 00"), std::string::npos);
    EXPECT_EQ(r.server.host.texts[1].rfind("0000:", 0), 0u);
    EXPECT_EQ(r.server.host.texts[2], "free text\n");
    EXPECT_EQ(r.server.Connection()->GetPhase(), CRconConnection::Phase::Ready);
}

// A size outside 10..64 KiB ends the connection with a dump of what was
// buffered and a note; nothing stays buffered.
TEST(SourceConsole, BadSizesCloseWithoutGrowth) {
    for (int32_t size : {-1, 0, 9, 65537, INT32_MAX}) {
        Ready r;
        std::string bytes(4, '\0');
        std::memcpy(bytes.data(), &size, 4);
        bytes += std::string(20, 'z');
        r.peer.Write(r.server, BuildPacket(0, kText, "before\n") + bytes);
        auto* source = static_cast<CSourceRconConnection*>(r.server.Connection());
        EXPECT_EQ(source->GetPhase(), CRconConnection::Phase::Closed) << size;
        EXPECT_EQ(source->BufferedBytes(), 0u);
        ASSERT_EQ(r.server.host.texts.size(), 2u);
        EXPECT_EQ(r.server.host.texts[0], "before\n");
        EXPECT_NE(r.server.host.texts[1].find("7A 7A"), std::string::npos);
        const auto lines = r.server.Lines();
        EXPECT_TRUE(Has(lines, "QVOX ERROR: Invalid protocol (" + std::to_string(size) + ")")) << size;
        EXPECT_EQ(lines.back(), "QVOX NOTE: Disconnected");
        EXPECT_EQ(r.server.Send("status"), RCON_FAILED);
    }
}

TEST(SourceConsole, RefusedPasswordThenNewLogin) {
    Peer peer;
    Server server(peer.port, "wrong");
    EXPECT_EQ(server.Send("status"), RCON_PENDING);
    ASSERT_TRUE(peer.Accept(server));
    peer.AcceptLogin(server, true);
    EXPECT_EQ(server.Connection()->GetPhase(), CRconConnection::Phase::Closed);
    const auto lines = server.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Bad rcon_password.\n");
    EXPECT_EQ(lines.back(), "QVOX NOTE: Disconnected");
    EXPECT_EQ(server.entry.State().Rcon().rconStatus, kRconStatusBadPassword);

    EXPECT_EQ(server.Send("status"), RCON_FAILED);  // until the sweep removes it
    server.tcp.SweepConnections(server.context.Now());
    EXPECT_EQ(server.tcp.Count(), 0u);
    server.entry.rconPassword = "ab";
    EXPECT_EQ(server.Send("status"), RCON_PENDING);
    ASSERT_TRUE(peer.Accept(server));
    EXPECT_EQ(peer.ReadPacket().body, "ab");
}

TEST(SourceConsole, PseudoCommands) {
    Ready r;
    EXPECT_EQ(r.server.Send("/connect"), RCON_SENT);
    EXPECT_EQ(r.server.Lines().back(), "/connect");
    EXPECT_EQ(r.server.Connection()->GetPhase(), CRconConnection::Phase::Ready);
    EXPECT_EQ(r.server.Send("/disconnect"), RCON_SENT);
    const auto lines = r.server.Lines();
    EXPECT_EQ(lines[lines.size() - 2], "/disconnect");
    EXPECT_EQ(lines.back(), "QVOX NOTE: Disconnected");
    EXPECT_EQ(r.server.Connection()->GetPhase(), CRconConnection::Phase::Closed);
    EXPECT_EQ(r.peer.Read(1), "");  // nothing was sent, and the socket closed
}

// Idle connections go after two minutes with a note; a reply whose server
// fell silent or closed is handed on as far as it came.
TEST(SourceConsole, SweepAndHeldReplies) {
    Ready r;
    ASSERT_EQ(r.server.Send("status"), RCON_SENT);
    const auto ids = r.peer.ReadCommand("status");
    r.peer.Write(r.server, BuildPacket(ids.first, kText, "part one\n"));
    r.server.clock.Advance(1900);
    r.server.tcp.SweepConnections(r.server.context.Now());
    EXPECT_TRUE(r.server.host.texts.empty());
    r.server.clock.Advance(200);
    r.server.tcp.SweepConnections(r.server.context.Now());
    EXPECT_EQ(r.server.host.texts, std::vector<std::string>{"part one\n"});

    // A reply queued behind a long one waits while the server keeps sending.
    r.server.host.texts.clear();
    ASSERT_EQ(r.server.Send("maps *"), RCON_SENT);
    ASSERT_EQ(r.server.Send("echo"), RCON_SENT);
    const auto maps = r.peer.ReadCommand("maps *");
    r.peer.ReadCommand("echo");
    for (int i = 0; i < 3; ++i) {
        r.server.clock.Advance(1500);
        r.peer.Write(r.server, BuildPacket(maps.first, kText, "map\n"));
        r.server.tcp.SweepConnections(r.server.context.Now());
    }
    EXPECT_TRUE(r.server.host.texts.empty());
    r.server.clock.Advance(2000);
    r.server.tcp.SweepConnections(r.server.context.Now());
    EXPECT_EQ(r.server.host.texts, std::vector<std::string>{"map\nmap\nmap\n"});

    r.server.clock.Advance(CRconConnection::kIdleMs - 2100);
    r.server.tcp.SweepConnections(r.server.context.Now());
    EXPECT_EQ(r.server.tcp.Count(), 1u);
    r.server.clock.Advance(1000);
    r.server.tcp.SweepConnections(r.server.context.Now());
    EXPECT_EQ(r.server.tcp.Count(), 0u);
    EXPECT_EQ(r.server.Lines().back(), "QVOX NOTE: Disconnected");
}

TEST(SourceConsole, ServerClosingHandsOnTheOpenReply) {
    Ready r;
    ASSERT_EQ(r.server.Send("status"), RCON_SENT);
    const auto ids = r.peer.ReadCommand("status");
    r.peer.Write(r.server, BuildPacket(ids.first, kText, "half"));
    close(r.peer.fd);
    r.peer.fd = -1;
    r.server.Pump();
    EXPECT_EQ(r.server.host.texts, std::vector<std::string>{"half"});
    EXPECT_EQ(r.server.Lines().back(), "QVOX NOTE: Disconnected");
    EXPECT_EQ(r.server.Send("status"), RCON_FAILED);  // no SIGPIPE, no hang
}

TEST(SourceConsole, ClosedPortFails) {
    uint16_t port;
    {
        Peer gone;  // a port that was just free
        port = gone.port;
    }
    Server server(port);
    RconSendResult result = server.Send("status");
    server.Pump();
    if (result == RCON_PENDING) result = server.Send("status");
    EXPECT_EQ(result, RCON_FAILED);
    const auto lines = server.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("QVOX ERROR: Connection failed (", 0), 0u) << lines.back();
    EXPECT_EQ(server.entry.State().Rcon().rconStatus, kRconStatusFailed);
}

// The trace shows what the server sent; the password reaches no trace, line
// or dump, even when the server sends junk.
TEST(SourceConsole, TraceShowsReceivedPacketsButNeverThePassword) {
    testsupport::ConsoleCapture trace;
    Peer peer;
    Server server(peer.port, "hunter2");
    EXPECT_EQ(server.Send("status"), RCON_PENDING);
    ASSERT_TRUE(peer.Accept(server));
    peer.AcceptLogin(server);
    ASSERT_EQ(server.Send("echo hi"), RCON_SENT);
    const auto ids = peer.ReadCommand("echo hi");
    peer.Write(server, Peer::Reply(ids, {"hi\n"}) + BuildPacket(0, 7, "junk"));
    std::string size(4, '\0');
    size[0] = 9;
    peer.Write(server, size + "zzzz");
    EXPECT_TRUE(trace.Contains("HL2 Rcon: <= 13 " + std::to_string(ids.first) + " 0 'hi\\x0A' ''\n")) << trace.Text();
    EXPECT_EQ(trace.Text().find("hunter2"), std::string::npos);
    for (const auto& line : server.Lines()) EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    for (const auto& text : server.host.texts) EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
}
