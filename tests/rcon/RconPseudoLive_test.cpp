// Pseudo-commands against Debian's openarena-server on 127.0.0.1 with the
// shipped Quake 3 dialect: the map listing, a command script whose commands
// each pair with their reply, a kick by slot, and the status of a server
// without players.
#include <gtest/gtest.h>

#include "config/games/GameConfig.h"
#include "rcon/RconLive.h"

#include <poll.h>

#include <chrono>

using namespace rcontest;

namespace {

const std::string kFF("\xff\xff\xff\xff", 4);

// The newest reply of kind that came after the newest command of text.
const CServerLogLine* ReplyAfter(LiveRig& rig, const std::string& command, int kind) {
    const auto& lines = rig.Rcon().Lines();
    const CServerLogLine* found = nullptr;
    for (const CServerLogLine& l : lines) {
        if (l.IsCommand() && l.text == command) found = nullptr;
        else if (!l.IsCommand() && l.kind == kind) found = &l;
    }
    return found;
}

// The player list as the server query gives it ("getstatus"), kept as the
// engine's query of the server would keep it; RCON replies that come
// meanwhile are read as usual.
bool QueryPlayers(LiveRig& rig) {
    using Clock = std::chrono::steady_clock;
    for (int attempt = 0; attempt < 3; ++attempt) {
        rig.Send(kFF + "getstatus", rig.entry.State().Address());
        const auto end = Clock::now() + std::chrono::milliseconds(1500);
        while (Clock::now() < end) {
            pollfd p{rig.fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buffer[65536];
            const ssize_t n = ::recv(rig.fd, buffer, sizeof buffer, 0);
            if (n <= 0) continue;
            const std::string_view bytes(buffer, size_t(n));
            LiveQuery query(rig);
            const bool parsed = query.ParseAnswer(bytes);
            if (parsed && bytes.starts_with(kFF + "statusResponse")) {
                rig.entry.State().players = query.players;
                return true;
            }
        }
    }
    return false;
}

bool Lists(const CServerLogLine* status, const std::string& name) {
    return status && status->text.find(name) != std::string::npos;
}

class RconPseudoLive : public testing::Test {
protected:
    void SetUp() override {
        program_ = FindServerProgram("openarena-server");
        if (program_.empty()) GTEST_SKIP() << "openarena-server is not installed";
        std::string error;
        ASSERT_TRUE(LoadGameConfigFiles((testsupport::SourceDir() / "resources" / "cfg").string(), CConfigValue(),
                                        error))
            << error;
        for (const RconDataDef& d : CurrentGameTable().rconDataDefs)
            if (d.Name && std::string_view(d.Name) == "Q3") q3_ = d;
        ASSERT_NE(q3_.Name, nullptr);
    }

    ScopedGameTable scope_;
    std::string program_;
    RconDataDef q3_{};
};

TEST_F(RconPseudoLive, MapsScriptKickAndEmptyStatus) {
    const uint16_t port = FreeLoopbackPort();
    OpenArenaRconServer server(program_, port, "secret", 90, {"Angelyss", "Sarge"});
    LiveRig rig(GameKind::Q3, RconProtocol::Q3, kRconQueue, port, "secret");
    rig.dialect = q3_;
    testsupport::TempDir configs;
    rig.flow.SetConfigsFolder(configs.path());
    ASSERT_TRUE(WaitUntilUp(rig)) << server.Log();

    ASSERT_TRUE(QueryPlayers(rig));
    ASSERT_GE(rig.entry.State().players.FindByName("Sarge"), 0);

    // "/listmaps" fills the map list.
    rig.Command("/listmaps");
    ASSERT_TRUE(rig.RunUntil([&] { return !rig.Rcon().maps.empty(); }, 5000)) << server.Log();
    bool hasDm1 = false;
    for (const RconMapEntry& map : rig.Rcon().maps) hasDm1 |= map.map == "oa_dm1";
    EXPECT_TRUE(hasDm1);

    // A script of three lines: three commands, each paired with its reply.
    testsupport::WriteFile(configs.path() / "three.cfg", "echo qvox: s1\necho qvox: s2\r\necho qvox: s3\n");
    EXPECT_EQ(rig.Command("/exec three.cfg"), RCON_SENT);
    EXPECT_EQ(rig.Rcon().ElementAt(rig.Rcon().GetCount() - 1).text, "exec three.cfg");
    EXPECT_TRUE(rig.RunUntil(
        [&] { return rig.Answered("echo qvox: s1") && rig.Answered("echo qvox: s2") && rig.Answered("echo qvox: s3"); },
        8000));

    // "/kick Sarge" by the slot that "status" gave; the next status lacks him.
    rig.Command("/listplayers");
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Answered("status"); }, 5000));
    const int sarge = rig.entry.State().players.FindByName("Sarge");
    ASSERT_GE(sarge, 0);
    const unsigned slot = rig.entry.State().players[size_t(sarge)].slot;
    ASSERT_NE(slot, 255u);
    EXPECT_TRUE(Lists(ReplyAfter(rig, "status", RLK_STATUS), "Sarge"));
    EXPECT_NE(rig.Command("/kick Sarge"), RCON_FAILED);
    const std::string kick = "clientkick " + std::to_string(slot);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.CommandLine(kick) != nullptr; }, 5000));
    rig.Wait(1200);
    rig.Rcon().RemoveAt(0, rig.Rcon().GetCount());
    rig.Command("/listplayers");
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Answered("status"); }, 5000));
    const CServerLogLine* status = ReplyAfter(rig, "status", RLK_STATUS);
    ASSERT_NE(status, nullptr);
    EXPECT_FALSE(Lists(status, "Sarge")) << status->text;
    EXPECT_TRUE(Lists(status, "Angelyss")) << status->text;

    // Without players the status still is one.
    const int angelyss = rig.entry.State().players.FindByName("Angelyss");
    ASSERT_GE(angelyss, 0);
    rig.Command("/kick Angelyss");
    rig.Wait(1500);
    rig.Rcon().RemoveAt(0, rig.Rcon().GetCount());
    rig.Command("status");
    ASSERT_TRUE(rig.RunUntil([&] { return rig.Answered("status"); }, 5000)) << rig.NewestReply()->text;
    status = ReplyAfter(rig, "status", RLK_STATUS);
    ASSERT_NE(status, nullptr);
    EXPECT_FALSE(Lists(status, "Angelyss"));
}

// Right after a start the server query gives names but no slots: a kick
// asks the status first and goes out once, by the slot the status gave.
TEST_F(RconPseudoLive, KickRightAfterAStartGoesOutOnceByTheStatusSlot) {
    const uint16_t port = FreeLoopbackPort();
    OpenArenaRconServer server(program_, port, "secret", 90, {"Angelyss", "Sarge"});
    LiveRig rig(GameKind::Q3, RconProtocol::Q3, kRconQueue, port, "secret");
    rig.dialect = q3_;
    ASSERT_TRUE(WaitUntilUp(rig)) << server.Log();
    ASSERT_TRUE(QueryPlayers(rig));
    const int sarge = rig.entry.State().players.FindByName("Sarge");
    ASSERT_GE(sarge, 0);
    ASSERT_EQ(unsigned(rig.entry.State().players[size_t(sarge)].slot), 255u);

    EXPECT_EQ(rig.Command("/kick Sarge"), RCON_SENT);
    auto kicks = [&] {
        int count = 0;
        for (const CServerLogLine& l : rig.Rcon().Lines()) count += l.IsCommand() && l.text.starts_with("clientkick ");
        return count;
    };
    ASSERT_TRUE(rig.RunUntil([&] { return kicks() > 0; }, 8000)) << server.Log();
    EXPECT_TRUE(rig.Answered("status"));
    const unsigned slot = rig.entry.State().players[size_t(rig.entry.State().players.FindByName("Sarge"))].slot;
    EXPECT_NE(rig.CommandLine("clientkick " + std::to_string(slot)), nullptr);
    rig.Wait(1500);
    EXPECT_EQ(kicks(), 1);
    EXPECT_FALSE(rig.flow.HasPendingWork());
}

}  // namespace
