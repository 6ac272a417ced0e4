// The player list's context menu and commands, with a recording send, a
// manual clock and a loop whose timers the test fires.
#include "views/PlayerCommands.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <optional>

#include "ManualEventLoop.h"
#include "PlayerSupport.h"
#include "foundation/text/ClipboardPort.h"
#include "model/LogLine.h"
#include "model/ServerRconData.h"
#include "views/TimedCommandSequence.h"
#include "views/ViewDialogs.h"
#include "support/PlayerEdit.h"

namespace {

using viewtest::PlayerFixture;

using viewtest::FakeClipboard;

// Records the two dialogs the commands are tested with; other dialogs keep what the base class
// does.
class FakeDialogs : public CMissingViewDialogs {
public:
    explicit FakeDialogs(core::IUserInterface& ui) : CMissingViewDialogs(ui) {}
    void SendConsoleMessage(const std::string& address, const std::string& message) override {
        // Joined with '|' so that one string comparison checks the address and the proposed text
        // together.
        consoleMessages.push_back(address + "|" + message);
    }
    void ShowPlayerIdEditorFor(const CGlobalPlayerID& id) override { editorFor = id.ToString(); }
    std::vector<std::string> consoleMessages;
    // Empty until the editor is asked for, which keeps "never opened" apart from an id that prints
    // as an empty string. A second call replaces the first id.
    std::optional<std::string> editorFor;
};

// Wires PlayerCommands to recorders. A command runs through the sequence, which sends at once or
// when the manual clock reaches its time; sent gets what goes to the current server, and
// sentElsewhere what goes through a pinned sender.
class PlayerCommandsTest : public PlayerFixture {
protected:
    PlayerCommandsTest() {
        // Both game kinds share one set of RCON rules, so where a test finds them behaving
        // differently, the reason is the game kind and not the rules.
        games.defs[GameKind::HL].RconData = &timedBans;
        games.defs[GameKind::Q3].RconData = &timedBans;
        commands.SetDialogs(&dialogs);
        commands.SetConnect([this] { ++connects; });
    }
    // The current server with RCON access and two selected players.
    CServerState& TwoSelected(int kind, const char* gameDir = "valve") {
        // The reference is to the live state: what a test changes through it afterwards shows in
        // the next menu or command.
        CServerState& s = MakeCurrent(kind, gameDir);
        CServerEntry& current = controller.GetCurrentServer();
        current.rconPassword = "secret";
        current.rconOldProtocol = 1;
        AddPlayers({{"Sarge", 1, 3, 100, 40, false, "", "10.1.2.3:27005", 1001},
                    {"Doom", 2, 5, 100, 40, false, "", "10.1.2.4:27005", 1002},
                    {"Idle", 3, 0, 100, 40, false, "", "10.1.2.5:27005", 1003}});
        // The selection is set in the records before the rows are filled, because the commands and
        // the rows both work from there.
        testsupport::EditPlayer(s.players, 0)->selected = 1;
        testsupport::EditPlayer(s.players, 1)->selected = 1;
        StartRows();
        rows.FillList(true);
        return s;
    }
    // Moves time in steps of 10 ms and fires the timers after each one, as the loop ignores their
    // intervals and the clock alone decides what is due. A value between steps is rounded up: 25
    // would pass 30 ms.
    void Pass(int ms) {
        for (int t = 0; t < ms; t += 10) {
            clock.Advance(10);
            loop.FireTimers();
        }
    }
    // The menu item of a command id; null when the menu has none.
    const PlayerMenuItem* Item(const std::vector<PlayerMenuItem>& menu, int id) {
        // The kind is tested as well as the id, so a separator or pop-up entry cannot match by its
        // command value. The pointer leads into the menu passed in and is valid only as long as
        // that vector is unchanged.
        for (const PlayerMenuItem& item : menu)
            if (item.kind == PlayerMenuItem::kCommand && item.command == id) return &item;
        return nullptr;
    }
    // The enabled flag of the popup with that text; nullopt without one.
    std::optional<bool> Popup(const std::vector<PlayerMenuItem>& menu, const std::string& text) {
        // Has three answers: nullopt for no such pop-up, false for a grey one, true for an enabled
        // one. EXPECT_FALSE on the result therefore tests that the pop-up is absent; to test for
        // grey, compare with false.
        for (const PlayerMenuItem& item : menu)
            if (item.kind == PlayerMenuItem::kPopupBegin && item.text == text) return item.enabled;
        return std::nullopt;
    }

    // Allows bans by id and by IP, both with a choice of times. Without kRconBanTime the ban
    // entries would be plain commands instead of pop-ups.
    const RconDataDef timedBans{"T", RconProtocol::HL, kRconBanID | kRconBanIP | kRconBanTime, nullptr, 0, {}};
    viewtest::ManualEventLoop loop;
    std::vector<std::string> sent;
    // What went to a server other than the current one: "<address> <command>".
    std::vector<std::string> sentElsewhere;
    // The address is read when the sender is made and kept by value, so a later change of the
    // current server does not redirect it.
    CTimedCommandSequence::Send PinCurrent() {
        return [this, at = controller.GetCurrentServer().GetAddressText(false, true)](std::string_view c) {
            sentElsewhere.push_back(at + " " + std::string(c));
        };
    }
    // Declared after the loop and the two lists, and before the commands, which take a reference
    // to it. The first callback serves the current server; the last one makes a sender bound to
    // whichever server is current when it is called.
    CTimedCommandSequence sequence{loop, clock, [this](std::string_view c) { sent.emplace_back(c); },
                                   CurrentServerTarget(controller), [this] { return PinCurrent(); }};
    FakeClipboard clipboard;
    FakeDialogs dialogs{ui};
    PlayerCommands commands{controller, database, clipboard, sequence, rows};
    int connects = 0;
};

// With two players selected the labels change to "Multi", and each player gets a full set of
// commands before the next one's turn.
TEST_F(PlayerCommandsTest, MultiKickAndBanIdKickGoPerPlayer) {
    TwoSelected(GameKind::HL);
    const auto menu = commands.BuildMenu();
    ASSERT_TRUE(Item(menu, kPlayerCmdKick));
    EXPECT_EQ(Item(menu, kPlayerCmdKick)->text, "Multi Kick");
    EXPECT_TRUE(Item(menu, kPlayerCmdKick)->enabled);
    EXPECT_EQ(Popup(menu, "Multi Ban ID Kick"), true);

    commands.Run(kPlayerCmdKick);
    EXPECT_EQ(sent, (std::vector<std::string>{"/kick \"Sarge\"", "/kick \"Doom\""}));
    sent.clear();
    // The second argument picks the row of the ban times, counted from 0. Row 1 ends up as the 5
    // in "/banid 1001 5", and each ban is followed by that player's kick.
    commands.Run(PlayerCommand(kPlayerCmdBanIdKick, 1));  // "5 min"
    EXPECT_EQ(sent, (std::vector<std::string>{"/banid 1001 5", "/kick \"Sarge\"", "/banid 1002 5", "/kick \"Doom\""}));
    sent.clear();
    commands.Run(kPlayerCmdKickConnect);
    EXPECT_EQ(sent.size(), 2u);
    // Connecting happens once for the command, not once for each player kicked.
    EXPECT_EQ(connects, 1);
}

// The menu in the chosen language: commands, popups, ban times and types.
TEST_F(PlayerCommandsTest, TheMenuSpeaksGerman) {
    // Loaded before BuildMenu, since the items carry their finished text.
    translator.LoadLanguage(0x0407);
    TwoSelected(GameKind::HL);
    const auto menu = commands.BuildMenu();
    std::vector<std::string> texts;
    for (const PlayerMenuItem& item : menu)
        if (!item.text.empty()) texts.push_back(item.text);
    const auto has = [&](const char* text) { return std::find(texts.begin(), texts.end(), text) != texts.end(); };
    // A doubled && is how a menu text spells a single visible ampersand, so it belongs in the
    // expected strings.
    for (const char* german : {"Ganze Tabelle", "Globale ID-Datenbank", "Ersetzen", "Auf Freund setzen",
                               "Mehrere kicken", "Mehrere IDs bannen", "Mehrere IDs bannen und kicken",
                               "Mehrere IPs bannen", "Dauerhaft", "Dauerhaft && schreiben",
                               "Mehrere kicken && verbinden"})
        EXPECT_TRUE(has(german)) << german;
    // Looking for the English texts too catches an entry left untranslated beside the German ones.
    for (const char* english : {"Whole Table", "Multi Kick", "Replace", "Permanent", "Kick && Connect"})
        EXPECT_FALSE(has(english)) << english;
}

TEST_F(PlayerCommandsTest, PermanentAndWriteWritesTheBanList250msLater) {
    struct Case {
        int kind;
        int base;
        std::vector<std::string> bans;
        const char* write;  // null: none
    };
    // The rules are the same for both kinds, yet Q3 has no write command after bans by IP, while
    // bans by id are followed by one on both.
    const Case cases[] = {
        {GameKind::HL, kPlayerCmdBanIp, {"/banip 10.1.2.3 0", "/banip 10.1.2.4 0"}, "/banipwrite"},
        {GameKind::Q3, kPlayerCmdBanIp, {"/banip 10.1.2.3 0", "/banip 10.1.2.4 0"}, nullptr},
        {GameKind::HL, kPlayerCmdBanId, {"/banid 1001 0", "/banid 1002 0"}, "/banidwrite"},
        {GameKind::Q3, kPlayerCmdBanId, {"/banid 1001 0", "/banid 1002 0"}, "/banidwrite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind * 100 + c.base);
        // The cases share one fixture, so each starts with an empty player list; otherwise the
        // players of the case before could be banned again.
        State().players.clear();
        TwoSelected(c.kind);
        sent.clear();
        commands.Run(PlayerCommand(c.base, 10));  // "Permanent && Write"
        EXPECT_EQ(sent, c.bans);
        // 240 ms is 24 steps, one short of the write at 250. The 20 ms further down pass that
        // mark.
        Pass(240);
        EXPECT_EQ(sent.size(), c.bans.size()) << "the write waits";
        Pass(20);
        std::vector<std::string> all = c.bans;
        // Where no write is expected, the same comparison proves that nothing followed the bans
        // even after the delay.
        if (c.write) all.push_back(c.write);
        EXPECT_EQ(sent, all);
    }
}

// The ban list is written on the server banned on, at once, when another
// becomes current before the write's time: dropped, the bans would not
// outlast that server's restart.
TEST_F(PlayerCommandsTest, TheBanListWriteGoesToTheServerBannedOnWhenAnotherBecomesCurrent) {
    TwoSelected(GameKind::HL);
    // Read before the switch and with the same arguments as in PinCurrent, so the two texts can be
    // compared.
    const std::string bannedOn = controller.GetCurrentServer().GetAddressText(false, true);
    sent.clear();
    commands.Run(PlayerCommand(kPlayerCmdBanId, 10));  // "Permanent && Write"
    ASSERT_EQ(sent.size(), 2u);
    // Leaves 150 ms of the delay, so the write is still pending when the server changes.
    Pass(100);
    CServerEntry other(registry, testsupport::Host("10.0.0.2", 27015), 0, CServerUserData());
    controller.GetCurrentServerList().AddServer(other);
    controller.SetCurrentServer(other, kServerChangeAll, nullptr);
    Pass(300);
    EXPECT_EQ(sent.size(), 2u) << "nothing of it reaches the new server";
    EXPECT_EQ(sentElsewhere, std::vector<std::string>{bannedOn + " /banidwrite"});
    // No timer is left behind, so the write cannot run a second time later.
    EXPECT_EQ(loop.TimerCount(), 0u);

    // Commands given on the new server go to it.
    sequence.Run({{0, "status"}, {250, "/banidwrite"}});
    // Covers the 250 ms of the second command; "status" has a delay of 0 and is due at once.
    Pass(260);
    EXPECT_EQ(sent, (std::vector<std::string>{"/banid 1001 0", "/banid 1002 0", "status", "/banidwrite"}));
    // Still one entry: the sender pinned to the old server is not used for the new sequence.
    EXPECT_EQ(sentElsewhere.size(), 1u);
}

TEST_F(PlayerCommandsTest, PlainBanItemWithoutTimesSendsTheFirstRow) {
    // Only bans by IP and no times, so the menu has one plain ban item and none for ids.
    const RconDataDef untimed{"U", RconProtocol::HL, kRconBanIP, nullptr, 0, {}};
    games.defs[GameKind::Q3].RconData = &untimed;
    TwoSelected(GameKind::Q3);
    const auto menu = commands.BuildMenu();
    ASSERT_TRUE(Item(menu, kPlayerCmdBanIp));
    EXPECT_EQ(Item(menu, kPlayerCmdBanIp)->text, "Multi Ban IP");
    EXPECT_FALSE(Item(menu, kPlayerCmdBanId)) << "no bans by ID in this dialect";
    commands.Run(kPlayerCmdBanIp);
    EXPECT_EQ(sent, (std::vector<std::string>{"/banip 10.1.2.3 1", "/banip 10.1.2.4 1"}));
}

// Goes through the three conditions in turn: on another game the pop-up is missing, on Half-Life
// without the add-on it is grey, and with the add-on it is enabled.
TEST_F(PlayerCommandsTest, AdminPluginMenusNeedHalfLifeTheirAddOnAndCounterStrike) {
    TwoSelected(GameKind::Q3);
    auto menu = commands.BuildMenu();
    EXPECT_FALSE(Popup(menu, "Admin Mod")) << "only on Half-Life";
    EXPECT_FALSE(Item(menu, kPlayerCmdConsoleMessage));

    State().players.clear();
    CServerState& hl = TwoSelected(GameKind::HL, "valve");
    menu = commands.BuildMenu();
    EXPECT_EQ(Popup(menu, "Admin Mod"), false) << "grey without the add-on";
    EXPECT_EQ(Popup(menu, "AMX"), false);
    // Add-ons are told apart by their short names: "AM" enables Admin Mod and "AMXX" enables AMX,
    // while ClanMod stays grey because neither belongs to it.
    hl.info.addOns.push_back({0, "AM", "2.50", ""});
    hl.info.addOns.push_back({0, "AMXX", "1.8", ""});
    menu = commands.BuildMenu();
    EXPECT_EQ(Popup(menu, "Admin Mod"), true);
    EXPECT_EQ(Popup(menu, "AMX"), true);
    EXPECT_EQ(Popup(menu, "ClanMod"), false);
    // AMX is present by now, so it is the game directory "valve" that keeps these two grey.
    EXPECT_EQ(Popup(menu, "Change Team"), false) << "not Counter-Strike";
    EXPECT_EQ(Popup(menu, "Slap"), false);
}

TEST_F(PlayerCommandsTest, ChangeTeamAndSlapOnCounterStrike) {
    TwoSelected(GameKind::HL, "cstrike");
    State().info.addOns.push_back({0, "AMX", "1.0", ""});
    const auto menu = commands.BuildMenu();
    EXPECT_EQ(Popup(menu, "Change Team"), true);
    EXPECT_EQ(Popup(menu, "Slap"), true);
}

TEST_F(PlayerCommandsTest, NamesThatWouldBreakPluginCommandsAreRefusedWithANote) {
    CServerState& s = TwoSelected(GameKind::HL, "cstrike");
    // Put between quotes, this name would end the argument early and the console would read "quit"
    // as a command of its own.
    testsupport::EditPlayer(s.players, 1)->name = "x\"; quit; \"";
    // Counted beforehand, so that the check below finds exactly one new line, the note on the
    // refused name.
    const size_t lines = s.Rcon().Lines().size();
    commands.Run(PlayerCommand(kPlayerCmdAmx, 3));  // slap
    // A refused name drops only that player; Sarge is still slapped.
    EXPECT_EQ(sent, (std::vector<std::string>{"amx_slap \"Sarge\""}));
    ASSERT_EQ(s.Rcon().Lines().size(), lines + 1);
    EXPECT_EQ(s.Rcon().Lines().back().kind, RLK_NOTE);
    EXPECT_NE(s.Rcon().Lines().back().text.find("amx_slap"), std::string::npos);

    sent.clear();
    // Now both selected names are unfit, the first for a semicolon alone, and nothing may be sent
    // by either plug-in.
    testsupport::EditPlayer(s.players, 0)->name = "semi;colon";
    commands.Run(PlayerCommand(kPlayerCmdClanMod, 2));
    commands.Run(PlayerCommand(kPlayerCmdAdminMod, 3));
    EXPECT_TRUE(sent.empty());

    // Only the first name is mended, so each command goes out once. Admin Mod's command takes the
    // name without quotes, even with a space in it.
    testsupport::EditPlayer(s.players, 0)->name = "Plain Name";
    commands.Run(PlayerCommand(kPlayerCmdClanMod, 2));
    commands.Run(PlayerCommand(kPlayerCmdAdminMod, 0));
    EXPECT_EQ(sent, (std::vector<std::string>{"cm_clexec \"Plain Name\" \"kill\"",
                                              "admin_command admin_ct Plain Name"}));
}

TEST_F(PlayerCommandsTest, CopyDatabaseConsoleMessageAndStatus) {
    CServerState& s = TwoSelected(GameKind::HL);
    auto menu = commands.BuildMenu();
    // Copying from a single player makes no sense for two, so the item is grey, while copying the
    // whole table works with any selection.
    EXPECT_FALSE(Item(menu, PlayerCommand(kPlayerCmdCopy, 0))->enabled) << "two selected";
    EXPECT_FALSE(Item(menu, kPlayerCmdConsoleMessage)->enabled);
    commands.Run(PlayerCommand(kPlayerCmdCopy, 3));
    EXPECT_EQ(clipboard.text, rows.WholeTableText());

    commands.Run(PlayerCommand(kPlayerCmdDatabase, 0));
    // Both selected players are entered by one command; the next line checks the second of them.
    ASSERT_TRUE(database.Find(s.players[0].globalId));
    EXPECT_EQ(database.Find(s.players[1].globalId)->GetNamesText(), "Doom");
    commands.Run(PlayerCommand(kPlayerCmdDatabase, 3));  // Friend
    EXPECT_EQ(database.Find(s.players[1].globalId)->type, WONID_TYPE_FRIEND);
    commands.Run(PlayerCommand(kPlayerCmdDatabase, 7));
    EXPECT_EQ(dialogs.editorFor, s.players[1].globalId.ToString());

    // Changed straight in the records: BuildMenu reads the selection there, so no event is needed.
    // "Doom" is the only one left.
    testsupport::EditPlayer(s.players, 0)->selected = 0;
    menu = commands.BuildMenu();
    // With one player the label loses its "Multi" and the items for a single player become
    // available.
    EXPECT_EQ(Item(menu, kPlayerCmdKick)->text, "Kick");
    EXPECT_TRUE(Item(menu, kPlayerCmdConsoleMessage)->enabled);
    commands.Run(PlayerCommand(kPlayerCmdCopy, 2));
    EXPECT_EQ(clipboard.text, "10.1.2.4:27005");
    commands.Run(kPlayerCmdConsoleMessage);
    EXPECT_EQ(dialogs.consoleMessages, (std::vector<std::string>{"10.1.2.4:27005|QVOX Console Message: "}));
    commands.Run(kPlayerCmdStatus);
    EXPECT_EQ(sent, (std::vector<std::string>{"/listplayers"}));

    // Without RCON access the remote commands are grey.
    controller.GetCurrentServer().rconPassword.clear();
    // The items stay in the menu and are only disabled, so Item() still finds them and may be
    // dereferenced.
    menu = commands.BuildMenu();
    EXPECT_FALSE(Item(menu, kPlayerCmdKick)->enabled);
    EXPECT_FALSE(Item(menu, kPlayerCmdStatus)->enabled);
}

}  // namespace
