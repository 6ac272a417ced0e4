// A real Quake 3 server: Debian's openarena-server on 127.0.0.1, asked with
// the information and status rows and checked against quakestat. Its answers
// are kept under fixtures/openarena so that the values are checked without
// the server too.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "QueryHarness.h"
#include "config/games/GameConfig.h"
#include "config/games/GameDef.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

using namespace querytest;

namespace {

constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kWhite = 0xFFFFFF;
const char* const kBots[] = {"Angelyss", "Arachna"};

// What the server's answers must give, whether recorded or live.
void ExpectInfoAnswer(const RecordingQuery& q) {
    EXPECT_EQ(q.parseFamily, PF_Q3INFO);
    EXPECT_EQ(q.info.name, "RedTest");
    EXPECT_EQ(q.info.nameColors, (ColorRuns{{0, kRed}, {3, kWhite}}));
    EXPECT_EQ(q.info.map, "oa_dm1");
    EXPECT_EQ(q.info.maxPlayers, 8);
    EXPECT_EQ(q.info.players, 2);
}

void ExpectStatusAnswer(const RecordingQuery& q) {
    EXPECT_EQ(q.parseFamily, PF_Q3STATUS);
    EXPECT_EQ(q.info.name, "RedTest");
    EXPECT_EQ(q.info.nameColors, (ColorRuns{{0, kRed}, {3, kWhite}}));
    EXPECT_EQ(q.info.map, "oa_dm1");
    EXPECT_EQ(q.info.maxPlayers, 8);
    EXPECT_EQ(q.info.players, 2);
    EXPECT_EQ(q.game, FindGameDef("Q3"));  // by the version key "ioq3"
    EXPECT_EQ(q.info.os, 2);                // Linux
    EXPECT_TRUE(q.info.version.starts_with("v1.36")) << q.info.version;
    ASSERT_EQ(q.players.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(q.players[i].name, kBots[i]);
        EXPECT_EQ(q.players[i].frags, 0);
    }
    EXPECT_EQ(q.rules.GetStringOr("gamename", ""), "baseoa");
    EXPECT_EQ(q.rules.GetStringOr("fraglimit", ""), "20");
}

std::filesystem::path Fixture(const char* name) {
    return testsupport::SourceDir() / "tests/query/fixtures/openarena" / name;
}

using testsupport::FreeLoopbackPort;

// One row to the server and its parsed answer; the server limits queries per
// address, so a lost answer is asked for once more after a pause.
bool Ask(LoopbackSender& socket, const CEndpoint& server, QueryPacket row, RecordingQuery& q, std::string* raw,
         int tries = 2) {
    for (int i = 0; i < tries; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        socket.SendQueryPacket(server, row, server, -1);
        auto answer = socket.Receive(2000);
        if (!answer || answer->second != server || !q.ParseAnswer(answer->first)) continue;
        if (raw) *raw = answer->first;
        return true;
    }
    return false;
}

}  // namespace

TEST(OpenArena, RecordedAnswersGiveTheServersValues) {
    querytest::ShippedGames games;
    ASSERT_TRUE(games.loaded);
    RecordingQuery info;
    ASSERT_TRUE(info.ParseAnswer(testsupport::ReadFile(Fixture("getinfo.bin"))));
    ExpectInfoAnswer(info);
    RecordingQuery status;
    ASSERT_TRUE(status.ParseAnswer(testsupport::ReadFile(Fixture("getstatus.bin"))));
    ExpectStatusAnswer(status);
}

TEST(OpenArena, LiveServerAgreesWithQuakestat) {
    const std::string server = FindProgram("openarena-server");
    if (server.empty()) GTEST_SKIP() << "openarena-server is not installed";
    querytest::ShippedGames games;
    ASSERT_TRUE(games.loaded);
    const uint16_t port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    OpenArenaServer running(server, port, kBots);
    ASSERT_TRUE(running.IsRunning());
    const CEndpoint address = Loopback(port);
    LoopbackSender socket;

    // Up once it answers the information request with both bots in.
    bool up = false;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
         !up && std::chrono::steady_clock::now() < end;) {
        RecordingQuery probe(address);
        up = Ask(socket, address, QP_Q3_GETINFO, probe, nullptr, 1) && probe.info.players == 2;
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(up) << running.Log();

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    RecordingQuery info(address);
    std::string infoBytes;
    ASSERT_TRUE(Ask(socket, address, QP_Q3_GETINFO, info, &infoBytes));
    ExpectInfoAnswer(info);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    RecordingQuery status(address);
    std::string statusBytes;
    ASSERT_TRUE(Ask(socket, address, QP_Q3_GETSTATUS, status, &statusBytes));
    ExpectStatusAnswer(status);
    // QVOX_RECORD_OPENARENA=1 writes the answers as the new fixtures.
    if (const char* record = getenv("QVOX_RECORD_OPENARENA"); record && *record == '1') {
        testsupport::WriteFile(Fixture("getinfo.bin"), infoBytes);
        testsupport::WriteFile(Fixture("getstatus.bin"), statusBytes);
    }

    const std::string quakestat = FindProgram("quakestat");
    if (quakestat.empty()) GTEST_SKIP() << "quakestat is not installed: no cross-check";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    testsupport::PeerProcess qstat(quakestat, {"-q3s", "127.0.0.1:" + std::to_string(port), "-R", "-P", "-raw",
                                               "\t", "-retry", "2", "-interval", "1.1"});
    ASSERT_TRUE(qstat.IsRunning());
    // The server line, the rules line, one line per player.
    const std::vector<std::string> line = SplitTabs(qstat.ReadLine());
    ASSERT_GE(line.size(), 6u);
    EXPECT_EQ(line[0], "Q3S");
    EXPECT_EQ(line[2], status.info.name);
    EXPECT_EQ(line[3], status.info.map);
    EXPECT_EQ(line[4], std::to_string(status.info.maxPlayers));
    EXPECT_EQ(line[5], std::to_string(status.players.size()));
    (void)qstat.ReadLine();
    for (const char* bot : kBots) EXPECT_EQ(SplitTabs(qstat.ReadLine()).at(0), bot);
}
