// The application's commands and services: the update table, the list and
// import commands, the RCON log import, joining, the log folders, the window
// title and the LogMod datagram.
#include <gtest/gtest.h>

#include "foundation/events/DebugLog.h"
#include "program/commands/AppFixture.h"
#include "support/ControlBytes.h"

namespace {

using namespace core;
using namespace apptest;

// Each test prepares settings and the answers of the dialog, launcher and window fakes, runs a
// command by its id, and then reads what the fakes recorded. Update gives a command's enabled and
// checked state, and Run obeys that state. Commands act on the controller's current server and
// list, so tests select a server first where one is needed.
class AppCommandsTest : public ::testing::Test, public AppFixture {};

TEST_F(AppCommandsTest, UpdateRulesWithSecureModeAndOneCheckedSortItem) {
    CRegistrySettings::WriteDword("Settings", "SecureMode", 1);
    CRegistrySettings::WriteDword("Settings", "ServerListSortType", 3);
    struct Row {
        int id;
        bool enabled;
        bool checked;
    };
    // Sort type 3 checks the game name item and no other. Secure mode disables opening and making
    // lists and two of the imports, but not the Steam import. Connect is disabled because no
    // server is selected yet.
    const Row rows[] = {
        {kCmdSortUnsorted, true, false}, {kCmdSortName, true, false},      {kCmdSortIpPort, true, false},
        {kCmdSortGameName, true, true},  {kCmdSortGameIpPort, true, false}, {kCmdOpenList, false, false},
        {kCmdNewList, false, false},     {kCmdImportHL, false, false},      {kCmdImportSSLF, false, false},
        {kCmdImportSteam, true, false},  {kCmdConnect, false, false},       {kCmdResolveHosts, true, false},
        {kCmdImportRconLog, true, false}, {kCmdReloadConfig, true, false},  {kCmdAbout, true, false},
        {kCmdHomePage, false, false},  // no address set
    };
    for (const Row& row : rows) {
        const AppCommandState s = State(row.id);
        EXPECT_EQ(s.enabled, row.enabled) << row.id;
        EXPECT_EQ(s.checked, row.checked) << row.id;
    }
    // A disabled command does not run, whatever started it.
    EXPECT_FALSE(commands.Run(kCmdOpenList));
    // No file dialog was asked for, so the refusal comes before the command does anything.
    EXPECT_TRUE(dialogs.fileDialogs.empty());

    // Only the setting changes here: the states are worked out from the current settings on each
    // query and not kept from before.
    CRegistrySettings::WriteDword("Settings", "SecureMode", 0);
    for (int id : {kCmdOpenList, kCmdNewList, kCmdImportHL, kCmdImportSSLF}) EXPECT_TRUE(State(id).enabled) << id;
    SelectServer(Host("127.0.0.1", kLoopback, 27015));
    EXPECT_TRUE(State(kCmdConnect).enabled);
    // The home page command depends on its address alone; once one is stored it is enabled and
    // passes that address to the user interface unchanged.
    CRegistrySettings::WriteString("Settings", "UrlHomePage", "https://qvox.invalid/");
    EXPECT_TRUE(State(kCmdHomePage).enabled);
    EXPECT_TRUE(commands.Run(kCmdHomePage));
    EXPECT_EQ(ui.urls, std::vector<std::string>{"https://qvox.invalid/"});

    // Nothing to run on this system: the updater is not an application command.
    AppCommandState s;
    // False means the id is not handled here, which is different from a command that is known but
    // disabled.
    EXPECT_FALSE(commands.Update(kCmdUpdater, s));
}

TEST_F(AppCommandsTest, SortCommandWritesTheValueEvenWhenUnchanged) {
    ASSERT_TRUE(commands.Run(kCmdSortIpPort));
    EXPECT_EQ(CRegistrySettings::ReadDword("Settings", "ServerListSortType", 0), 2u);
    // The file is saved on every write; gone, it shows whether the second
    // (unchanged) value was written.
    std::filesystem::remove(settings.SettingsFile());
    // The file was removed just before, so it can only exist again if this second run wrote the
    // same value 2 once more.
    ASSERT_TRUE(commands.Run(kCmdSortIpPort));
    EXPECT_TRUE(std::filesystem::exists(settings.SettingsFile()));
    int checked = 0;
    // Counting this way relies on the sort ids being consecutive from the first to the last.
    for (int id = kCmdSortUnsorted; id <= kCmdSortGameIpPort; ++id) checked += State(id).checked;
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(State(kCmdSortIpPort).checked);
}

TEST_F(AppCommandsTest, ImportsAndToolsOpenTheirDialogs) {
    // With secure mode on, these five commands must still run.
    CRegistrySettings::WriteDword("Settings", "SecureMode", 1);
    g_GameDefs[GameKind::HL].SetGameDir("/games/hl");
    for (int id : {kCmdImportSteam, kCmdPlayerDatabase, kCmdCapture, kCmdLanServer, kCmdAbout})
        EXPECT_TRUE(commands.Run(id)) << id;
    ASSERT_EQ(dialogs.imports.size(), 1u);
    EXPECT_EQ(dialogs.imports[0].first, kImportSteam);
    // The Steam import starts in the "config" folder below the Half-Life game folder, so
    // "/games/hl" becomes "/games/hl/config".
    EXPECT_EQ(dialogs.imports[0].second, std::filesystem::path("/games/hl/config"));
    EXPECT_EQ(dialogs.shown, (std::vector<std::string>{"players", "capture", "lan", "about"}));

    // A configuration that does not load is reported with the loader's text.
    app.SetConfigDir(settings.Dir() / "nocfg");
    // Run returns true even though loading fails: it tells that the command was carried out, and
    // the failure is reported in a message box.
    ASSERT_TRUE(commands.Run(kCmdReloadConfig));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(ui.messages[0].text.starts_with("Could not load config files in")) << ui.messages[0].text;
    EXPECT_EQ(ui.messages[0].icon, MessageIcon::Error);
}

TEST_F(AppCommandsTest, StandInsSayWhatIsMissingInTheChosenLanguage) {
    CMissingAppDialogs missing(ui);
    CMissingGameLauncher launcher(ui);
    CServerEntry server(registry);
    ASSERT_GT(lists.GetSize(), 0);
    CServerList& list = *lists.GetAt(0);
    // The order is part of the test: entry i must show string 62600 + i, from 62600 for the file
    // dialog to 62608 for the launcher. A new entry has to stand at the place that matches its
    // string number.
    const std::function<void()> standIns[] = {
        [&] { missing.ChooseFileToOpen({}); },
        [&] { missing.AskNewServerList(".sl28"); },
        [&] { missing.ImportServerList(kImportSteam, {}); },
        [&] { missing.ShowPlayerDatabaseEditor(); },
        [&] { missing.ShowCaptureDialog(); },
        [&] { missing.ShowLanServerDialog(); },
        [&] { missing.ShowAboutDialog(); },
        [&] { missing.ShowServerListProperties(list, false); },
        [&] { launcher.PrepareConnect(server, [](bool ready) { EXPECT_FALSE(ready); }); },
    };
    std::vector<std::string> english;
    for (const TranslatorLanguage& language : TranslatorLanguages()) {
        SCOPED_TRACE(language.code);
        translator.LoadLanguage(language.id);
        ui.messages.clear();
        for (const auto& standIn : standIns) standIn();
        ASSERT_EQ(ui.messages.size(), std::size(standIns));
        for (size_t i = 0; i < std::size(standIns); ++i) {
            const std::string& text = ui.messages[i].text;
            EXPECT_EQ(text, translator.GetString(unsigned(62600 + i)));
            EXPECT_FALSE(text.empty());
            if (language.id == CTranslator::kDefaultLanguage) {
                english.push_back(text);
            } else if (i < english.size()) {
                // The comparison needs the English texts, so it is made only for languages that
                // come after the default one in the table.
                EXPECT_NE(text, english[i]) << "not translated: " << text;
            }
        }
    }
    // Fails if the default language was not in the table, in which case nothing would have been
    // compared.
    EXPECT_EQ(english.size(), std::size(standIns));
}

TEST_F(AppCommandsTest, NewAndOpenListsRefuseExistingFilesAndListsInUse) {
    // The first text is the file name without its extension, the second the name shown for the
    // list.
    dialogs.newList = IAppDialogs::NewList{"clan", "Clan servers"};
    ASSERT_TRUE(commands.Run(kCmdNewList));
    EXPECT_EQ(dialogs.shown.back(), "new .sl28");
    // The fixture starts with one list, so the new one gets index 1 and becomes the current list.
    ASSERT_EQ(lists.GetSize(), 2);
    EXPECT_EQ(controller.GetCurrentListIndex(), 1);
    EXPECT_EQ(lists.GetAt(1)->displayName, "Clan servers");
    // Works on the current list, here the new one; the argument true is recorded as "filter".
    commands.ShowServerListProperties(true);
    EXPECT_EQ(dialogs.shown.back(), "properties Clan servers filter");

    lists.SaveAll();
    ASSERT_TRUE(std::filesystem::exists(settings.Dir() / "clan.sl28"));
    // This name belongs to a loaded list and to a file on disk. The message about the file
    // appears, so that check comes first.
    ASSERT_TRUE(commands.Run(kCmdNewList));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "The file 'clan.sl28' already exists!");
    EXPECT_EQ(ui.messages[0].icon, MessageIcon::Error);

    std::filesystem::copy_file(settings.Dir() / "clan.sl28", settings.Dir() / "other.sl28");
    dialogs.file = (settings.Dir() / "other.sl28").string();
    ASSERT_TRUE(commands.Run(kCmdOpenList));
    ASSERT_EQ(dialogs.fileDialogs.size(), 1u);
    EXPECT_EQ(dialogs.fileDialogs[0][0].pattern, "*.sl??");
    EXPECT_EQ(dialogs.fileDialogs[0][0].label, "QVOX Server List");
    // Still the one message from before: a copy under another name opens without complaint.
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(lists.GetSize(), 3);
    EXPECT_EQ(controller.GetCurrentListIndex(), 2);
    // The same file again, in any case of its name, is refused.
    for (const char* name : {"other.sl28", "OTHER.SL28", "clan.sl28"}) {
        // Each of the three names adds one message, which gives four in all, while the number of
        // lists stays at three. "clan.sl28" was never opened from a file but made by the New
        // command, and counts as in use just the same.
        dialogs.file = (settings.Dir() / name).string();
        ASSERT_TRUE(commands.Run(kCmdOpenList));
        EXPECT_EQ(ui.messages.back().text, "Server list is already in use!") << name;
    }
    EXPECT_EQ(ui.messages.size(), 4u);
    EXPECT_EQ(lists.GetSize(), 3);
}

// A list's older file, opened or made anew beside it, would be saved over the
// list: the list comes forward instead, and nothing is lost at the exits.
TEST_F(AppCommandsTest, OpeningOrMakingAFileALoadedListSavesToBringsThatListForward) {
    const std::filesystem::path dir = settings.Dir();
    CServerList& custom = *lists.GetAt(0);
    const auto add = [&](CServerList& list, uint16_t port) {
        list.AddServer(CServerEntry(registry, Host("127.0.0.1", kLoopback, port), 0, CServerUserData()));
    };
    // Loads a file into a separate list and returns its number of servers, or -1 when Load returns
    // an error text. It reads what is on disk and leaves the loaded lists alone.
    const auto count = [&](const char* name) {
        CServerList list(listServices);
        list.loadFile = name;
        list.loadType = CServerList::kNative;
        return list.Load().empty() ? int(list.Size()) : -1;
    };
    // Older files of one server, the lists' own of two.
    add(custom, 27001);
    // Saved with one server and copied as the older ".sl27" files. The second server is added
    // afterwards, so the count alone tells later whether an older file has replaced a newer one.
    lists.SaveAll();
    std::filesystem::copy_file(dir / "serverlist.sl28", dir / "serverlist.sl27");
    std::filesystem::copy_file(dir / "serverlist.sl28", dir / "other.sl27");
    add(custom, 27002);
    std::filesystem::remove(dir / "serverlist.sl28.backup");
    lists.SaveAll();
    std::filesystem::copy_file(dir / "serverlist.sl28", dir / "other.sl28");
    dialogs.file = (dir / "other.sl28").string();
    ASSERT_TRUE(commands.Run(kCmdOpenList));
    // "other.sl28" is now the second list, so both lists of the table below are loaded.
    ASSERT_EQ(lists.GetSize(), 2);
    ASSERT_EQ(lists.GetAt(1)->Size(), 2u);

    // Each file and the index of the list that must come forward. Another version number, another
    // case or the ".backup" ending still leads to the same list.
    const struct {
        std::string file;
        int list;
    } opened[] = {
        {(dir / "other.sl27").string(), 1},
        {(dir / "OTHER.SL05").string(), 1},
        {(dir / "other.sl28.backup").string(), 1},
        {(dir / "serverlist.sl27").string(), 0},
    };
    for (const auto& c : opened) {
        // With two lists, 1 - c.list is the other one, so the expected index can only come from
        // the command.
        controller.SelectServerList(1 - c.list);
        ui.messages.clear();
        dialogs.file = c.file;
        ASSERT_TRUE(commands.Run(kCmdOpenList));
        EXPECT_EQ(lists.GetSize(), 2) << c.file;
        EXPECT_EQ(controller.GetCurrentListIndex(), c.list) << c.file;
        ASSERT_EQ(ui.messages.size(), 1u) << c.file;
        EXPECT_EQ(ui.messages[0].text, "Server list is already in use!");
    }
    // The list's own file gone meanwhile: a new list of its name would still
    // be saved over it.
    std::filesystem::rename(dir / "other.sl28", dir / "moved.sl28");
    // "other.sl28" has just been renamed, so the check for an existing file no longer stops the
    // New command and only the check against loaded lists can.
    controller.SelectServerList(0);
    dialogs.newList = IAppDialogs::NewList{"other", "Other"};
    ASSERT_TRUE(commands.Run(kCmdNewList));
    EXPECT_EQ(lists.GetSize(), 2);
    EXPECT_EQ(controller.GetCurrentListIndex(), 1);
    EXPECT_EQ(ui.messages.back().text, "Server list is already in use!");

    // Two exits. The list this run did not change is not written again
    // where its file was moved away from.
    lists.SaveAll();
    lists.SaveAll();
    EXPECT_FALSE(std::filesystem::exists(dir / "other.sl28"));
    // Both files must still hold two servers; a count of 1 would mean that an older file's content
    // had been saved over the list.
    EXPECT_EQ(count("moved.sl28"), 2);
    EXPECT_EQ(count("serverlist.sl28"), 2);
}

TEST_F(AppCommandsTest, ServerLogFolderAndDailyFile) {
    const CHostAddress server = Host("example", kLoopback, 27015);
    const std::filesystem::path dir = services.GetServerLogDir(server);
    // The folder is named after the host text and the port, not after the numeric address.
    EXPECT_EQ(dir, settings.Dir() / "logs" / "example_27015");
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    ASSERT_TRUE(services.WriteServerLog(server, "one\n", ".log"));
    // The second write is appended to the same day's file. The text is written as given: "one"
    // brings its own line end and "two" gets none.
    ASSERT_TRUE(services.WriteServerLog(server, "two", ".log"));
    std::ifstream in(dir / "2006_12_31.log", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "one\ntwo");

    // Host texts come from lists and links: the folder stays one level below
    // "logs".
    for (const char* host : {"../../x", "a/b", "..", ".", "/etc", "a\\b", "x\ny"}) {
        // The parent must be exactly "logs", so neither a separator nor ".." in the host text can
        // move the folder elsewhere.
        const std::filesystem::path hostile = services.GetServerLogDir(Host(host, kLoopback, 27015));
        ASSERT_FALSE(hostile.empty()) << host;
        EXPECT_EQ(hostile.parent_path(), settings.Dir() / "logs") << host;
        EXPECT_EQ(hostile.filename().string().find_first_of("/\\\n"), std::string::npos) << host;
    }
    // Each separator becomes an underscore and the dots stay: "../../x" with port 27015 gives
    // ".._.._x_27015".
    EXPECT_EQ(services.GetServerLogDir(Host("../../x", kLoopback, 27015)).filename(), ".._.._x_27015");

    // No valid address: no folder, nothing written.
    for (const CHostAddress& bad : {Host("", kLoopback, 27015), Host("x", 0, 27015), Host("x", kIpNone, 27015),
                                    Host("x", kLoopback, 0)}) {
        // An empty host text, an address of 0 or kIpNone, or a port of 0 is each enough to make
        // the address invalid.
        EXPECT_TRUE(services.GetServerLogDir(bad).empty());
        EXPECT_FALSE(services.WriteServerLog(bad, "x", ".log"));
    }
}

TEST_F(AppCommandsTest, RconLogImportHandsEveryLineToAQueryOfTheCurrentServer) {
    const std::filesystem::path file = settings.Dir() / "server.log";
    // The four lines cover a log line with a CR LF end, plain text, a line that merely begins with
    // "Log", and a bare "L".
    std::ofstream(file, std::ios::binary) << "L 12/31/2006 - 10:00:00: \"a<1><STEAM_0:1:2><CT>\" say \"hi\"\r\n"
                                             "plain text\n"
                                             "Log file started\n"
                                             "L\n";
    dialogs.file = file.string();

    ASSERT_TRUE(commands.Run(kCmdImportRconLog));
    // The check for a selected server comes before the file dialog, so the user is not asked for a
    // file that could not be used.
    EXPECT_TRUE(dialogs.fileDialogs.empty());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "ERROR: You must select one server");
    EXPECT_TRUE(handed.empty());

    SelectServer(Host("127.0.0.1", kLoopback, 27015));
    ASSERT_TRUE(commands.Run(kCmdImportRconLog));
    ASSERT_EQ(dialogs.fileDialogs.size(), 1u);
    EXPECT_EQ(dialogs.fileDialogs[0][0].pattern, "*.log");
    // Only the line starting with "L " gets "og " put before it. The others are handed over as
    // they are, all without their line ends and in file order.
    EXPECT_EQ(handed, (std::vector<std::string>{"og L 12/31/2006 - 10:00:00: \"a<1><STEAM_0:1:2><CT>\" say \"hi\"",
                                                "plain text", "Log file started", "L"}));

    // A file that cannot be read ends the import quietly.
    handed.clear();
    dialogs.file = (settings.Dir() / "missing.log").string();
    ASSERT_TRUE(commands.Run(kCmdImportRconLog));
    EXPECT_TRUE(handed.empty());
    // The count is still the one from the missing server, so the unreadable file added no message.
    EXPECT_EQ(ui.messages.size(), 1u);
}

TEST_F(AppCommandsTest, JoiningStampsTheServerAndFollowsConnectionExit) {
    struct Case {
        uint32_t exit;
        std::vector<std::string> actions;
        bool saved;
    };
    // Exit 0 sends the window to the tray and saves the lists, 1 and 2 close the window without a
    // save at this point, and 3 does nothing further.
    const Case cases[] = {{0, {"tray"}, true}, {1, {"close"}, false}, {2, {"close"}, false}, {3, {}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exit);
        window.actions.clear();
        // Removed before each join, so its existence afterwards shows a save made by this join.
        std::filesystem::remove(settings.Dir() / "serverlist.sl28");
        CRegistrySettings::WriteDword("Settings", "ConnectionExit", c.exit);
        SelectServer(Host("127.0.0.1", kLoopback, uint16_t(27015 + c.exit)), true);
        // Each case has its own port and its own hour, 13 to 16, so a stamp left by an earlier
        // case cannot pass for this one.
        clock.SetNow(LocalMs(2006, 12, 31, 13 + int(c.exit)));

        ASSERT_TRUE(commands.Run(kCmdConnect));
        EXPECT_EQ(window.actions, c.actions);
        EXPECT_EQ(std::filesystem::exists(settings.Dir() / "serverlist.sl28"), c.saved);
        EXPECT_EQ(int64_t(controller.GetCurrentServer().lastConnected), clock.NowMs1601());
        // The current server and its entry in the list must both carry the stamp, or the list
        // would keep the old time.
        const CServerEntry* listed = lists.GetAt(0)->FindServer(kLoopback, uint16_t(27015 + c.exit));
        ASSERT_NE(listed, nullptr);
        EXPECT_EQ(int64_t(listed->lastConnected), clock.NowMs1601());
    }
    EXPECT_EQ(dialogs.shown, std::vector<std::string>(4, "wait"));

    // Each refusal ends the join before the next step and stamps nothing.
    window.actions.clear();
    // A later time than any stamp so far, so the check below would notice a refused join that
    // stamps anyway.
    clock.SetNow(LocalMs(2007, 1, 1, 12));
    dialogs.slotOk = false;
    launcher.calls.clear();
    ASSERT_TRUE(commands.Run(kCmdConnect));
    launcher.prepare = false;
    ASSERT_TRUE(commands.Run(kCmdConnect));
    // The first join passes the preparation and is refused in the waiting window; the second is
    // refused by the preparation itself. Neither reaches "connect".
    EXPECT_EQ(launcher.calls, (std::vector<std::string>{"prepare", "prepare"}));
    EXPECT_NE(int64_t(controller.GetCurrentServer().lastConnected), clock.NowMs1601());
    EXPECT_TRUE(window.actions.empty());

    // A join that goes on on the loop: Connect waits for it, and the stamp
    // and the exit come with its end.
    dialogs.slotOk = true;
    launcher.prepare = true;
    // The launcher now keeps its callback until Finish is called, so the join is still under way
    // when Run returns.
    launcher.defer = true;
    CRegistrySettings::WriteDword("Settings", "ConnectionExit", 0);
    ASSERT_TRUE(commands.Run(kCmdConnect));
    // Connect is disabled while a join is pending, so a second one cannot be started beside it.
    EXPECT_FALSE(State(kCmdConnect).enabled);
    EXPECT_TRUE(window.actions.empty());
    launcher.Finish(true);
    EXPECT_TRUE(State(kCmdConnect).enabled);
    EXPECT_EQ(int64_t(controller.GetCurrentServer().lastConnected), clock.NowMs1601());
    EXPECT_EQ(window.actions, std::vector<std::string>{"tray"});
}

TEST_F(AppCommandsTest, TwentyLinksOpenOneConnectingWindow) {
    SelectServer(Host("127.0.0.1", kLoopback, 27015), true);
    // Links handed over while the window is open, each with Connect and
    // each making its server current.
    dialogs.duringWait = [this] {
        // Runs inside the first Connect, while its window is open. The 19 links use ports 27016 to
        // 27034, and each Run must return true without opening a window of its own.
        for (uint16_t i = 1; i < 20; ++i) {
            SelectServer(Host("127.0.0.1", kLoopback, uint16_t(27015 + i)), true);
            ASSERT_TRUE(commands.Run(kCmdConnect));
        }
    };
    ASSERT_TRUE(commands.Run(kCmdConnect));
    EXPECT_EQ(dialogs.shown, std::vector<std::string>{"wait"});
    // The newest link's server is joined, after its own checks.
    EXPECT_EQ(launcher.calls, (std::vector<std::string>{"prepare", "prepare", "connect"}));
    // One "prepare" was for the first server and one for the newest, and the links in between were
    // skipped. The newest has port 27015 + 19 = 27034.
    const CServerEntry* joined = lists.GetAt(0)->FindServer(kLoopback, 27034);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(int64_t(joined->lastConnected), clock.NowMs1601());
    // The server the window was first opened for is not joined, so it must not be stamped.
    EXPECT_NE(int64_t(lists.GetAt(0)->FindServer(kLoopback, 27015)->lastConnected), clock.NowMs1601());
}

TEST(WindowTitle, ThreeForms) {
    platform::ManualClock clock;
    ServerModelContext model{clock};
    CServerStateRegistry registry{model};
    CServerEntry entry(registry, Host("127.0.0.1", kLoopback, 27015), 0, CServerUserData());
    CServerState& state = entry.State();
    state.info.name = "Clan Arena";
    state.info.players = 5;
    state.info.maxPlayers = 16;

    EXPECT_EQ(MakeWindowTitle("2.10", state, WindowState::Normal), "QVOX 2.10   Clan Arena");
    // The name and player counts are set, but infoTime is still 0, so the short form leaves them
    // out.
    EXPECT_EQ(MakeWindowTitle("2.10", state, WindowState::Minimized), "QVOX");
    state.infoTime = 1;
    EXPECT_EQ(MakeWindowTitle("2.10", state, WindowState::Minimized), "QVOX   5/16 Clan Arena");
    EXPECT_EQ(MakeWindowTitle("2.10", state, WindowState::InTrayWithTraffic), "QVOX   5/16 Clan Arena");
    // The normal form is the same with or without infoTime: version and name, no player counts.
    EXPECT_EQ(MakeWindowTitle("2.10", state, WindowState::Normal), "QVOX 2.10   Clan Arena");

    // A name's control bytes never reach the title: one line, escaped.
    for (const testsupport::EscapedText& text : testsupport::ControlByteTexts()) {
        state.info.name = text.raw;
        // The long one is cut where its escaped form is plain ASCII.
        const std::string shown =
            text.shown.size() <= kMaxTitleTextBytes ? text.shown : text.shown.substr(0, kMaxTitleTextBytes) + "...";
        EXPECT_EQ(MakeWindowTitle("2.10", state, WindowState::Normal), "QVOX 2.10   " + shown);
        EXPECT_EQ(MakeWindowTitle("2.10", state, WindowState::InTray), "QVOX   5/16 " + shown);
    }
    // Windows-1252 is read as the lists show it; its C1 stand-ins are escaped too.
    state.info.name = "caf\xe9 \x81";
    // The byte E9 is not valid UTF-8 here and is read as é, written C3 A9. The byte 81 has no
    // printable character and becomes U+0081, whose two UTF-8 bytes C2 81 are shown as escapes.
    EXPECT_EQ(MakeWindowTitle("2.10", state, WindowState::Normal), "QVOX 2.10   caf\xc3\xa9 \\xC2\\x81");
    // A long name is cut where a title bar could still show it, never inside a character.
    state.info.name = "\xc3\xa9" + std::string(10000, 'x');
    // The two bytes of é and kMaxTitleTextBytes - 2 times "x" fill the limit exactly, so the limit
    // counts bytes and not characters.
    const std::string title = MakeWindowTitle("2.10", state, WindowState::Normal);
    EXPECT_EQ(title, "QVOX 2.10   \xc3\xa9" + std::string(kMaxTitleTextBytes - 2, 'x') + "...");
    state.info.name = std::string(kMaxTitleTextBytes - 1, 'x') + "\xc3\xa9";
    // Here é would begin at the last byte allowed and end one past it, so it is dropped whole and
    // the text stays one byte under the limit.
    EXPECT_EQ(MakeWindowTitle("2.10", state, WindowState::Normal),
              "QVOX 2.10   " + std::string(kMaxTitleTextBytes - 1, 'x') + "...");
}

TEST_F(AppCommandsTest, UpdateWindowTitleShowsTheCurrentServer) {
    SelectServer(Host("127.0.0.1", kLoopback, 27015));
    controller.GetCurrentServer().State().info.name = "Dust";
    services.UpdateWindowTitle();
    ASSERT_EQ(window.titles.size(), 1u);
    // Only the two ends are compared, so the test does not depend on the program's version number.
    EXPECT_TRUE(window.titles[0].starts_with("QVOX "));
    EXPECT_TRUE(window.titles[0].ends_with("   Dust"));
}

// A resolver that fails the test when it is called, so any host lookup is noticed at once.
uint32_t NoLookup(std::string_view name) {
    ADD_FAILURE() << "looked up " << name;
    return kIpNone;
}

TEST_F(AppCommandsTest, LogModCommandReachesThePluginPort) {
    CQVOXSocket peer{loop, clock, timers.timer1000, errors};
    ASSERT_TRUE(peer.Init(0));
    std::vector<std::string> received;
    peer.SetReceiver([&](const uint8_t* d, size_t n, const CEndpoint& from) {
        // Keeps only datagrams sent from the application's socket, as others may reach this
        // loopback port.
        if (from.port == socket.GetUDPPort()) received.emplace_back(reinterpret_cast<const char*>(d), n);
    });
    ScopedHostResolver noLookup(NoLookup);

    SelectServer(Host("127.0.0.1", kLoopback, 27015));
    CServerState& state = controller.GetCurrentServer().State();
    // No port rule: nothing goes out.
    EXPECT_FALSE(services.SendLogModCommand("Status"));
    // The port rule names the peer's port, so the command arrives where the test can read it.
    state.rules.Add("lm_port", std::to_string(peer.GetUDPPort()));
    // A host name in the address rule is not looked up: the server's own
    // address takes its place.
    state.rules.Add("lm_addr", "logmod.example.com");
    ASSERT_TRUE(services.SendLogModCommand("Status"));
    ASSERT_TRUE(RunUntil([&] { return received.size() == 1; }));
    // The command text follows four FF bytes and "LogMod: ", with no terminator or line end after
    // it.
    EXPECT_EQ(received[0], std::string("\xff\xff\xff\xffLogMod: Status"));

    // A numeric address rule (with a port the port rule replaces) is followed.
    state.rules.Remove("lm_addr");
    state.rules.Add("lm_addr", "127.0.0.1:1");
    // The address rule gives port 1, but the datagram still reaches the peer, so the port comes
    // from "lm_port". The server state is passed in here instead of being taken from the current
    // server.
    ASSERT_TRUE(services.SendLogModCommand("Map de_dust", &state));
    ASSERT_TRUE(RunUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received[1], std::string("\xff\xff\xff\xffLogMod: Map de_dust"));

    state.rules.Remove("lm_port");
    // A port of 0 is treated like a missing port rule: the call returns false.
    state.rules.Add("lm_port", "0");
    EXPECT_FALSE(services.SendLogModCommand("Status"));
}

}  // namespace
