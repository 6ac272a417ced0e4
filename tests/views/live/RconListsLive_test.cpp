// The ban list, map list and Metamod pages' rules through the program's own
// socket: maps, a level change and an address ban against Debian's
// openarena-server, one command per confirmed level change from the page's
// widgets, and the Metamod table and a failed "meta" command against the
// Half-Life console peer.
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
// The model's headers come before Qt's, whose "slots" would swallow a member.
#include "ui/ControlIds.h"
#include "views/RconListPages.h"
#include "views/RconSectionView.h"
#include "views/ViewTable.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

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
    path.ui.DeliverAnswers();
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

// The Change Level page of the section the view table builds, driven by
// clicks: each confirmed change sends the game's command the box names,
// once, however the page is reached and whatever the server meanwhile says;
// a "No" sends nothing. The peer reports every command it accepted.
TEST_F(RconListsLive, OneConfirmedLevelChangeSendsOneCommandTheBoxNames) {
    ASSERT_TRUE(games.loaded);
    ASSERT_TRUE(path.ok);
    testsupport::PythonPeer peer("rcon_udp_peer.py", {"q3", "secret"});
    ASSERT_NE(peer.Port(), 0);
    MakeCurrent(uint16_t(peer.Port()), FindGameDef("Q3"), "secret");
    for (const char* map : {"oa_dm4", "oa_dm2", "oa_ctf2"}) State().Rcon().AddMap(map, map);
    State().Rcon().mapsTime = path.model.Now();

    CViewContext context;
    context.controller = &path.controller;
    context.ui = &path.ui;
    context.loop = &path.loop;
    context.timer100 = &timer100;
    context.clipboard = &clipboard;
    const ViewTableRow* row = FindViewRow(views::kRconSectionView);
    ASSERT_NE(row, nullptr);
    std::unique_ptr<QWidget> widget(row->factory(*row, context, nullptr));
    auto* section = qobject_cast<CRconSectionView*>(widget.get());
    ASSERT_NE(section, nullptr);
    section->resize(640, 260);
    section->show();
    section->SetActiveView(4);
    auto* page = qobject_cast<CRconMapListView*>(section->Page(4));
    ASSERT_NE(page, nullptr);
    QApplication::processEvents();
    QListWidget* list = page->List();
    ASSERT_EQ(list->count(), 3);
    QPushButton* change = nullptr;
    for (auto* button : page->findChildren<QPushButton*>())
        if (ControlId(button) == CRconMapListView::kIdChangeLevel) change = button;
    ASSERT_NE(change, nullptr);

    // Every command the peer accepted within the queue's spacing and more.
    const auto commandsSent = [&] {
        std::vector<std::string> lines;
        RunUntil([] { return false; }, 2500);
        for (std::string line = peer.ReadLine(300); !line.empty(); line = peer.ReadLine(300)) lines.push_back(line);
        return lines;
    };
    const auto clickMap = [&](bool twice) {
        const QPoint at = list->visualItemRect(list->findItems("oa_dm2", Qt::MatchExactly).value(0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        if (twice) QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    };
    const struct {
        const char* what;
        std::function<void()> act;
        core::MessageAnswer answer;
        std::vector<std::string> sent;
    } cases[] = {
        {"the button", [&] { clickMap(false), change->click(); }, core::MessageAnswer::Yes, {"cmd map oa_dm2"}},
        {"a double click", [&] { clickMap(true); }, core::MessageAnswer::Yes, {"cmd map oa_dm2"}},
        {"the button after a server change",
         [&] {
             clickMap(false);
             // The server's answers refill the page; the chosen map stays chosen.
             path.controller.RefreshCurrentServer(kServerChangeAll);
             QApplication::processEvents();
             change->click();
         },
         core::MessageAnswer::Yes, {"cmd map oa_dm2"}},
        {"answered No", [&] { clickMap(false), change->click(); }, core::MessageAnswer::No, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        path.ui.questions.clear();
        path.ui.answers = {c.answer};
        c.act();
        path.ui.DeliverAnswers();
        ASSERT_EQ(path.ui.questions.size(), 1u);
        const std::string& question = path.ui.questions[0].text;
        EXPECT_NE(question.find("Rcon Command: 'map oa_dm2'"), std::string::npos) << question;
        EXPECT_EQ(commandsSent(), c.sent) << Console();
        list->clearSelection();
    }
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
