// The rules of the server list bar and the server dialog bars: the list
// selector's rows and row layout, the write-back of the bars' fields, the
// player name a new server brings and the filter bar's choices.
#include "engine/controller/ControllerTestSupport.h"
#include "views/ServerBarRules.h"

#include <gtest/gtest.h>

#include <tuple>

#include "model/ServerChange.h"
#include "model/ServerFilter.h"
#include "program/PlayerNameList.h"

namespace {

using controllertest::ControllerFixture;
using controllertest::EventRecorder;
using Names = std::vector<std::string>;

// at_ remembers the address of the server made current, so that Stored can look it up in the list;
// MakeCurrent has to run before Stored.
class ServerBarRulesTest : public ControllerFixture {
protected:
    // count servers of a game kind in a list, at 10.<list>.x.y.
    void AddServers(int listIndex, int kind, int count) {
        CServerList& list = *lists.lists.at(size_t(listIndex));
        for (int i = 0; i < count; ++i) {
            // Counts on from the list's size, so repeated calls give new addresses. The last part
            // stays within 1 to 250: the 250th server of list 0 gets 10.0.1.1.
            const size_t n = list.Size() + 1;
            const std::string ip = "10." + std::to_string(listIndex) + "." + std::to_string(n / 250) + "." +
                                   std::to_string(n % 250 + 1);
            list.AddServer(Answering(ip.c_str(), 27960, kind));
        }
    }
    // A current server that is in the current list.
    void MakeCurrent() {
        CServerEntry e = Answering("10.9.9.9", 27960, GameKind::HL);
        controller.AddServer(e);
        controller.SetCurrentServer(e, kServerReplaced, nullptr);
        at_ = e.Address().endpoint;
    }
    // The current server as its list holds it.
    const CServerEntry& Stored() {
        // Reads the entry from the list and not from the controller's current server, so the tests
        // see whether a write reached the list. If the entry is not found, the exception fails the
        // test before a null pointer is dereferenced.
        const CServerEntry* e = controller.GetCurrentServerList().FindServer(at_.ip, at_.port);
        if (!e) throw std::runtime_error("the current server is not listed");
        return *e;
    }
    CEndpoint at_;
};

TEST_F(ServerBarRulesTest, RowsSortByNameAndKeepTheSelectedList) {
    lists.lists[0]->displayName = "beta";
    lists.lists[1]->displayName = "Alpha";
    CServerList& gamma = lists.Add();
    gamma.displayName = "gamma";
    gamma.temporary = true;
    gamma.listType = CServerList::kLanSearch;
    gamma.captionFile = "lan.slv";

    ServerListBarRows rows(controller);
    // The selection is a list index, not a row, so it can be set before there are rows and
    // survives a new order.
    rows.SelectList(2);
    rows.Rebuild();
    Names names;
    for (const auto& row : rows.Rows()) names.push_back(row.name);
    EXPECT_EQ(names, (Names{"Alpha", "beta", "gamma"}));
    EXPECT_EQ(rows.SelectedRow(), 2);
    EXPECT_EQ(rows.ListAt(0), 1);
    EXPECT_EQ(rows.ListAt(7), 2) << "out of range: the selected list";

    const ServerListBarRow& lan = rows.Rows()[2];
    // The temporary LAN list is drawn at half strength with a colour, a kind and its file name; an
    // ordinary list has -1 for the colour, full strength and no kind text.
    EXPECT_EQ(lan.intensity, 50);
    EXPECT_EQ(lan.color, 0x0000FF);
    EXPECT_EQ(lan.fileName, "lan.slv");
    EXPECT_EQ(lan.countText, "0 servers");
    EXPECT_FALSE(lan.kindText.empty());
    EXPECT_EQ(rows.Rows()[0].color, -1);
    EXPECT_EQ(rows.Rows()[0].intensity, 100);
    EXPECT_TRUE(rows.Rows()[0].kindText.empty());

    gamma.displayName = "aardvark";
    rows.Rebuild();
    EXPECT_EQ(rows.SelectedRow(), 0) << "the list's row moved, the selection with it";
    rows.SelectList(9);
    EXPECT_EQ(rows.SelectedRow(), -1);
}

TEST_F(ServerBarRulesTest, PicturesOrderGamesByServerCount) {
    games.defs[GameKind::HL].Icon = 1;
    games.defs[GameKind::UT2003].Icon = 1;
    games.defs[GameKind::BF1942].Icon = 0;  // no picture
    AddServers(0, GameKind::HL, 30);
    AddServers(0, GameKind::UT2003, 50);
    // The largest group, but without a picture: it is left out of the games and still counted in
    // the total of 30 + 50 + 70 = 150.
    AddServers(0, GameKind::BF1942, 70);
    // Equal counts keep the table's order.
    AddServers(1, GameKind::UT2003, 2);
    AddServers(1, GameKind::HL, 2);

    ServerListBarRows rows(controller);
    rows.Rebuild();
    const std::string hl = games.defs[GameKind::HL].Id, ut = games.defs[GameKind::UT2003].Id;
    const auto& custom = rows.Rows()[0];
    ASSERT_EQ(custom.name, "Custom");
    EXPECT_EQ(custom.gameIds, (Names{ut, hl}));
    EXPECT_EQ(custom.countText, "150 servers");
    const std::vector<std::string> tie =
        GameKind::HL < GameKind::UT2003 ? Names{hl, ut} : Names{ut, hl};
    EXPECT_EQ(rows.Rows()[1].gameIds, tie);
}

TEST_F(ServerBarRulesTest, RowLayoutDrawsPicturesOnlyWhenAllFit) {
    const BarRect item{0, 10, 400, 26};  // h = 16
    // name 100, count 60, kind 50, this row's file name 40
    const ServerListRowLayout wide = LayOutServerListRow(item, 100, 60, 50, 40, 2);
    EXPECT_EQ(wide.name, (BarRect{1, 11, 399, 25}));
    // The left edge is 1 + 100 + 8 = 109, behind the name; the right edge is 400 - 5.
    EXPECT_EQ(wide.count, (BarRect{109, 11, 395, 25}));
    // The file name ends 12 pixels before the count's text: 395 - 60 - 12 = 323.
    EXPECT_EQ(wide.file, (BarRect{109, 11, 323, 25}));
    // The kind starts 4 pixels behind the file name: 109 + 40 + 4 = 153.
    EXPECT_EQ(wide.kind, (BarRect{153, 11, 323, 25}));
    // right = 323 - 62 = 261; the first picture ends there.
    ASSERT_EQ(wide.pictures.size(), 2u);
    // Pictures are squares of the row's height, set from right to left, so the first game stands
    // rightmost.
    EXPECT_EQ(wide.pictures[0], (BarRect{245, 10, 261, 26}));
    EXPECT_EQ(wide.pictures[1], (BarRect{229, 10, 245, 26}));

    // 108 pixels left for pictures: six fit, seven do not.
    EXPECT_EQ(LayOutServerListRow(item, 100, 60, 50, 40, 6).pictures.size(), 6u);
    // The room is 261 - 153 = 108: six pictures need 96, seven need 112. When they do not all fit,
    // none is drawn.
    EXPECT_TRUE(LayOutServerListRow(item, 100, 60, 50, 40, 7).pictures.empty());
    EXPECT_TRUE(LayOutServerListRow(item, 100, 60, 50, 40, 0).pictures.empty());
    EXPECT_TRUE(LayOutServerListRow({0, 0, 120, 16}, 100, 60, 50, 40, 1).pictures.empty());
}

// The least width of a drop-down row is exactly what the layout needs for
// every text whole and every picture.
TEST_F(ServerBarRulesTest, RowWidthIsTheLeastThatShowsTheWholeRow) {
    for (const auto& [name, count, kind, file, pictures] :
         {std::tuple{100, 60, 50, 40, 6}, std::tuple{10, 0, 0, 300, 0}, std::tuple{250, 90, 0, 120, 3}}) {
        // The last argument is the row height, which is also the width of a picture; it has to
        // agree with 26 - 10 in the rectangles below.
        const int width = ServerListRowWidth(name, count, kind, file, pictures, 16);
        const ServerListRowLayout whole = LayOutServerListRow({0, 10, width, 26}, name, count, kind, file, pictures);
        EXPECT_EQ(whole.pictures.size(), size_t(pictures));
        EXPECT_GE(whole.file.right - whole.file.left, file);
        EXPECT_GE(whole.count.right - whole.count.left, count);
        EXPECT_GE(whole.kind.right - whole.kind.left, kind);
        // One pixel less has to drop the pictures, which proves the width is the least. Without
        // pictures there is nothing to drop, so that case is skipped.
        if (pictures > 0)
            EXPECT_TRUE(LayOutServerListRow({0, 10, width - 1, 26}, name, count, kind, file, pictures).pictures.empty());
    }
}

TEST_F(ServerBarRulesTest, SecureModeDisablesTheListCommands) {
    EXPECT_TRUE(ServerListBarRows::CommandsEnabled());
    // The setting is read at each call, so a change takes effect without rebuilding any rows.
    CRegistrySettings::WriteDword("Settings", "SecureMode", 1);
    EXPECT_FALSE(ServerListBarRows::CommandsEnabled());
    CRegistrySettings::WriteDword("Settings", "SecureMode", 0);
    EXPECT_TRUE(ServerListBarRows::CommandsEnabled());
}

TEST_F(ServerBarRulesTest, PasswordFieldsWriteBackToTheCurrentServer) {
    MakeCurrent();
    EventRecorder bar, other;
    controller.serverSource.Connect(&bar, "bar");
    controller.serverSource.Connect(&other, "other");

    ServerBarFields::Password fields{"secret", false, true, true};
    // Writes to the server's entry in the list and fires one change event. The last argument names
    // the sender, which the source passes over.
    ServerBarFields::WritePassword(controller, fields, &bar);
    EXPECT_EQ(Stored().password, "secret");
    EXPECT_EQ(Stored().passwordPublic, 1);
    EXPECT_TRUE(bar.events.empty()) << "the bar does not hear its own change";
    ASSERT_EQ(other.events.size(), 1u);
    EXPECT_EQ(other.events[0].a, intptr_t(kServerChangeEntry));

    // Ticking Hide while Public is ticked clears Public.
    fields.hide = true;
    // Changes the fields passed in as well as the server, so that both agree: Public goes off in
    // each, while the password stays.
    ServerBarFields::PasswordHideClicked(controller, fields, &bar);
    EXPECT_FALSE(fields.isPublic);
    EXPECT_EQ(controller.GetCurrentServer().passwordPublic, 0);
    EXPECT_EQ(controller.GetCurrentServer().passwordHide, 1);
    EXPECT_EQ(controller.GetCurrentServer().password, "secret");

    // Unticking it empties the field and the stored password.
    fields.hide = false;
    ServerBarFields::PasswordHideClicked(controller, fields, &bar);
    EXPECT_EQ(fields.password, "");
    EXPECT_EQ(Stored().password, "");
    EXPECT_EQ(Stored().passwordHide, 0);
    EXPECT_EQ(ServerBarFields::ReadPassword(controller.GetCurrentServer()).save, true);

    // Admin-Mod: no sender, so the bar hears itself.
    controller.serverSource.Connect(&bar, "bar");
    ServerBarFields::AdminMod admin{"key", "pw", true, true};
    ServerBarFields::WriteAdminMod(controller, admin);
    // bar was the sender of the password writes and heard none of them, so this one event comes
    // from the Admin-Mod write.
    EXPECT_EQ(bar.events.size(), 1u);
    EXPECT_EQ(Stored().adminModKey, "key");
    admin.hide = false;
    // Unticking Hide empties both the key and the password, and Save stays set, as with the server
    // password.
    ServerBarFields::AdminModHideClicked(controller, admin);
    EXPECT_EQ(Stored().adminModKey, "");
    EXPECT_EQ(Stored().adminModPassword, "");
    EXPECT_EQ(Stored().adminModSave, 1);
}

TEST_F(ServerBarRulesTest, ReservedSlotsAndComment) {
    MakeCurrent();
    struct Case {
        int index;
        int stored;
    } cases[] = {{0, -1}, {1, 0}, {21, 20}};  // "Auto", "0", "20"
    for (const Case& c : cases) {
        // The index is one above the slot count, with 0 for Auto stored as -1: index 21 stores 20,
        // and reading it back gives 21 again.
        ServerBarFields::WriteReservedSlots(controller, c.index, nullptr);
        EXPECT_EQ(Stored().reservedSlots, c.stored);
        EXPECT_EQ(ServerBarFields::ReservedSlotsIndex(controller.GetCurrentServer()), c.index);
    }
    ServerBarFields::WriteComment(controller, "line 1\r\nline 2", nullptr);
    EXPECT_EQ(Stored().comment, "line 1\r\nline 2");

    EXPECT_TRUE(ServerBarFields::ShowsCurrentServer(kEventServer, kServerReplaced));
    EXPECT_TRUE(ServerBarFields::ShowsCurrentServer(kEventServer, kServerChangeEntry));
    EXPECT_FALSE(ServerBarFields::ShowsCurrentServer(kEventServer, kServerChangePlayers));
    EXPECT_FALSE(ServerBarFields::ShowsCurrentServer(kEventServerList, kServerChangeEntry));
}

TEST_F(ServerBarRulesTest, ANewGamesConfiguredNameReplacesATypedOne) {
    core::CPlayerNameList names;
    // Passed by reference: the function notes the game of each call here, and -1 stands for no
    // game yet.
    int lastGame = -1;
    using ServerBarFields::PlayerNameForServer;
    // The first server: the text is empty.
    EXPECT_EQ(PlayerNameForServer(names, "Quaker", 1, "", lastGame), "Quaker");
    // Same game, typed text: kept.
    EXPECT_EQ(PlayerNameForServer(names, "Quaker", 1, "typed", lastGame), std::nullopt);
    // Another game: its name wins over the typed one.
    EXPECT_EQ(PlayerNameForServer(names, "Lifer", 2, "typed", lastGame), "Lifer");
    EXPECT_EQ(names.CurrentName(), "Lifer");
    // A game without a configured name keeps the text, but counts as seen.
    EXPECT_EQ(PlayerNameForServer(names, "", 3, "typed", lastGame), std::nullopt);
    EXPECT_EQ(lastGame, 3);
    // The typed text was never added: only the configured names entered the list.
    EXPECT_EQ(names.Names(), (Names{"Quaker", "Lifer"}));
    core::CPlayerNameList stored;
    stored.Load();
    // Nothing here calls a save, so the names were already stored when they were taken over.
    EXPECT_EQ(stored.Names(), names.Names());
}

TEST_F(ServerBarRulesTest, FilterBarChoosesTheLastEqualSavedFilter) {
    CServerFilterList saved;
    CServerFilter a;
    a.name = "first";
    a.maxPing = 100;
    // Differs from the first filter in name only, so both equal the list's filter when its maximum
    // ping is 100; the name does not take part in the comparison.
    CServerFilter b = a;
    b.name = "second";
    CServerFilter c;
    c.name = "other";
    c.map = "q3dm17";
    saved.Filters() = {a, b, c};

    controller.GetCurrentServerList().filter.maxPing = 100;
    ServerBarFields::FilterChoice choice = ServerBarFields::FilterChoices(saved, controller);
    EXPECT_EQ(choice.names, (Names{"first", "second", "other"}));
    EXPECT_EQ(choice.selected, 1);
    controller.GetCurrentServerList().filter.maxPing = 50;
    EXPECT_EQ(ServerBarFields::FilterChoices(saved, controller).selected, -1);

    EventRecorder bar, view;
    controller.serverListSource.Connect(&bar, "bar");
    controller.serverListSource.Connect(&view, "view");
    // A name that is not among the saved filters returns false and fires nothing.
    EXPECT_FALSE(ServerBarFields::ApplySavedFilter(saved, "gone", controller, &bar));
    EXPECT_TRUE(view.events.empty());
    // As with the password, the bar given as sender is passed over, while the view hears one
    // event.
    EXPECT_TRUE(ServerBarFields::ApplySavedFilter(saved, "other", controller, &bar));
    EXPECT_EQ(controller.GetCurrentServerList().filter.map, "q3dm17");
    EXPECT_TRUE(bar.events.empty());
    ASSERT_EQ(view.events.size(), 1u);
    EXPECT_EQ(view.events[0].a, intptr_t(kFilterChanged));
}

}  // namespace
