// The ban list, map list and Metamod pages' rules through the program's own
// socket: maps, a level change and an address ban against Debian's
// openarena-server, and the Metamod table and a failed "meta" command
// against the Half-Life console peer.
#include <gtest/gtest.h>

#include <algorithm>

#include "../../rcon/RconLive.h"
#include "RconLiveFixture.h"
#include "config/games/GameDef.h"
#include "foundation/text/ClipboardPort.h"
#include "foundation/text/Str.h"
#include "model/ServerChange.h"
#include "support/PeerProcess.h"
#include "views/RconBanListPresenter.h"
#include "views/RconMapListPresenter.h"
#include "views/RconMetaModPresenter.h"

namespace {

class NullClipboard : public IClipboard {
public:
    bool SetText(std::string_view) override { return true; }
};

class RconListsLive : public viewtest::RconLiveFixture {
protected:
    void MakeCurrent(uint16_t port, int kind, const std::string& password, const char* addOn = nullptr) {
        RconLiveFixture::MakeCurrent(port, kind, password);
        if (addOn) State().info.addOns.push_back({0, addOn, "", ""});
    }
    // The program's sender: commands go out through the console's queue.
    RconPageServices Services() {
        RconPageServices s(path.controller, path.ui, path.loop, path.clock, clipboard);
        return s;
    }
    CServerState& State() { return path.controller.GetCurrentServer().State(); }

    NullClipboard clipboard;
};

TEST_F(RconListsLive, OpenArenaMapsLevelChangeAndAddressBans) {
    const std::string program = querytest::FindProgram("openarena-server");
    if (program.empty()) GTEST_SKIP() << "openarena-server is not installed";
    ASSERT_TRUE(games.loaded);
    ASSERT_TRUE(path.ok);
    const uint16_t port = testsupport::FreeLoopbackPort();
    ASSERT_NE(port, 0);
    rcontest::OpenArenaRconServer server(program, port, "secret", 150);
    ASSERT_TRUE(server.IsRunning());
    MakeCurrent(port, FindGameDef("Q3"), "secret");

    // Update until the starting server answers with its maps.
    MapListPresenter maps(Services());
    for (int attempt = 0; attempt < 20 && maps.Items().empty(); ++attempt) {
        maps.Update();
        EXPECT_TRUE(maps.Items().empty());
        RunUntil([&] { return !maps.Items().empty(); }, 3000);
    }
    ASSERT_GT(maps.Items().size(), 1u) << Console() << server.Log();
    // Every map of "fdir *.bsp" of Debian's OpenArena data.
    EXPECT_EQ(maps.Items().size(), 72u);
    EXPECT_EQ(maps.Items().size(), State().Rcon().maps.size());
    EXPECT_TRUE(std::is_sorted(maps.Items().begin(), maps.Items().end(), [](const auto& a, const auto& b) {
        return CompareNoCase(a.text, b.text) < 0;
    }));
    maps.ShortNamesClicked(true);
    const auto dm2 = std::find_if(maps.Items().begin(), maps.Items().end(),
                                  [](const MapListItem& item) { return item.text == "oa_dm2"; });
    ASSERT_NE(dm2, maps.Items().end());

    path.ui.answers = {core::MessageAnswer::Yes};
    maps.ChangeLevel(int(dm2 - maps.Items().begin()));
    ASSERT_EQ(path.ui.questions.size(), 1u);
    // The next information answer names the new map.
    State().info.map.clear();
    EXPECT_TRUE(RunUntil([&] {
        if (State().info.map != "oa_dm2") path.controller.QueryCurrentServer(0, 0xFFFF);
        return State().info.map == "oa_dm2";
    }, 30000)) << Console() << server.Log();

    // An address ban by the game's own command shows on the ban page.
    BanListPresenter bans(Services());
    bans.Start();
    path.controller.SendRconToCurrentServer("addip 10.1.2.3", 0, 0);
    bans.Update();
    const auto listed = [&] {
        for (const BanListPresenter::Row& row : bans.Rows())
            if (row.ip && row.text == "10.1.2.3") return true;
        return false;
    };
    ASSERT_TRUE(RunUntil(listed, 15000)) << Console() << server.Log();
    EXPECT_EQ(bans.GetItemText(0, BanListPresenter::kColumnBan), "IP: 10.1.2.3");
}

TEST_F(RconListsLive, MetamodTableAndAFailedPauseFromThePeer) {
    ASSERT_TRUE(games.loaded);
    ASSERT_TRUE(path.ok);
    testsupport::PythonPeer peer("rcon_udp_peer.py", {"hl", "secret"});
    ASSERT_NE(peer.Port(), 0);
    MakeCurrent(uint16_t(peer.Port()), FindGameDef("HL"), "secret", "MM");

    // A first command brings the console's challenge.
    path.controller.SendRconToCurrentServer("echo ready", 1, 0);
    ASSERT_TRUE(RunUntil([&] { return State().Rcon().challenge != 0; }, 10000));

    MetaModPresenter page(Services());
    page.Start();
    ASSERT_TRUE(page.ShowsPlaceholder());
    page.Update();
    ASSERT_TRUE(RunUntil([&] { return page.GetItemCount() == 2 && !page.ShowsPlaceholder(); }, 15000)) << Console();
    EXPECT_EQ(page.GetColumnTitle(1), "description");
    EXPECT_EQ(page.GetItemText(1, 1), "StatsMe");

    page.RunMenu(MetaModPresenter::kCommandPause, 1, {1});
    const auto failed = [&] {
        for (const auto& m : path.ui.messages)
            if (m.text.starts_with("Pause failed for plugin '2'") && m.icon == core::MessageIcon::Error) return true;
        return false;
    };
    EXPECT_TRUE(RunUntil(failed, 15000)) << Console();
}

}  // namespace
