// The rules of the RCON section's ban list, map list and Metamod pages over
// a controller on a manual clock, with a recording sender: the enable tables
// by the game's dialect, the commands with their pauses, when the pages
// refill, and the guard on map names placed into commands.
#include <gtest/gtest.h>

#include "foundation/settings/RegistrySettings.h"
#include "model/LogLine.h"
#include "views/RconPageSupport.h"
#include "views/RconBanListPresenter.h"
#include "views/RconMapListPresenter.h"
#include "views/RconMetaModPresenter.h"

namespace {

using Strings = std::vector<std::string>;

class RconListPagesTest : public viewtest::RconPageFixture {
protected:
    // Posted work waits until RunPosted, which Pass calls at its end.
    RconListPagesTest() { loop.queuePosts = true; }

    // A console line of the current server, as the RCON flow adds it.
    void Line(int kind, std::string text, int origin = 0, uint8_t flags = 0) {
        CServerLogLine line(context.Now(), kind, std::move(text), kStateNone, origin);
        // Added to the flags the line already has. Together with origin this lets a test make a
        // failed answer and say whether it belongs to a command of the program.
        line.flags |= flags;
        Rcon().AddLine(line, false);
    }
    // Lets ms pass in the sequence's timer steps.
    void Pass(uint32_t ms) {
        // Works in steps of 10 ms and moves the clock before the timers fire, so a pause of 250 ms
        // is over within Pass(260) but not within Pass(240).
        for (uint32_t t = 0; t < ms; t += 10) {
            clock.Advance(10);
            loop.FireTimers();
        }
        loop.RunPosted();
    }
    Strings TakeSent() { return std::exchange(sent, {}); }
};

// ------------------------------------------------------------------ bans

class BanListTest : public RconListPagesTest {
protected:
    BanListPresenter& Start() {
        presenter = std::make_unique<BanListPresenter>(Services());
        presenter->Start();
        return *presenter;
    }
    // Both lists as an answer to "/listbans" leaves them, then the answer's line.
    void AnswerBans(std::initializer_list<const char*> ips, std::initializer_list<const char*> ids) {
        CServerRconData& rcon = Rcon();
        rcon.ipBans.clear();
        rcon.idBans.clear();
        for (const char* ip : ips) rcon.ipBans.push_back({CGlobalPlayerID::FromIP(ip), "permanent", ip});
        for (const char* id : ids) rcon.idBans.push_back({CGlobalPlayerID::Parse(id), "30.0 min", id});
        // Lists and times are set before the line is added, because the page refills when the line
        // arrives and must find the new lists by then.
        rcon.ipBansTime = rcon.idBansTime = context.Now();
        Line(RLK_LISTID, "ID filter list: ...");
    }
    std::unique_ptr<BanListPresenter> presenter;
};

// The list is enabled by a ban option alone, while Ban needs an ID in the box as well. The time
// field follows the time option. Reload needs that option and both lists received, but no ID, as
// the last two rows show.
TEST_F(BanListTest, EnableTableFollowsTheDialectAndTheReceivedLists) {
    struct Case {
        uint32_t options;
        const char* id;
        bool received;
        bool list, ban, time, reload;
    } cases[] = {
        {0, "1.2.3.4", true, false, false, false, false},
        {kRconBanIP, "", true, true, false, false, false},
        {kRconBanIP, "1.2.3.4", true, true, true, false, false},
        {kRconBanIP | kRconBanTime, "1.2.3.4", false, true, true, true, false},
        {kRconBanIP | kRconBanTime, "", true, true, false, true, true},
    };
    MakeCurrent(GameKind::HL);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.options << " '" << c.id << "' " << c.received);
        dialect.Options = c.options;
        // A default time stands for a list that was not received.
        Rcon().ipBansTime = Rcon().idBansTime = c.received ? context.Now() : CTimeMs();
        BanListPresenter& page = Start();
        page.IdEdited(c.id);
        EXPECT_EQ(page.Form().listEnabled, c.list);
        EXPECT_EQ(page.Form().banEnabled, c.ban);
        EXPECT_EQ(page.Form().timeEnabled, c.time);
        EXPECT_EQ(page.Form().reloadEnabled, c.reload);
    }
    // Reload waits for both lists.
    dialect.Options = kRconBanIP | kRconBanTime;
    Rcon().ipBansTime = context.Now();
    // The IP list has come but the ID list has not, and one of the two is not enough.
    Rcon().idBansTime = 0;
    EXPECT_FALSE(Start().Form().reloadEnabled);
}

TEST_F(BanListTest, CommandsGoWithTheirPausesInRowOrder) {
    MakeCurrent(GameKind::HL);
    BanListPresenter& page = Start();
    // IP bans come first and ID bans after them, so rows 0 and 1 are addresses and row 2 is the
    // ID. The command order below follows from this.
    AnswerBans({"10.1.2.3", "10.1.2.4"}, {"STEAM_0:1:99"});
    ASSERT_EQ(page.Rows().size(), 3u);

    page.Update();
    page.Write();
    EXPECT_EQ(TakeSent(), (Strings{"/listbans", "/banidwrite", "/banipwrite"}));

    // Without the time option the time field's text goes unchanged.
    page.IdEdited("STEAM_0:0:7");
    page.Ban();
    // The time is sent even though the dialect lacks the time option: "0" is the text the field
    // started with.
    EXPECT_EQ(TakeSent(), (Strings{"/ban \"STEAM_0:0:7\" \"0\""}));
    // The list is asked for after a pause of about 250 ms: nothing at 240, sent by 260.
    Pass(240);
    EXPECT_TRUE(TakeSent().empty());
    Pass(20);
    EXPECT_EQ(TakeSent(), (Strings{"/listbans"}));
    page.Unban();
    Pass(260);
    EXPECT_EQ(TakeSent(), (Strings{"/removeban \"STEAM_0:0:7\"", "/listbans"}));

    page.Remove({0, 1, 2});
    EXPECT_EQ(TakeSent(), (Strings{"/removebanip 10.1.2.3", "/removebanip 10.1.2.4", "/removebanid STEAM_0:1:99"}));
    // Removing rows waits longer than a single ban does, about 500 ms: nothing at 490, sent by
    // 510.
    Pass(490);
    EXPECT_TRUE(TakeSent().empty());
    Pass(20);
    EXPECT_EQ(TakeSent(), (Strings{"/listbans"}));

    // Three stages with a pause after each of the first two: remove the listed bans, load the ban
    // files, ask for the list. No answer has come since the removal above, so the page still holds
    // all three rows.
    page.Reload();
    EXPECT_EQ(TakeSent(), (Strings{"removeip 10.1.2.3", "removeip 10.1.2.4", "removeid STEAM_0:1:99"}));
    Pass(260);
    EXPECT_EQ(TakeSent(), (Strings{"/banidload", "/banipload"}));
    Pass(260);
    EXPECT_EQ(TakeSent(), (Strings{"/listbans"}));
}

TEST_F(BanListTest, ServerTextThatIsNoIdIsNotSentRaw) {
    MakeCurrent(GameKind::HL);
    BanListPresenter& page = Start();
    // The ID is empty and the server's text contains a semicolon, which in a console command would
    // start a second command.
    Rcon().idBans.push_back({CGlobalPlayerID(), "", "x;quit"});
    Rcon().idBansTime = context.Now();
    Line(RLK_LISTID, "list");
    ASSERT_EQ(page.Rows().size(), 1u);
    EXPECT_EQ(page.GetItemText(0, BanListPresenter::kColumnBan), "ID: x;quit");
    page.Reload();
    Pass(600);
    // The row got no removeid command, yet the rest of the sequence goes on. 600 ms cover both
    // pauses of 250.
    EXPECT_EQ(TakeSent(), (Strings{"/banidload", "/banipload", "/listbans"}));
    // The console tells the user about the command held back by a note of its own.
    EXPECT_EQ(Rcon().Lines().back().kind, RLK_NOTE);
}

TEST_F(BanListTest, CellsShowTheDatabaseAndItsColours) {
    MakeCurrent(GameKind::HL);
    CWONIDEntry friendEntry;
    friendEntry.id = CGlobalPlayerID::Parse("STEAM_0:1:99");
    friendEntry.names = {"Alice", "Al"};
    friendEntry.comment = "plays fair";
    friendEntry.type = WONID_TYPE_FRIEND;
    friendEntry.banned = 1;
    database.Put(friendEntry);
    BanListPresenter& page = Start();
    // Row 0 is an address without a database entry and row 1 the ID stored above, so each check on
    // row 1 has its empty or default counterpart in row 0.
    AnswerBans({"10.1.2.3"}, {"STEAM_0:1:99"});

    using P = BanListPresenter;
    EXPECT_EQ(page.GetItemText(0, P::kColumnNo), "1");
    EXPECT_EQ(page.GetItemText(0, P::kColumnBan), "IP: 10.1.2.3");
    EXPECT_EQ(page.GetItemText(0, P::kColumnTime), "permanent");
    EXPECT_EQ(page.GetItemText(0, P::kColumnNames), "");
    EXPECT_EQ(page.GetCellTextColor(0, P::kColumnBan), kDefaultColor);
    EXPECT_EQ(page.GetItemText(1, P::kColumnNo), "2");
    EXPECT_EQ(page.GetItemText(1, P::kColumnBan), "ID: STEAM_0:1:99");
    EXPECT_EQ(page.GetItemText(1, P::kColumnNames), "Alice, Al");
    EXPECT_EQ(page.GetItemText(1, P::kColumnComment), "plays fair");
    // The colours are independent: the ban column shows that the entry is banned, the names column
    // shows its type, and the comment keeps the default.
    EXPECT_EQ(page.GetCellTextColor(1, P::kColumnBan), P::kBannedColor);
    EXPECT_EQ(page.GetCellTextColor(1, P::kColumnNames), ColorRef(GetWONIDTypeColor(WONID_TYPE_FRIEND)));
    EXPECT_EQ(page.GetCellTextColor(1, P::kColumnComment), kDefaultColor);

    // "Copy" is greyed off the rows; on a row each column copies its cell.
    auto copy = [](const std::vector<ServerListMenuItem>& menu) { return menu.front(); };
    EXPECT_FALSE(copy(page.BuildMenu(-1)).enabled);
    const std::vector<ServerListMenuItem> menu = page.BuildMenu(1);
    EXPECT_TRUE(copy(menu).enabled);
    // The position is checked before use, because the command below is taken from the same item; a
    // changed menu fails here with a clear text.
    ASSERT_EQ(menu[4].text, "GID Names");
    page.RunMenu(menu[4].command, 1);
    EXPECT_EQ(clipboard.text, "Alice, Al");
}

TEST_F(BanListTest, DatabaseExchangeOnHalfLifeOnly) {
    MakeCurrent(GameKind::HL);
    CWONIDEntry listed;
    listed.id = CGlobalPlayerID::Parse("STEAM_0:1:99");
    listed.banned = 1;
    CWONIDEntry other = listed;
    other.id = CGlobalPlayerID::Parse("STEAM_0:0:5");
    CWONIDEntry notBanned = listed;
    notBanned.id = CGlobalPlayerID::Parse("STEAM_0:0:6");
    notBanned.banned = 0;
    // The three entries cover the cases: banned and already on the server, banned but not yet
    // there, and known but not banned.
    for (const CWONIDEntry& e : {listed, other, notBanned}) database.Put(e);
    BanListPresenter& page = Start();
    AnswerBans({"10.1.2.3"}, {"STEAM_0:1:99"});

    Strings texts;
    for (const auto& item : page.BuildMenu(0)) texts.push_back(item.text);
    EXPECT_EQ(texts.back(), "Add all Bans from WONID Database");
    page.RunMenu(BanListPresenter::kCommandFromDatabase, 0);
    // Just the second entry qualifies. The first would be a duplicate of the server's ban, and the
    // third is not banned.
    EXPECT_EQ(TakeSent(), (Strings{"/banid \"STEAM_0:0:5\" 0"}));
    Pass(510);
    EXPECT_EQ(TakeSent(), (Strings{"/listbans"}));

    page.RunMenu(BanListPresenter::kCommandToDatabase, 0);
    // The address had no entry before, so the exchange creates one and marks it as banned.
    ASSERT_NE(database.Find(CGlobalPlayerID::FromIP("10.1.2.3")), nullptr);
    EXPECT_TRUE(database.Find(CGlobalPlayerID::FromIP("10.1.2.3"))->banned);

    MakeCurrent(GameKind::HL2);
    // The same page is used on: the menu is built from the server current at that moment, so the
    // two exchange items are gone and a separator is last.
    EXPECT_EQ(page.BuildMenu(0).back().kind, ServerListMenuItem::kSeparator);
}

TEST_F(BanListTest, AnAnswerRefillsALaterChatLineDoesNot) {
    MakeCurrent(GameKind::HL);
    BanListPresenter& page = Start();
    int refills = 0;
    page.SetFormChanged([&refills] { ++refills; });
    clock.Advance(100);
    AnswerBans({"10.1.2.3"}, {});
    EXPECT_EQ(refills, 1);
    EXPECT_EQ(page.Rows().size(), 1u);
    // A line by itself is not enough. The chat line is newer, but the lists still have the time of
    // the last fill, so the count stays at 1.
    clock.Advance(100);
    Line(RLK_REPLY, "Bob: hello");
    EXPECT_EQ(refills, 1);
    // A change of the RCON lists refills as well.
    Rcon().ipBans.clear();
    // Makes the same server current again, just to announce a change of the lists without any
    // console line.
    controller.SetCurrentServer(controller.GetCurrentServer(), kServerChangeRconLists, nullptr);
    EXPECT_EQ(refills, 2);
    EXPECT_TRUE(page.Rows().empty());
}

// ------------------------------------------------------------------ maps

class MapListTest : public RconListPagesTest {
protected:
    MapListPresenter& Start() {
        presenter = std::make_unique<MapListPresenter>(Services());
        return *presenter;
    }
    void AnswerMaps(std::initializer_list<std::pair<const char*, const char*>> maps) {
        // Adds to the maps already there; a test that wants a new list has to empty it first, as
        // Update does.
        for (const auto& [listed, map] : maps) Rcon().AddMap(listed, map);
        Rcon().mapsTime = context.Now();
        // The time is set before the change is announced, since the page compares it to decide
        // whether to refill.
        controller.SetCurrentServer(controller.GetCurrentServer(), kServerChangeRconText, nullptr);
    }
    Strings Texts() const {
        Strings out;
        for (const MapListItem& item : presenter->Items()) out.push_back(item.text);
        return out;
    }
    std::unique_ptr<MapListPresenter> presenter;
};

TEST_F(MapListTest, EnableTableFollowsTheGenericCommands) {
    // The mod given here is what turns voting on; the other three buttons depend on the dialect's
    // commands.
    MakeCurrent(GameKind::HL, {"AM"});
    MapListPresenter& page = Start();
    EXPECT_TRUE(page.Form().updateEnabled);
    EXPECT_TRUE(page.Form().changeEnabled);
    EXPECT_TRUE(page.Form().kickAllEnabled);
    EXPECT_TRUE(page.Form().voteEnabled);
    page.KickAllClicked(true);
    EXPECT_TRUE(page.Form().kickAll);

    // Without changemapkick the box goes off and is switched off.
    SetCommands({RconCommandId::ListMaps, RconCommandId::ChangeMap});
    // The page looks at the commands again when it is activated; changing them alone is not
    // announced to it.
    page.OnActivateView(true);
    EXPECT_FALSE(page.Form().kickAllEnabled);
    // The tick is removed along with the enabled state, so a later level change cannot use a
    // command the game does not have.
    EXPECT_FALSE(page.Form().kickAll);

    SetCommands({RconCommandId::ChangeMap, RconCommandId::ChangeMapKick});
    AnswerMaps({{"de_dust.bsp", "de_dust"}});
    page.OnActivateView(true);
    // Without the command that lists maps the whole page is off, even though both change commands
    // exist. The maps are still shown.
    EXPECT_FALSE(page.Form().updateEnabled);
    EXPECT_FALSE(page.Form().changeEnabled);
    EXPECT_FALSE(page.Form().kickAllEnabled);
    EXPECT_FALSE(page.Form().voteEnabled);
    EXPECT_EQ(Texts(), (Strings{"de_dust.bsp"}));
}

TEST_F(MapListTest, UpdateEmptiesAtOnceAndTheAnswerFillsSorted) {
    MakeCurrent(GameKind::HL);
    MapListPresenter& page = Start();
    AnswerMaps({{"maps/oa_dm2.bsp", "oa_dm2"}, {"maps/Am_thornish.bsp", "Am_thornish"}});
    EXPECT_EQ(Texts(), (Strings{"maps/Am_thornish.bsp", "maps/oa_dm2.bsp"}));
    // Each item names its element of the server's list.
    EXPECT_EQ(page.Items()[0].index, 1u);

    page.Update();
    EXPECT_EQ(TakeSent(), (Strings{"/listmaps"}));
    // Page and server list are emptied together, so no item is left that points to a map already
    // gone.
    EXPECT_TRUE(page.Items().empty());
    EXPECT_TRUE(Rcon().maps.empty());

    clock.Advance(100);
    AnswerMaps({{"maps/b.bsp", "b"}, {"maps/a.bsp", "a"}});
    EXPECT_EQ(Texts(), (Strings{"maps/a.bsp", "maps/b.bsp"}));

    page.ShortNamesClicked(true);
    EXPECT_EQ(Texts(), (Strings{"a", "b"}));
    EXPECT_EQ(CRegistrySettings::ReadDword("Settings", "RconShortMapNames", 0), 1u);

    // An older map list, or a hidden page, leaves the items alone.
    clock.Advance(100);
    Rcon().maps.clear();
    // The list changed but its time did not, so the page takes it for the one it has already
    // shown.
    controller.SetCurrentServer(controller.GetCurrentServer(), kServerChangeRconText, nullptr);
    EXPECT_EQ(Texts(), (Strings{"a", "b"}));
    shown = false;
    // This answer is newer than the last fill; it is the hidden state alone that keeps the items
    // as they are.
    AnswerMaps({{"maps/c.bsp", "c"}});
    EXPECT_EQ(Texts(), (Strings{"a", "b"}));
}

TEST_F(MapListTest, ChangeLevelAsksFirst) {
    // Set before the page starts. The box shows these texts with the map in place of the argument,
    // while the command sent stays the generic one.
    dialect.Commands[1] = {RconCommandId::ChangeMap, "map <ARG>"};
    dialect.Commands[2] = {RconCommandId::ChangeMapKick, "kick all\nmap <ARG>"};
    MakeCurrent(GameKind::HL);
    MapListPresenter& page = Start();
    AnswerMaps({{"maps/oa_dm2.bsp", "oa_dm2"}});

    ui.answers = {core::MessageAnswer::No, core::MessageAnswer::Yes, core::MessageAnswer::Yes};
    page.ChangeLevel(0);
    ASSERT_EQ(ui.questions.size(), 1u);
    // The box names the game's own command, which the engine makes of the generic one.
    EXPECT_EQ(ui.questions[0].text, "Change level to 'oa_dm2'?\n\nRcon Command: 'map oa_dm2'");
    EXPECT_EQ(ui.questions[0].icon, core::MessageIcon::Question);
    // Answers are delivered separately from the question, so the test can act while the box is
    // still open. The first is No and sends nothing.
    ui.DeliverAnswers();
    EXPECT_TRUE(TakeSent().empty());
    // While the box is open a second click asks nothing: one "Yes", one command.
    page.ChangeLevel(0);
    page.ChangeLevel(0);
    EXPECT_TRUE(TakeSent().empty());
    ui.DeliverAnswers();
    // Three clicks so far but two questions: the second click during the open box was dropped.
    EXPECT_EQ(ui.questions.size(), 2u);
    EXPECT_EQ(TakeSent(), (Strings{"/changemap oa_dm2"}));
    page.KickAllClicked(true);
    page.ChangeLevel(0);
    ui.DeliverAnswers();
    // The dialect's command has two lines, and the box joins them with a semicolon to fit one.
    EXPECT_EQ(ui.questions[2].text, "Change level to 'oa_dm2'?\n\nRcon Command: 'kick all; map oa_dm2'");
    EXPECT_EQ(TakeSent(), (Strings{"/changemapkick oa_dm2"}));
    // No item, or one whose map is gone: nothing.
    page.ChangeLevel(-1);
    // The page still shows the item, but its index now points past the end of the server's list,
    // so the click must end before anything is asked.
    Rcon().maps.clear();
    page.ChangeLevel(0);
    EXPECT_EQ(ui.questions.size(), 3u);

    // A "Yes" that comes once another server is current, or the page is
    // gone, sends nothing.
    AnswerMaps({{"maps/oa_dm2.bsp", "oa_dm2"}});
    ui.answers = {core::MessageAnswer::Yes, core::MessageAnswer::Yes};
    page.ChangeLevel(0);
    CServerEntry other(registry, testsupport::Host("10.0.0.2", 27015), 0, CServerUserData());
    // The question was asked for the first server. Its Yes would otherwise change the level on
    // this one.
    controller.SetCurrentServer(other, kServerChangeAll, nullptr);
    ui.DeliverAnswers();
    MakeCurrent(GameKind::HL);
    AnswerMaps({{"maps/oa_dm2.bsp", "oa_dm2"}});
    page.ChangeLevel(0);
    // The page is destroyed with its box open, so the answer has to find out that nobody is there
    // to take it.
    presenter.reset();
    ui.DeliverAnswers();
    // Both questions were really asked, 3 + 2 = 5, so the empty record below is due to the checks
    // made at the answer.
    EXPECT_EQ(ui.questions.size(), 5u);
    EXPECT_TRUE(TakeSent().empty());
}

TEST_F(MapListTest, VoteMapOnHalfLifeWithSafeNamesOnly) {
    MakeCurrent(GameKind::HL, {"AM"});
    MapListPresenter& page = Start();
    AnswerMaps({{"a\";quit", "a\";quit"}, {"de_dust", "de_dust"}});
    // The name with the quote sorts first, so item 0 is the bad one and item 1 the good one.
    ASSERT_EQ(Texts(), (Strings{"a\";quit", "de_dust"}));
    page.VoteMap(1);
    EXPECT_EQ(TakeSent(), (Strings{"admin_command admin_vote_map de_dust"}));
    page.VoteMap(0);
    EXPECT_TRUE(TakeSent().empty());
    // The quote would close the argument and the semicolon start a second command, so nothing is
    // sent and a note naming the refused command goes to the console.
    EXPECT_EQ(Rcon().Lines().back().kind, RLK_NOTE);
    EXPECT_NE(Rcon().Lines().back().text.find("admin_command"), std::string::npos);

    MakeCurrent(GameKind::HL2, {"AM"});
    AnswerMaps({{"de_dust", "de_dust"}});
    // The map and the mod are the same as before; the game alone decides that no vote is sent.
    page.VoteMap(0);
    EXPECT_TRUE(TakeSent().empty());
}

// ------------------------------------------------------------------ Metamod

class MetaModTest : public RconListPagesTest {
protected:
    MetaModPresenter& Start() {
        presenter = std::make_unique<MetaModPresenter>(Services());
        presenter->Start();
        return *presenter;
    }
    Strings Columns() const {
        Strings out;
        for (int i = 0; i < presenter->GetColumnCount(); ++i) out.push_back(presenter->GetColumnTitle(i));
        return out;
    }
    // The plug-in table of a "meta list" answer of two plug-ins.
    void AnswerList() {
        CServerRconData& rcon = Rcon();
        // The first table describes the columns by name and width, the second holds the rows. Row
        // values are found by column name, so "Version" must be spelled alike in both. The ID has
        // no column here but is needed for the commands.
        rcon.plugins[0].Clear();
        for (const auto& [name, size] : {std::pair{"Name", 100}, {"Version", 80}}) {
            CConfigValue& column = rcon.plugins[0].AppendNew();
            column.EntryAt("Name").SetString(name);
            column.EntryAt("Size").SetInt(size);
        }
        rcon.plugins[1].Clear();
        for (const auto& [id, name] : {std::pair{3, "AdminMod"}, {7, "StatsMe"}}) {
            CConfigValue& row = rcon.plugins[1].AppendNew();
            row.EntryAt("ID").SetInt(id);
            row.EntryAt("Name").SetString(name);
            row.EntryAt("Version").SetString("1.0");
        }
        rcon.pluginsTime = context.Now();
        // Added after the tables are filled, as the line makes the page rebuild. Origin 1 marks it
        // as the answer to a command of the program.
        Line(RLK_META_LIST, "Currently loaded plugins:", 1);
    }
    std::unique_ptr<MetaModPresenter> presenter;
};

TEST_F(MetaModTest, WithoutMetamodEverythingIsOffAndTheFirstColumnsStay) {
    MakeCurrent(GameKind::HL);
    MetaModPresenter& page = Start();
    EXPECT_FALSE(page.Form().enabled);
    EXPECT_EQ(Columns(), (Strings{"#", "description", "status", "pending", "file", "version", "source", "loadable",
                                  "unloadable"}));
    EXPECT_EQ(page.ColumnWidths(), (std::vector<int>{25, 100, 50, 50, 100, 50, 50, 60, 75}));
    EXPECT_EQ(page.GetItemCount(), 0);
    // The menu ends with a separator because no plug-in commands follow it.
    EXPECT_EQ(page.BuildMenu(-1).back().kind, ServerListMenuItem::kSeparator);
}

TEST_F(MetaModTest, PlaceholderRowThenTheAnswersColumnsAndRows) {
    MakeCurrent(GameKind::HL, {"MM"});
    MetaModPresenter& page = Start();
    EXPECT_TRUE(page.Form().enabled);
    EXPECT_EQ(Columns(), (Strings{"#", ""}));
    EXPECT_EQ(page.GetColumnFormat(1), kFormatCenter);
    EXPECT_EQ(page.ColumnWidths(), (std::vector<int>{25, 300}));
    ASSERT_EQ(page.GetItemCount(), 1);
    EXPECT_EQ(page.GetItemText(0, 0), "Hit Update to get the list of metamod plugins");
    // The hint starts in the narrow first column and spans both, as 25 pixels would not hold it.
    EXPECT_EQ(page.GetCellSpan(0, 0), 2);

    clock.Advance(10);
    AnswerList();
    EXPECT_EQ(Columns(), (Strings{"#", "Name", "Version"}));
    EXPECT_EQ(page.ColumnWidths(), (std::vector<int>{25, 100, 80}));
    ASSERT_EQ(page.GetItemCount(), 2);
    // The first column counts rows and does not show the plug-in's ID, which is 7 for this row.
    EXPECT_EQ(page.GetItemText(1, 0), "2");
    EXPECT_EQ(page.GetItemText(1, 1), "StatsMe");
    EXPECT_EQ(page.GetCellSpan(0, 0), 1);

    // The menu's commands go per selected row by its number, then the list.
    Strings texts;
    for (const auto& item : page.BuildMenu(0)) texts.push_back(item.text);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Reload"), texts.end());
    page.RunMenu(MetaModPresenter::kCommandPause, 0, {0, 1});
    // The IDs from the answer are sent, 3 and 7, not the row numbers 1 and 2 shown on the page.
    EXPECT_EQ(TakeSent(), (Strings{"meta pause 3", "meta pause 7"}));
    Pass(260);
    EXPECT_EQ(TakeSent(), (Strings{"meta list"}));
}

TEST_F(MetaModTest, SourceManagerOffersNoReloadOrUnload) {
    MakeCurrent(GameKind::HL2, {"MM:S"});
    MetaModPresenter& page = Start();
    Strings texts;
    // The menu has the other commands, so the two missing ones are due to this manager and not to
    // an empty menu.
    for (const auto& item : page.BuildMenu(0)) texts.push_back(item.text);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Reload"), 0);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Unload"), 0);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Pause"), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Clear"), 1);
}

TEST_F(MetaModTest, LoadPathHistoryAndCommands) {
    const struct {
        const char* text;
        const char* path;
    } paths[] = {{"", ""},
                 {"adminmod", "addons/adminmod/bin/adminmod_mm"},
                 {"plugins/x.dll", "plugins/x.dll"},
                 {"dlls\\y.dll", "dlls\\y.dll"}};
    // A bare name is expanded to the usual place, using it twice. A text that already contains a
    // path goes through unchanged, with either kind of slash.
    for (const auto& p : paths) EXPECT_EQ(MetaModPresenter::LoadPath(p.text), p.path) << p.text;

    MakeCurrent(GameKind::HL, {"MM"});
    // Stored before the page is built, since it reads the history when it starts.
    CRegistrySettings::SaveComboHistory("View", "RconConsoleMetaModLoadHistory", {"old", "amxmodx"}, 0);
    MetaModPresenter& page = Start();
    EXPECT_EQ(page.Form().history, (Strings{"old", "amxmodx"}));
    page.Load();  // an empty box loads nothing
    EXPECT_TRUE(TakeSent().empty());
    page.LoadTextEdited("amx");
    EXPECT_EQ(page.Form().loadPath, "addons/amx/bin/amx_mm");
    page.Load();
    EXPECT_EQ(TakeSent(), (Strings{"meta load addons/amx/bin/amx_mm"}));
    // The history keeps the text as typed, not the expanded path, and puts it in front.
    EXPECT_EQ(page.Form().history, (Strings{"amx", "old"}));
    StringList stored;
    CRegistrySettings::LoadComboHistory("View", "RconConsoleMetaModLoadHistory", stored);
    EXPECT_EQ(stored, page.Form().history);
    Pass(260);
    EXPECT_EQ(TakeSent(), (Strings{"meta list"}));

    page.Update();
    page.RefreshPlugins();
    EXPECT_EQ(TakeSent(), (Strings{"meta list", "meta refresh"}));
    Pass(260);
    // One list follows the refresh after its pause; the Update before it had sent its own at once.
    EXPECT_EQ(TakeSent(), (Strings{"meta list"}));

    // A load goes onto the history as stored now: another copy's stays.
    CRegistrySettings::SaveComboHistory("View", "RconConsoleMetaModLoadHistory", {"theirs", "amx", "old"}, 0);
    page.LoadTextEdited("mine");
    page.Load();
    // The page itself knew just "amx" and "old". That "theirs" is kept shows the stored history
    // was read again before "mine" was put in front.
    EXPECT_EQ(page.Form().history, (Strings{"mine", "theirs", "amx", "old"}));
}

TEST_F(MetaModTest, FailedAnswersOfTheProgramShowAnErrorBox) {
    MakeCurrent(GameKind::HL, {"MM"});
    Start();
    // This line alone meets all three conditions: a Metamod answer, asked for by the program, and
    // marked as failed. The next has another origin, the third no failure flag, and the last is an
    // ordinary reply.
    Line(RLK_META_PAUSE, "Pause failed for plugin 'x'", 1, kLineFailure);
    Line(RLK_META_PAUSE, "Pause failed for plugin 'y'", 0, kLineFailure);
    Line(RLK_META_PAUSE, "Paused plugin 'z'", 1);
    Line(RLK_REPLY, "Pause failed for plugin 'w'", 1, kLineFailure);
    EXPECT_TRUE(ui.messages.empty());  // not while the answer is handled
    loop.RunPosted();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Pause failed for plugin 'x'");
    EXPECT_EQ(ui.messages[0].icon, core::MessageIcon::Error);
}

}  // namespace
