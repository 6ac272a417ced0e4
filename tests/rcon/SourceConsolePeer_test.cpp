// The Source console against the fake console of tests/peers on 127.0.0.1:
// a status longer than one packet read into every player, answers cut and
// merged at random, a refused password, and commands waiting for a slow login.
#include <gtest/gtest.h>


#include "SourceConsoleTestSupport.h"
#include "support/PeerProcess.h"

using namespace sourcetest;

namespace {

// Enough players to push the status text past the 4096 bytes checked below.
constexpr int kPlayers = 80;

void AddPlayers(Server& server) {
    for (int i = 0; i < kPlayers; ++i) {
        CPlayerInfo p;
        char name[16];
        // Two digits keep the number at position 7 of the name, where the test reads it back;
        // "Player 79" with its terminator takes 10 of the 16 bytes.
        snprintf(name, sizeof name, "Player %02d", i);
        p.name = name;
        server.entry.State().players.Add(p);
    }
}

}  // namespace

TEST(SourceConsolePeer, LongStatusReachesTheReaderWhole) {
    for (const char* seed : {"", "7", "1234"}) {
        std::vector<std::string> args = {"secret", std::to_string(kPlayers), "0"};
        // The empty seed adds no argument, so the first round runs the peer with its default
        // behaviour.
        if (*seed) args.push_back(seed);
        testsupport::PythonPeer peer("source_rcon_peer.py", args);
        ASSERT_NE(peer.Port(), 0);
        Server server(uint16_t(peer.Port()), "secret");
        AddPlayers(server);
        Flow flow(server);
        EXPECT_EQ(flow.Send("status"), RCON_PENDING);
        ASSERT_TRUE(PumpUntil(server, [&] {
            // The command was left waiting for the login, so the queue has to be worked between
            // the loop's rounds or it would never be sent.
            flow.flow.ProcessPending();
            return !server.host.texts.empty();
        })) << seed;
        // Gives a wrongly split reply the chance to deliver a second text before the count is
        // checked.
        server.Pump();
        EXPECT_EQ(peer.ReadLine(), "login ok");
        EXPECT_EQ(peer.ReadLine(), "cmd status");
        ASSERT_EQ(server.host.texts.size(), 1u) << seed;
        EXPECT_GT(server.host.texts[0].size(), 4096u);
        EXPECT_EQ(server.entry.State().Rcon().Lines().back().kind, RLK_STATUS);
        // The players were added by name alone, so a correct id can only come from the parsed
        // status: "Player 07" must have 107. A reply cut short would leave the later ones wrong.
        for (const CPlayerInfo& p : server.entry.State().players)
            EXPECT_EQ(p.userId, 100u + uint32_t(std::stoi(p.name.substr(7)))) << p.name;
    }
}

TEST(SourceConsolePeer, CommandsWaitForASlowLoginThenGoInOrder) {
    testsupport::PythonPeer peer("source_rcon_peer.py", {"secret", "0", "0.3"});
    ASSERT_NE(peer.Port(), 0);
    Server server(uint16_t(peer.Port()), "secret");
    Flow flow(server);
    for (const char* command : {"echo one", "echo two", "echo three"}) EXPECT_EQ(flow.Send(command), RCON_PENDING);
    EXPECT_EQ(flow.flow.GetRconQueueLength(server.entry.State().Address()), 3);
    ASSERT_TRUE(PumpUntil(server, [&] {
        // The manual clock moves only here. At 100 ms a call, the at most 501 calls of PumpUntil
        // add about 50 seconds, well short of the idle limit.
        server.clock.Advance(100);
        flow.flow.ProcessPending();
        return server.host.texts.size() == 3;
    }));
    EXPECT_EQ(peer.ReadLine(), "login ok");
    for (const char* command : {"cmd echo one", "cmd echo two", "cmd echo three"}) EXPECT_EQ(peer.ReadLine(), command);
    EXPECT_EQ(server.host.texts,
              (std::vector<std::string>{"echo: echo one\n", "echo: echo two\n", "echo: echo three\n"}));
    EXPECT_FALSE(flow.flow.HasQueue(server.entry.State().Address()));

    // Two idle minutes later the periodic step ends the connection.
    server.clock.Advance(CRconConnection::kIdleMs + 1000);
    flow.flow.ProcessPending();
    // The flow has connection tables of its own; server.tcp is not used on this path and its count
    // would prove nothing.
    EXPECT_EQ(flow.tcp.Count(), 0u);
    EXPECT_EQ(server.Lines().back(), "QVOX NOTE: Disconnected");
}

TEST(SourceConsolePeer, AClosedPortFailsTheCommand) {
    uint16_t port;
    {
        testsupport::PythonPeer gone("source_rcon_peer.py", {"secret"});
        // The port is noted while the peer runs. The end of the block then stops it, leaving a
        // number where nothing is expected to listen.
        port = uint16_t(gone.Port());
    }
    Server server(port, "secret");
    Flow flow(server);
    RconSendResult result = flow.Send("status");
    // The refusal may show up in Send itself or only in a later round of the loop, so both ways
    // are accepted. Once the flow has dropped its queue, the command counts as failed.
    for (int i = 0; i < 5 && result == RCON_PENDING; ++i) {
        server.Pump();
        server.clock.Advance(100);
        flow.flow.ProcessPending();
        result = flow.flow.HasQueue(server.entry.State().Address()) ? RCON_PENDING : RCON_FAILED;
    }
    EXPECT_EQ(result, RCON_FAILED);
    // Only the start is compared, as the text in the parentheses depends on the system's error.
    EXPECT_EQ(server.Lines().back().rfind("QVOX ERROR: Connection failed (", 0), 0u) << server.Lines().back();
    EXPECT_EQ(server.entry.State().Rcon().rconStatus, kRconStatusFailed);
}

TEST(SourceConsolePeer, WrongPasswordThenALoginAnew) {
    testsupport::PythonPeer peer("source_rcon_peer.py", {"secret"});
    ASSERT_NE(peer.Port(), 0);
    Server server(uint16_t(peer.Port()), "guess");
    EXPECT_EQ(server.Send("status"), RCON_PENDING);
    // The tables own the connection. The sweep below removes the closed one, so this pointer must
    // be fetched again after the next Send.
    CRconConnection* connection = server.Connection();
    ASSERT_TRUE(PumpUntil(server, [&] { return connection->GetPhase() == CRconConnection::Phase::Closed; }));
    EXPECT_EQ(peer.ReadLine(), "login bad");
    const auto lines = server.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Bad rcon_password.\n");
    EXPECT_EQ(lines.back(), "QVOX NOTE: Disconnected");

    // A closed connection stays in the tables until a sweep; without this step the new password
    // would not get a fresh login.
    server.tcp.SweepConnections(server.context.Now());
    server.entry.rconPassword = "secret";
    EXPECT_EQ(server.Send("status"), RCON_PENDING);
    connection = server.Connection();
    ASSERT_TRUE(PumpUntil(server, [&] { return connection->GetPhase() == CRconConnection::Phase::Ready; }));
    EXPECT_EQ(peer.ReadLine(), "login ok");
}
