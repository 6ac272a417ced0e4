// The Source console against the fake console of tests/peers on 127.0.0.1:
// a status longer than one packet read into every player, answers cut and
// merged at random, a refused password, and commands waiting for a slow login.
#include <gtest/gtest.h>

#include <deque>

#include "SourceConsoleTestSupport.h"
#include "support/PeerProcess.h"

using namespace sourcetest;

namespace {

constexpr int kPlayers = 80;

// Commands wait in the order given until the connection takes them, as the
// server's queue does.
struct Queue {
    explicit Queue(Server& s) : server(s) {}
    void Add(const std::string& command) { waiting.push_back(command); }
    // Sends what the connection takes; false when one failed.
    bool Drain() {
        while (!waiting.empty()) {
            const RconSendResult result = server.Send(waiting.front());
            if (result == RCON_PENDING) return true;
            if (result != RCON_SENT) return false;
            waiting.pop_front();
        }
        return true;
    }
    Server& server;
    std::deque<std::string> waiting;
};

// Pumps the loop until done() or five seconds passed.
template <class Done>
bool PumpUntil(Server& server, Done done) {
    for (int i = 0; i < 500 && !done(); ++i) server.loop.RunOnce(10);
    return done();
}

void AddPlayers(Server& server) {
    for (int i = 0; i < kPlayers; ++i) {
        CPlayerInfo p;
        char name[16];
        snprintf(name, sizeof name, "Player %02d", i);
        p.name = name;
        server.entry.State().players.Add(p);
    }
}

}  // namespace

TEST(SourceConsolePeer, LongStatusReachesTheReaderWhole) {
    for (const char* seed : {"", "7", "1234"}) {
        std::vector<std::string> args = {"secret", std::to_string(kPlayers), "0"};
        if (*seed) args.push_back(seed);
        testsupport::PythonPeer peer("source_rcon_peer.py", args);
        ASSERT_NE(peer.Port(), 0);
        Server server(uint16_t(peer.Port()), "secret");
        AddPlayers(server);
        Queue queue(server);
        queue.Add("status");
        ASSERT_TRUE(queue.Drain());
        ASSERT_TRUE(PumpUntil(server, [&] { return queue.Drain() && queue.waiting.empty(); }));
        ASSERT_TRUE(PumpUntil(server, [&] { return !server.host.texts.empty(); })) << seed;
        server.Pump();
        EXPECT_EQ(peer.ReadLine(), "login ok");
        EXPECT_EQ(peer.ReadLine(), "cmd status");
        ASSERT_EQ(server.host.texts.size(), 1u) << seed;
        EXPECT_GT(server.host.texts[0].size(), 4096u);
        EXPECT_EQ(server.entry.State().Rcon().Lines().back().kind, RLK_STATUS);
        for (const CPlayerInfo& p : server.entry.State().players)
            EXPECT_EQ(p.userId, 100u + uint32_t(std::stoi(p.name.substr(7)))) << p.name;
    }
}

TEST(SourceConsolePeer, CommandsWaitForASlowLoginThenGoInOrder) {
    testsupport::PythonPeer peer("source_rcon_peer.py", {"secret", "0", "0.3"});
    ASSERT_NE(peer.Port(), 0);
    Server server(uint16_t(peer.Port()), "secret");
    Queue queue(server);
    for (const char* command : {"echo one", "echo two", "echo three"}) queue.Add(command);
    ASSERT_TRUE(queue.Drain());
    EXPECT_EQ(queue.waiting.size(), 3u);
    ASSERT_TRUE(PumpUntil(server, [&] { return queue.Drain() && queue.waiting.empty(); }));
    EXPECT_EQ(peer.ReadLine(), "login ok");
    for (const char* command : {"cmd echo one", "cmd echo two", "cmd echo three"}) EXPECT_EQ(peer.ReadLine(), command);
    ASSERT_TRUE(PumpUntil(server, [&] { return server.host.texts.size() == 3; }));
    EXPECT_EQ(server.host.texts,
              (std::vector<std::string>{"echo: echo one\n", "echo: echo two\n", "echo: echo three\n"}));
}

TEST(SourceConsolePeer, WrongPasswordThenALoginAnew) {
    testsupport::PythonPeer peer("source_rcon_peer.py", {"secret"});
    ASSERT_NE(peer.Port(), 0);
    Server server(uint16_t(peer.Port()), "guess");
    EXPECT_EQ(server.Send("status"), RCON_PENDING);
    CRconConnection* connection = server.Connection();
    ASSERT_TRUE(PumpUntil(server, [&] { return connection->GetPhase() == CRconConnection::Phase::Closed; }));
    EXPECT_EQ(peer.ReadLine(), "login bad");
    const auto lines = server.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Bad rcon_password.\n");
    EXPECT_EQ(lines.back(), "QVOX NOTE: Disconnected");

    server.tcp.SweepConnections(server.context.Now());
    server.entry.rconPassword = "secret";
    EXPECT_EQ(server.Send("status"), RCON_PENDING);
    connection = server.Connection();
    ASSERT_TRUE(PumpUntil(server, [&] { return connection->GetPhase() == CRconConnection::Phase::Ready; }));
    EXPECT_EQ(peer.ReadLine(), "login ok");
}
