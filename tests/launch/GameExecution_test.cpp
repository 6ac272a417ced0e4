/*
 * Drives a launcher that joins a game server against fakes: one shell script stands in for the
 * game, the Wine command, the second instance and the extra programs, and leaves a record of how
 * it was started. The fixture builds the launcher, the return handler and their services; a test
 * changes the game definition, server or settings, runs a join and compares records, messages,
 * "connect.log" and presence. Time comes from a manual clock, and the 100 ms source on which the
 * launcher notices that a game has ended is fired by hand. Further tests run the return actions
 * directly, without a join.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "config/games/GameDef.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Translator.h"
#include "launch/ExeAppList.h"
#include "launch/GameExecution.h"
#include "launch/irc/IrcDirectory.h"
#include "rcon/playerdb/WONIDDatabase.h"
#include "FakeIrc.h"
#include "master/MasterConnection.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "platform/PollEventLoop.h"
#include "support/FakeUserInterface.h"
#include "support/ConsoleCapture.h"
#include "support/ControlBytes.h"
#include "support/HostAddress.h"
#include "support/IsolatedSettings.h"
#include "support/TestSupport.h"

namespace {

using Record = std::vector<std::string>;  // one start of fake_game.sh: its lines

// The records fake_game.sh appended to file, one per start.
std::vector<Record> ReadRecords(const std::filesystem::path& file) {
    // The list starts with one open record, and each "end" line opens the next. Lines "program=a",
    // "end" give {{"program=a"}, {}} before the last step.
    std::vector<Record> records(1);
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line == "end") {
            records.emplace_back();
            continue;
        }
        records.back().push_back(line);
    }
    // Drops the record still open. After a final "end" it is empty; otherwise it belongs to a
    // program still writing, so a half-written start is not counted. A missing file gives an empty
    // list the same way.
    records.pop_back();
    return records;
}

// Ends a process the test started itself (or that a fake left behind).
void EndProcess(int pid) {
    // To kill(), 0 means the whole process group and -1 every process it may signal, so a pid that
    // was never set must not reach it.
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
}

struct Dialogs final : core::CMissingAppDialogs {
    explicit Dialogs(core::IUserInterface& ui) : CMissingAppDialogs(ui) {}
};

// Members are built in the order they are declared and destroyed in reverse, and many hold
// pointers or references to earlier ones: the paths need dir, server needs registry, launcher
// needs returns. Keep that order when adding one.
class GameExecutionTest : public ::testing::Test {
protected:
    GameExecutionTest() {
        translator.LoadLanguage(CTranslator::kDefaultLanguage);
        model.gameTable = &games;
        CGameDef& def = games.defs[GameKind::Q3];
        def.ConnectType = ConnectType::Parameter;
        def.ParamConnect[0] = "+connect";
        def.ParamConnect[1] = "<CONNECTADDRPORT>";
        def.ParamPassword[0] = "+password";
        def.ParamPassword[1] = "<PASSWORD>";
        def.Flags = kGameConnect;
        def.RunningFileName = gameName.c_str();
        // The folder must exist before InstallGame, because copy_file creates no directories.
        std::filesystem::create_directories(gameDir);
        InstallGame("game.sh");
        // Programs inherit this environment when they are started, so a test that wants another
        // mode must set it before the join.
        setenv("FAKE_GAME_RECORD", record.c_str(), 1);
        setenv("FAKE_GAME_MODE", "exit:0", 1);
        // With the fake as Wine command, a Windows game leaves a record too, one whose program is
        // the fake itself and whose first argument is the game.
        CRegistrySettings::WriteString("Settings", "WineCommand", FakeGame().string());

        server.State().SetGameKind(GameKind::Q3);
        // A non-zero time counts as a server that has answered; with 0 the join is refused.
        server.State().infoTime = 1;
        server.State().info.name = "Test server";
        // The space makes a password that was split into two arguments visible in the records.
        server.password = "pa ss";
    }
    // Runs while the members still exist, so the left processes are ended before the temporary
    // folder goes. A test that starts a long-running process has to put its pid in leftOver.
    ~GameExecutionTest() override {
        for (int pid : leftOver) EndProcess(pid);
        unsetenv("FAKE_GAME_RECORD");
        unsetenv("FAKE_GAME_MODE");
    }

    static std::filesystem::path FakeGame() { return testsupport::SourceDir() / "tests" / "peers" / "fake_game.sh"; }
    // The game's program: a copy of the fake under name in the game folder.
    void InstallGame(const std::string& name) {
        // A copy has a path of its own, which is how the "program=" line tells the game from the
        // other uses of the fake. The name matters as well: tests pick "game.exe" or "steam" to
        // get the launcher's special handling. Calling this again switches the game over.
        std::filesystem::copy_file(FakeGame(), gameDir / name, std::filesystem::copy_options::overwrite_existing);
        games.defs[GameKind::Q3].SetGameDir(gameDir.string());
        games.defs[GameKind::Q3].SetExeFile(name);
    }

    // Runs a join to its end; the manual clock moves advanceMs per 10 ms
    // once ready says so.
    bool Join(int advanceMs = 10, std::function<bool()> ready = {}, CGameExecution* by = nullptr) {
        CGameExecution& joining = by ? *by : launcher;
        std::optional<bool> result;
        // Loop timers run in real time and the launcher's clock only moves here, so advanceMs sets
        // the speed: 100 per 10 ms lets 5 s of launcher time pass in about half a second.
        const auto advance = loop.AddTimer(10, [&] {
            if (!ready || ready()) clock.Advance(advanceMs);
        });
        // Stops a join that never answers after two real minutes. The result is then still empty,
        // which the check below reports as a failure.
        const auto limit = loop.AddTimer(120000, [&] { loop.Quit(1); });
        joining.ConnectToServer(server, [&](bool started) {
            result = started;
            loop.Quit(0);
        });
        // The answer can come from inside ConnectToServer, for example on a refusal. The loop is
        // then skipped, since the callback that would end it has already run.
        if (!result) loop.Run();
        // Both timers refer to locals of this call and must be gone before it returns, as tests go
        // on using the loop.
        loop.RemoveTimer(advance);
        loop.RemoveTimer(limit);
        EXPECT_TRUE(result.has_value()) << "the join never ended";
        EXPECT_FALSE(joining.IsJoining());
        return result.value_or(false);
    }
    // The records once count of them are there (the programs run on their own).
    std::vector<Record> Records(size_t count) const {
        // Waits at most 2000 times 10 ms, about 20 s, then returns whatever is there, perhaps
        // fewer or more than count. Callers therefore check the size themselves.
        for (int i = 0; i < 2000 && ReadRecords(record).size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ReadRecords(record);
    }

    // The game's program name, found by name in the system's process list:
    // one of this test process's own, so that tests run side by side never
    // find each other's game.
    const std::string gameName = "q3game-" + std::to_string(getpid());
    testsupport::IsolatedSettings settings;
    CTranslator translator;
    ScopedTranslator useTranslator{translator};
    GameTable games;
    // Stands still unless a test or Join advances it, so play times computed from it come out
    // exact.
    platform::ManualClock clock;
    core::ServerModelContext model{clock};
    CServerStateRegistry registry{model};
    CServerEntry server{registry, testsupport::Host("127.0.0.1", 27960), 0, CServerUserData()};
    platform::PollEventLoop loop;
    testsupport::FakeUserInterface ui;
    Dialogs dialogs{ui};
    // Nothing in the loop fires this source. A test calls Fire to give the launcher one tick, and
    // until then an ended game goes unnoticed.
    CEventSource timer100{kEventTimer100};
    CEventSource management{kEventTimer1000};
    master::CMasterServerConnectionNew masterConnection{{loop, clock, timer100, management}};
    testsupport::TempDir dir;
    // These paths are computed from dir while the fixture is being built, so they must stay below
    // it.
    std::filesystem::path gameDir = dir / "games" / "q3";
    std::filesystem::path workingDir = dir / "work";
    std::filesystem::path record = dir / "record.txt";
    std::vector<int> leftOver;
    CWONIDDatabase database;
    std::vector<std::pair<CEndpoint, std::string>> consoleMessages;
    // The lambda is called on the spot, before the constructor body, so it may use only members
    // declared above. It also creates the working folder that launcher shares.
    CGameReturn returns{[&] {
        std::filesystem::create_directories(dir / "work");
        GameReturnContext c{loop, clock};
        c.master = &masterConnection;
        c.workingDir = dir / "work";
        c.database = &database;
        c.sendConsoleMessage = [this](const CEndpoint& to, std::string_view text) {
            consoleMessages.emplace_back(to, text);
        };
        return c;
    }()};
    // Holds pointers to returns, masterConnection and timer100, so it is declared after them and
    // destroyed before them.
    CGameExecution launcher{[&] {
        GameExecutionContext c{loop, clock, ui, dialogs};
        c.master = &masterConnection;
        c.workingDir = dir / "work";
        // The program started as second instance is the fake as well, so its arguments can be read
        // from the records.
        c.programFile = FakeGame().string();
        c.returns = &returns;
        c.timer100 = &timer100;
        return c;
    }()};

    // The "Return: " lines of "connect.log".
    std::vector<std::string> Returns() const {
        // Cuts off what stands before "Return: " so that no time stamp has to be matched.
        // Splitting at "\n" leaves the "\r" of the line end in each result, and comparisons must
        // include it.
        std::vector<std::string> lines;
        std::istringstream log(testsupport::ReadFile(workingDir / "connect.log"));
        for (std::string line; std::getline(log, line);)
            if (const size_t at = line.find("Return: "); at != std::string::npos) lines.push_back(line.substr(at));
        return lines;
    }
};

}  // namespace

TEST_F(GameExecutionTest, ServerThatNeverAnsweredIsNotJoined) {
    // Takes back the answer time set by the fixture, so the join is refused although address, game
    // and password are all in place.
    server.State().infoTime = 0;
    EXPECT_FALSE(Join());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Cannot connect to server without server details.");
    EXPECT_EQ(ui.messages[0].caption, "Error");
    // Switched back at once; a game that never started has no return.
    EXPECT_EQ(masterConnection.OwnRecord().status, uint32_t(master::BUDDY_ONLINE));
    EXPECT_FALSE(std::filesystem::exists(workingDir / "connect.log"));
    EXPECT_TRUE(ReadRecords(record).empty());
    EXPECT_FALSE(launcher.IsRunning());
}

TEST_F(GameExecutionTest, GameStartsFromItsArgumentVectorAndIsWatched) {
    testsupport::ConsoleCapture console;
    ASSERT_TRUE(Join());
    const std::vector<Record> records = Records(1);
    ASSERT_EQ(records.size(), 1u);
    // Compares the whole record, so an extra, missing or reordered argument fails. "pa ss" arrives
    // as one argument without quotes, and WINEPREFIX is empty because a native program needs none.
    EXPECT_EQ(records[0], (Record{"program=" + (gameDir / "game.sh").string(), "arg=+password", "arg=pa ss",
                                  "arg=+connect", "arg=127.0.0.1:27960", "folder=" + gameDir.string(),
                                  "WINEPREFIX="}));
    // The console shows the command line, the password masked.
    const std::string program = (gameDir / "game.sh").string();
    EXPECT_TRUE(console.Contains("Executing " + program + " \"" + program +
                                 "\" +password \"*****\" +connect 127.0.0.1:27960\n"))
        << console.Text();
    EXPECT_FALSE(console.Contains("pa ss"));
    // The fake may have exited by now. The launcher still counts it as running, and no return is
    // logged, because timer100 has not been fired.
    EXPECT_TRUE(launcher.IsRunning());
    EXPECT_GT(launcher.WatchedProcess().pid, 0);
    EXPECT_TRUE(Returns().empty());
    EXPECT_EQ(masterConnection.OwnRecord().status, uint32_t(master::BUDDY_INGAME));
    EXPECT_EQ(masterConnection.OwnRecord().connectPort, 27960);
    // The record is stored for the return, RULE bound to its rules.
    CConnectInfo stored;
    ASSERT_TRUE(stored.Load());
    EXPECT_EQ(stored.Substitute("<SERVERNAME>"), "Test server");
    const std::string log = testsupport::ReadFile(workingDir / "connect.log");
    EXPECT_NE(log.find("Connect: "), std::string::npos);
    EXPECT_NE(log.find("127.0.0.1:27960, Test server\r\n"), std::string::npos);
}

TEST_F(GameExecutionTest, GameThatCannotStartIsSaidAndTraced) {
    testsupport::ConsoleCapture console;
    // Only the definition changes and no such file is installed, so the failure comes from
    // starting the program, after the server checks have passed.
    games.defs[GameKind::Q3].SetExeFile("missing.sh");
    EXPECT_FALSE(Join());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].text.find("missing.sh"), std::string::npos) << ui.messages[0].text;
    EXPECT_TRUE(console.Contains("Error: CreateProcess failed: ")) << console.Text();
    EXPECT_FALSE(launcher.IsRunning());
}

TEST_F(GameExecutionTest, ServerTextsReachConnectLogAsOneEscapedLineEach) {
    const std::vector<testsupport::EscapedText>& texts = testsupport::ControlByteTexts();
    for (const testsupport::EscapedText& text : texts) {
        // The same raw text serves as name and as folder, so each log line must show its escaped
        // form in two places.
        server.State().info.name = text.raw;
        server.State().info.gameDir = text.raw;
        ASSERT_TRUE(Join()) << text.shown;
    }
    // The result is not needed. The call waits until every game has written its record, so that
    // none is still writing when the test's folder is removed.
    Records(texts.size());
    std::vector<std::string> lines;
    std::istringstream log(testsupport::ReadFile(workingDir / "connect.log"));
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    // One line per join: a line break written unescaped would split its entry and raise the count.
    ASSERT_EQ(lines.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i].shown);
        // The game text names the folder, the line ends with the name.
        EXPECT_NE(lines[i].find(" - " + texts[i].shown), std::string::npos) << lines[i];
        // The log ends its lines with "\r\n" and getline removes only the "\n".
        EXPECT_TRUE(lines[i].ends_with(", " + texts[i].shown + "\r")) << lines[i];
    }
}

TEST_F(GameExecutionTest, TheGameGetsTheFolderItsFilesAreWrittenTo) {
    CGameDef& def = games.defs[GameKind::Q3];
    def.ConnectType = ConnectType::HL;
    def.NoModGameDir = "valve";
    server.State().info.password = 1;
    server.password = "pa-ss";  // through qvoxtmp0.cfg
    for (const char* folder : {"valve", "my-mod", "my mod"}) std::filesystem::create_directories(gameDir / folder);

    server.State().info.gameDir = "my-mod";
    ASSERT_TRUE(Join());
    std::vector<Record> records = Records(1);
    ASSERT_EQ(records.size(), 1u);
    // Counts instead of comparing positions: the switch and the folder must each be there exactly
    // once, wherever the other arguments stand.
    EXPECT_EQ(std::count(records[0].begin(), records[0].end(), "arg=-game"), 1);
    EXPECT_EQ(std::count(records[0].begin(), records[0].end(), "arg=my-mod"), 1);
    EXPECT_TRUE(std::filesystem::exists(gameDir / "my-mod" / "qvoxtmp0.cfg"));

    // No "-game" for a folder the game cannot be given, so no file in it
    // either: with no folder of its own the join stops before anything starts.
    server.State().info.gameDir = "my mod";
    EXPECT_FALSE(Join());
    // Still the one record of the first join, so the refused one started nothing.
    EXPECT_EQ(ReadRecords(record).size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(gameDir / "my mod" / "qvoxtmp0.cfg"));
    // The refused join must not fall back to the default folder either and leave the password
    // there.
    EXPECT_FALSE(std::filesystem::exists(gameDir / "valve" / "qvoxtmp0.cfg"));
}

TEST_F(GameExecutionTest, AServerTextThatWouldBeAnOptionOfAnExtraProgramStopsTheJoin) {
    CExeAppList apps;
    // Harmless in itself and first in the list. If entries were checked one at a time just before
    // their start, this one would have left a record by the time the second is refused.
    apps.entries.push_back({FakeGame().string(), "first", ExeAppEntry::kOnConnect, CProcessPriority(), ""});
    apps.entries.push_back({FakeGame().string(), "--title <SERVERNAME>", ExeAppEntry::kOnConnect, CProcessPriority(), ""});
    ASSERT_TRUE(CRegistrySettings::WriteExeAppList(apps));
    // "--title <SERVERNAME>" becomes the words "--title" and "--output=evil.log". The second
    // begins with "-" through the server's text alone, so the program could take it for an option.
    server.State().info.name = "--output=evil.log";
    EXPECT_FALSE(Join());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].text.find("fake_game.sh"), std::string::npos) << ui.messages[0].text;
    EXPECT_NE(ui.messages[0].text.find("<SERVERNAME>"), std::string::npos) << ui.messages[0].text;
    EXPECT_TRUE(ReadRecords(record).empty()) << "checked before the first program starts";
    EXPECT_TRUE(Returns().empty());

    // So does any that would start a word with "-".
    ui.messages.clear();
    server.State().info.name = "-1";
    EXPECT_FALSE(Join());
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(ReadRecords(record).empty());

    // A name that starts no word with "-" is one argument as it is.
    ui.messages.clear();
    server.State().info.name = "Clan -=X=- --x";
    ASSERT_TRUE(Join());
    const std::vector<Record> records = Records(3);
    // Two extra programs and the game run side by side and may record in any order, so the titled
    // one is found by its first argument. The size test guards the index 2 used below.
    const auto titled = std::find_if(records.begin(), records.end(),
                                     [](const Record& r) { return r.size() > 2 && r[1] == "arg=--title"; });
    ASSERT_NE(titled, records.end());
    EXPECT_EQ((*titled)[2], "arg=Clan -=X=- --x");
}

TEST_F(GameExecutionTest, SimpleExecStartsTheGameWithoutWatchingIt) {
    // Added to the flags, as the game must still be one that can be joined.
    games.defs[GameKind::Q3].Flags |= kGameSimpleExec;
    CExeAppList apps;
    apps.entries.push_back({FakeGame().string(), "extra", ExeAppEntry::kOnConnect, CProcessPriority(), ""});
    ASSERT_TRUE(CRegistrySettings::WriteExeAppList(apps));
    // False here does not mean that nothing ran: the game is started but not watched, and the
    // record below proves the start.
    EXPECT_FALSE(Join());
    const std::vector<Record> records = Records(1);
    ASSERT_EQ(records.size(), 1u) << "no extra program";
    // Not watched, so switched back at once: the presence is online again.
    EXPECT_EQ(masterConnection.OwnRecord().status, uint32_t(master::BUDDY_ONLINE));
    // Unlike a game that never started, this one did run, so its return is logged, at once.
    EXPECT_EQ(Returns().size(), 1u);
    EXPECT_FALSE(launcher.IsRunning());
}

TEST_F(GameExecutionTest, WindowsProgramRunsThroughTheWineCommand) {
    // The ending ".exe" sends the start through the Wine command. The fake is recorded as the
    // program, the game's path moves to the first argument and the game's own arguments follow it.
    InstallGame("game.exe");
    ASSERT_TRUE(Join());
    const std::vector<Record> records = Records(1);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_GE(records[0].size(), 3u);
    EXPECT_EQ(records[0][0], "program=" + FakeGame().string());
    EXPECT_EQ(records[0][1], "arg=" + (gameDir / "game.exe").string());
    EXPECT_EQ(records[0][2], "arg=+password");
    EXPECT_EQ(records[0].back(), "WINEPREFIX=" + settings.WinePrefix().string());
}

TEST_F(GameExecutionTest, WaitingForAnExtraProgramKeepsTheLoopRunning) {
    CExeAppList apps;
    // Parameters are split into words before the placeholders: the password stays one argument.
    apps.entries.push_back({FakeGame().string(), "first <PASSWORD>",
                            ExeAppEntry::kOnConnect | ExeAppEntry::kWait, CProcessPriority(), ""});
    ASSERT_TRUE(CRegistrySettings::WriteExeAppList(apps));
    // Keeps the extra program alive long enough for the timer below to be seen firing.
    setenv("FAKE_GAME_MODE", "sleep:2", 1);
    int ticksBeforeTheGame = 0;
    const auto timer = loop.AddTimer(50, [&] {
        // Exactly one record means that the extra program has started and the game has not. A wait
        // that blocked the loop would leave this count near zero.
        if (ReadRecords(record).size() == 1) ++ticksBeforeTheGame;
    });
    ASSERT_TRUE(Join());
    loop.RemoveTimer(timer);
    EXPECT_GT(ticksBeforeTheGame, 5) << "timers fired while the program ran, before the game started";
    const std::vector<Record> records = Records(2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0][1], "arg=first");
    EXPECT_EQ(records[0][2], "arg=pa ss");
    EXPECT_EQ(records[1][0], "program=" + (gameDir / "game.sh").string());
}

TEST_F(GameExecutionTest, ClosingSamePathProgramsSparesReusedPids) {
    const std::filesystem::path tool = dir / "tool";
    // A copy gives the program to be closed a path of its own, different from the /bin/sleep that
    // the other process really runs.
    std::filesystem::copy_file("/bin/sleep", tool);
    auto same = platform::SpawnProcess({tool.string(), {"600"}, {}});
    auto other = platform::SpawnProcess({"/bin/sleep", {"600"}, {}});
    ASSERT_TRUE(same && other);
    leftOver = {same->Id().pid, other->Id().pid};
    // The second entry names a pid whose process started at another time.
    platform::ProcessId reused = other->Id();
    // A pid alone does not identify a process, since the system hands it out again; pid and start
    // time together do. One tick more makes this the identity of a process that is gone.
    reused.startTime += 1;
    GameExecutionContext c{loop, clock, ui, dialogs};
    c.workingDir = workingDir;
    c.listProcesses = [&](std::vector<RunningProcess>& list) {
        // Both entries carry the path that is to be closed, so only the start time can save the
        // second.
        list = {{same->Id(), tool.string()}, {reused, tool.string()}};
        return true;
    };
    CGameExecution closing(std::move(c));
    CExeAppList apps;
    apps.entries.push_back({tool.string(), "", ExeAppEntry::kKillAllOnConnect, CProcessPriority(), ""});
    ASSERT_TRUE(CRegistrySettings::WriteExeAppList(apps));

    std::optional<bool> result;
    closing.ConnectToServer(server, [&](bool started) {
        result = started;
        loop.Quit(0);
    });
    loop.Run();
    EXPECT_EQ(result, true);
    // This process is the parent, so it can collect the exit itself, and it waits up to 10 s for
    // it.
    EXPECT_TRUE(same->WaitForExit(10000).has_value()) << "closed";
    EXPECT_FALSE(other->HasExited()) << "spared";
}

TEST_F(GameExecutionTest, SecondInstanceWaitsForTheGameWhenItsProcessIsKnown) {
    // With this setting a join also starts the launcher's program file as a second instance, which
    // is to wait for the game.
    CRegistrySettings::WriteDword("Settings", "ConnectionExit", 2);
    ASSERT_TRUE(Join());
    std::vector<Record> records = Records(2);
    ASSERT_EQ(records.size(), 2u);
    // Game and second instance run side by side: either may record first.
    if (records[0][0] != "program=" + (gameDir / "game.sh").string()) std::swap(records[0], records[1]);
    EXPECT_EQ(records[1], (Record{"program=" + FakeGame().string(), "arg=-PATH:" + workingDir.string(),
                                  "arg=-WAITFORPROCESS:" + std::to_string(launcher.WatchedProcess().pid),
                                  "arg=-RETURNFROMSERVER", "folder=" + workingDir.string(), "WINEPREFIX="}));

    // Through Steam: the game's process is never found, so no second instance.
    // The clock moves once Steam has written its record and is exiting, so
    // that on a loaded machine it is not yet running 5 s later.
    std::filesystem::remove(record);
    InstallGame("steam");
    ASSERT_TRUE(Join(100, [this] { return !ReadRecords(record).empty(); }));
    records = Records(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0][0], "program=" + (gameDir / "steam").string());
}

TEST_F(GameExecutionTest, SteamHandsTheGameOver) {
    CRegistrySettings::WriteDword("Settings", "ConnectionExit", 2);
    InstallGame("steam");
    // In this mode the fake starts a child under gameName, the name the definition gives for the
    // running game, and writes the child's pid to a file beside the record.
    setenv("FAKE_GAME_MODE", ("child:" + gameName).c_str(), 1);
    const bool started = Join();
    std::string childPid = testsupport::ReadFile(record.string() + ".child");
    while (!childPid.empty() && childPid.back() == '\n') childPid.pop_back();
    // Noted before the first ASSERT, because a failing one leaves the test and the child would
    // otherwise stay behind. The check is needed since stoi throws on an empty string.
    if (!childPid.empty()) leftOver.push_back(std::stoi(childPid));
    ASSERT_TRUE(started);
    ASSERT_FALSE(childPid.empty());
    EXPECT_EQ(launcher.WatchedProcess().pid, std::stoi(childPid));
    const std::vector<Record> records = Records(2);
    ASSERT_EQ(records.size(), 2u);
    // Steam and the second instance may record in either order, so the second instance is
    // recognised by its program.
    const Record& second = records[1][0] == "program=" + FakeGame().string() ? records[1] : records[0];
    ASSERT_GE(second.size(), 3u);
    EXPECT_EQ(second[2], "arg=-WAITFORPROCESS:" + childPid);
}

namespace {

// The child ended (a zombie until the launcher reaps it), within 10 s.
bool WaitUntilEnded(int pid) {
    // An ended child stays a zombie until its parent collects it, and here that happens only on a
    // tick. Waiting for the pid to vanish would therefore never succeed, so state Z counts as
    // ended.
    for (int i = 0; i < 1000; ++i) {
        const std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
        // The program name stands in parentheses and may itself contain ")" or spaces, so the
        // state is looked for after the last one: "12 (a) b) Z 1" gives ") Z".
        const size_t close = stat.rfind(')');
        // An empty text means that the entry is gone, so the process has ended and been collected.
        if (stat.empty() || (close != std::string::npos && stat.compare(close, 3, ") Z") == 0)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

TEST_F(GameExecutionTest, SteamHandOverAdoptsOnlyOwnProgramsStartedAfterTheLaunch) {
    InstallGame("steam");  // hands over at once: it exits
    // The file name is the one the launcher looks for, so all three candidates match by name and
    // only owner and start time tell them apart.
    const std::filesystem::path game = dir / "bin" / gameName;
    std::filesystem::create_directories(game.parent_path());
    std::filesystem::copy_file("/bin/sleep", game);
    auto before = platform::SpawnProcess({game.string(), {"600"}, {}});
    ASSERT_TRUE(before);
    leftOver.push_back(before->Id().pid);
    // Start times count in clock ticks (10 ms): the launch comes a few ticks later.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Declared before the launcher below because its process list refers to them and must not
    // outlive them.
    std::optional<platform::ChildProcess> other, after;
    GameExecutionContext c{loop, clock, ui, dialogs};
    c.workingDir = workingDir;
    c.returns = &returns;
    c.listProcesses = [&](std::vector<RunningProcess>& list) {
        // Both start once the launch is under way.
        if (!after) {
            after = platform::SpawnProcess({game.string(), {"600"}, {}});
            if (after) leftOver.push_back(after->Id().pid);
            // Only root can start a process as another user. Elsewhere this candidate is left out
            // and the test says so in its log.
            if (::getuid() == 0 && std::filesystem::exists("/usr/bin/setpriv")) {
                other = platform::SpawnProcess({"/usr/bin/setpriv",
                                                {"--reuid=65534", "--regid=65534", "--clear-groups", game.string(), "600"},
                                                {}});
                if (other) leftOver.push_back(other->Id().pid);
                // Offered only once it runs as the other user.
                for (int i = 0; other && i < 500 && platform::IsOwnProcess(other->Id().pid); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        // The two that must be refused stand before the right one, so taking the first match by
        // name would fail the test.
        list = {{before->Id(), game.string()}};
        if (other) list.push_back({other->Id(), game.string()});
        if (after) list.push_back({after->Id(), game.string()});
        return true;
    };
    CGameExecution steam(std::move(c));
    ASSERT_TRUE(Join(10, {}, &steam));
    ASSERT_TRUE(after);
    if (!other) GTEST_LOG_(INFO) << "no process of another user could be started here";
    EXPECT_FALSE(MayAdoptProcess(before->Id(), after->Id().startTime + 1)) << "ran before the launch";
    if (other) {
        EXPECT_FALSE(platform::IsOwnProcess(other->Id().pid));
    }
    // Compares the whole identity, start time included, not just the pid.
    EXPECT_EQ(steam.WatchedProcess(), after->Id());
}

TEST_F(GameExecutionTest, GameFolderFilesAreTheUsersAloneAndGoWithTheReturn) {
    games.defs[GameKind::Q3].ConnectType = ConnectType::HL;
    server.State().info.password = 1;
    server.password = "pa-ss";  // cut by the game: through qvoxtmp0.cfg
    server.adminModKey = "_pw";
    server.adminModPassword = "admin";
    CRegistrySettings::WriteDword("Settings", "WONIDDBInGameQuery", 1);
    // One file for each thing set above: the join password, the admin password and the WONID
    // query. Each is passed to the game by its own "+exec".
    const char* const names[] = {"qvoxtmp0.cfg", "qvoxadminmod.cfg", "woniddb.cfg"};
    const auto expectFiles = [&](bool there) {
        for (const char* name : names) {
            struct stat st {};
            EXPECT_EQ(::stat((gameDir / name).c_str(), &st) == 0, there) << name;
            if (there) {
                // The mask leaves the permission bits: read and write for the owner and nothing
                // for others, because passwords stand in these files.
                EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
            }
        }
    };

    // The game ends: the return removes them.
    ASSERT_TRUE(Join());
    const std::vector<Record> records = Records(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(std::count(records[0].begin(), records[0].end(), "arg=+exec"), 3);
    expectFiles(true);
    // The tick must come after the end of the game. Fired earlier, it would find the game alive
    // and do nothing, and the next check would fail.
    ASSERT_TRUE(WaitUntilEnded(launcher.WatchedProcess().pid));
    timer100.Fire(nullptr, 0, 0);
    ASSERT_EQ(Returns().size(), 1u);
    expectFiles(false);

    // The program closed for the game and starts again without returning:
    // the files go, the record stays for its return.
    ASSERT_TRUE(Join());
    expectFiles(true);
    returns.RemoveLeftGameFiles();
    expectFiles(false);
    CConnectInfo stored;
    ASSERT_TRUE(stored.Load());
    // The stored record is rewritten rather than deleted: its list of files is empty while its
    // texts are kept.
    EXPECT_TRUE(stored.gameFiles.empty());
    EXPECT_EQ(stored.Substitute("<SERVERNAME>"), "Test server");
}

TEST_F(GameExecutionTest, ValueTheGameWouldRunIsRefusedBeforeAnythingStarts) {
    games.defs[GameKind::Q3].ConnectType = ConnectType::HL;
    server.State().info.password = 1;
    // The quote would close the quoted value and each ";" would begin a new command, so the game
    // would run "bind w quit" as if the player had typed it.
    server.password = "pw\";bind w quit;\"";
    EXPECT_FALSE(Join());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].text.find("<PASSWORD>"), std::string::npos) << ui.messages[0].text;
    EXPECT_TRUE(ReadRecords(record).empty()) << "nothing started";
    EXPECT_FALSE(std::filesystem::exists(gameDir / "qvoxtmp0.cfg"));
    // What the join switched is switched back; with no game, no return is logged.
    EXPECT_EQ(masterConnection.OwnRecord().status, uint32_t(master::BUDDY_ONLINE));
    EXPECT_TRUE(Returns().empty());
}

TEST_F(GameExecutionTest, RecordThatCannotBeStoredIsSaidAndTheReturnRunsFromMemory) {
    games.defs[GameKind::Q3].ConnectType = ConnectType::HL;
    server.State().info.password = 1;
    server.password = "pa-ss";
    // An older record must not be taken for this join's.
    CConnectInfo older;
    // A record left by an earlier join. If it survived the failed store, the next return would
    // apply the wrong server's data.
    older.AddText("SERVERNAME", "older");
    ASSERT_TRUE(older.Store());
    // A key file that cannot be created: nothing can be stored protected.
    testsupport::WriteFile(dir / "no-folder", "");
    platform::SecretBox broken{dir / "no-folder" / "secret.key"};
    {
        // In force for the join alone. The Load further down runs outside this scope, so its
        // failure shows that no record is there rather than that the key is broken.
        platform::ScopedSecretBox scoped{broken};
        ASSERT_TRUE(Join());
    }
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].text.find("could not be stored"), std::string::npos) << ui.messages[0].text;
    CConnectInfo stored;
    EXPECT_FALSE(stored.Load());
    ASSERT_TRUE(std::filesystem::exists(gameDir / "qvoxtmp0.cfg"));
    ASSERT_TRUE(WaitUntilEnded(launcher.WatchedProcess().pid));
    timer100.Fire(nullptr, 0, 0);
    EXPECT_EQ(Returns().size(), 1u);
    // The list of files was never stored, so their removal shows that the return used the copy in
    // memory.
    EXPECT_FALSE(std::filesystem::exists(gameDir / "qvoxtmp0.cfg"));
    EXPECT_EQ(masterConnection.OwnRecord().status, uint32_t(master::BUDDY_ONLINE));
}

TEST_F(GameExecutionTest, PrepareConnectChecksTheAddressAndTheAccount) {
    std::vector<bool> readies;
    // Hides the fixture's path of the same name within this test. Each call adds one answer, so
    // the length of the list tells whether an answer has come yet.
    const auto record = [&](bool ready) { readies.push_back(ready); };
    launcher.PrepareConnect(server, record);
    CServerEntry noPort(registry, testsupport::Host("127.0.0.1", 0), 0, CServerUserData());
    launcher.PrepareConnect(noPort, record);
    CHostAddress unresolved;
    unresolved.host = "example.invalid";
    unresolved.endpoint.port = 27960;
    CServerEntry waiting(registry, unresolved, 0, CServerUserData());
    launcher.PrepareConnect(waiting, record);
    // In order: a usable address, port 0, and a host name not yet resolved. All three are answered
    // without the loop running.
    EXPECT_EQ(readies, (std::vector<bool>{true, false, false}));
    EXPECT_TRUE(ui.questions.empty());

    // A game that needs account values and has none is asked about without
    // waiting (a join is under way meanwhile): Cancel ends, Yes opens the
    // game settings (the stand-in cancels), No goes on.
    games.defs[GameKind::Q3].ParamAccountValues = 1;
    ui.answers = {core::MessageAnswer::Cancel, core::MessageAnswer::Yes, core::MessageAnswer::No};
    readies.clear();
    for (int i = 0; i < 3; ++i) {
        launcher.PrepareConnect(server, record);
        // Only the earlier rounds have answered: the question is open and the callback must wait
        // for DeliverAnswers.
        EXPECT_EQ(readies.size(), size_t(i));
        EXPECT_TRUE(launcher.IsJoining());
        ui.DeliverAnswers();
        EXPECT_FALSE(launcher.IsJoining());
    }
    EXPECT_EQ(readies, (std::vector<bool>{false, false, true}));
    ASSERT_EQ(ui.questions.size(), 3u);
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    EXPECT_EQ(ui.questions[0].text.rfind("This games needs your account information", 0), 0u);

    // A "No" that comes once the server has another address ends the join.
    ui.answers = {core::MessageAnswer::No};
    readies.clear();
    // A copy, so that moving it leaves the fixture's server where it is.
    CServerEntry moving = server;
    launcher.PrepareConnect(moving, record);
    // Changes the address between question and answer. Going on would join a server other than the
    // one the user was asked about.
    moving.SetAddress(testsupport::Host("127.0.0.2", 27960), CServerEntry::kKeepQueryPort, false);
    ui.DeliverAnswers();
    EXPECT_EQ(readies, std::vector<bool>{false});
}


TEST_F(GameExecutionTest, GameThatEndsReturnsOnTheNextTickAndIsNoLongerWatchedAfter) {
    ASSERT_TRUE(Join());  // the fake game exits at once
    ASSERT_TRUE(launcher.IsRunning());
    ASSERT_TRUE(launcher.IsConnectedTo(timer100));
    ASSERT_TRUE(WaitUntilEnded(launcher.WatchedProcess().pid));
    timer100.Fire(nullptr, 0, 0);
    EXPECT_FALSE(launcher.IsRunning());
    EXPECT_EQ(Returns().size(), 1u);
    EXPECT_EQ(masterConnection.OwnRecord().status, uint32_t(master::BUDDY_ONLINE));
    CConnectInfo stored;
    EXPECT_FALSE(stored.Load()) << "the record is used up";
    // The tick that handles the return leaves the launcher attached. It detaches on the next one,
    // when it finds nothing left to watch.
    EXPECT_TRUE(launcher.IsConnectedTo(timer100));
    timer100.Fire(nullptr, 0, 0);
    EXPECT_FALSE(launcher.IsConnectedTo(timer100));
    // Started again for the return (after the program closed itself): nothing left to apply.
    returns.ReturnFromServer();
    EXPECT_EQ(Returns().size(), 1u);
}

TEST_F(GameExecutionTest, ReturnRunsItsProgramsWithThePlayTimeAndEndsOnlyTheJoinsOwn) {
    // 3725000 ms is 3725 s: 3600 + 120 + 5, so "01h 02m 05s". An argument limits the number of
    // units from the largest down: 90061 s is 1 day, 1 hour, 1 minute and 1 second, and "2" keeps
    // "1d 01h". Two arguments are refused, marked here by a null text.
    const struct {
        int64_t ms;
        std::vector<std::string> args;
        const char* text;
    } durations[] = {{3725000, {}, "01h 02m 05s"}, {3725000, {"1"}, "01h"}, {59000, {}, "59s"},
                     {90061000, {"2"}, "1d 01h"}, {3725000, {"1", "2"}, nullptr}};
    for (const auto& d : durations) {
        std::string value;
        EXPECT_EQ(FormatDurationVariable(d.args, value, d.ms), d.text != nullptr) << d.ms;
        if (d.text) {
            EXPECT_EQ(value, d.text);
        }
    }

    auto joined = platform::SpawnProcess({"/bin/sleep", {"600"}, {}});
    auto other = platform::SpawnProcess({"/bin/sleep", {"600"}, {}});
    ASSERT_TRUE(joined && other);
    leftOver = {joined->Id().pid, other->Id().pid};
    platform::ProcessId reused = other->Id();
    reused.startTime += 1;  // the pid now names another program
    const std::string game = FakeGame().string();
    const CProcessPriority normal;
    CExeAppList apps;
    // Each waited for, so that a program started by mistake records before the last.
    apps.entries.push_back({game, "<DURATION> <DURATION(1)> <DURATIONSEC> <DURATION(1,2)>",
                            ExeAppEntry::kOnReturn | ExeAppEntry::kWait, normal, ""});
    // Belongs to the connect and is only to be ended on return, so it must not be started here.
    apps.entries.push_back({game, "joined", ExeAppEntry::kOnConnect | ExeAppEntry::kKillOnReturn | ExeAppEntry::kWait,
                            normal, ""});
    // Bound to a rule that the record below does not contain, so it must not start either.
    apps.entries.push_back({game, "ruled", ExeAppEntry::kOnReturn | ExeAppEntry::kWait, normal, "sv_cheats"});
    apps.entries.push_back({game, "last", ExeAppEntry::kOnReturn | ExeAppEntry::kWait, normal, ""});
    ASSERT_TRUE(CRegistrySettings::WriteExeAppList(apps));

    CConnectInfo info;
    // The clock does not move in this test, so the play time is exactly 3725 s however long the
    // programs take.
    info.startTime = clock.NowMs1601() - 3725000;
    info.killOnReturn = {joined->Id(), reused};
    returns.RunReturnActions(info);
    const auto limit = loop.AddTimer(60000, [&] { loop.Quit(1); });
    // RunReturnActions comes back while the programs it waits for are still to run, and the loop
    // has to turn until none is pending. The limit above would make Run return 1 instead of 0.
    const auto poll = loop.AddTimer(10, [&] {
        if (returns.PendingReturns() == 0) loop.Quit(0);
    });
    EXPECT_EQ(loop.Run(), 0);
    loop.RemoveTimer(poll);
    loop.RemoveTimer(limit);

    const std::vector<Record> records = ReadRecords(record);
    // Only the first and the last of the four entries ran. All are waited for, so no late record
    // can still appear.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], (Record{"program=" + game, "arg=01h 02m 05s", "arg=01h", "arg=3725",
                                  "arg=<DURATION(1,2)>", "folder=" + std::filesystem::path(game).parent_path().string(),
                                  "WINEPREFIX="}));
    EXPECT_EQ(records[1][1], "arg=last");
    EXPECT_TRUE(joined->WaitForExit(10000).has_value()) << "ended";
    EXPECT_FALSE(other->HasExited()) << "spared";
    EXPECT_EQ(Returns(), std::vector<std::string>{"Return: 01h 02m 05s\r"});
}

TEST_F(GameExecutionTest, ReturnSpeaksOnlyToTheIrcConnectionOfTheJoin) {
    testsupport::FakeDirectory irc;
    ScopedIrcDirectory scoped{irc};
    for (const char* name : {"MIRCAwayMsgEnable", "MIRCReturnMsgEnable", "MIRCNickEnable", "MIRCExtraReturnEnable"})
        CRegistrySettings::WriteDword("Settings", name, 1);
    CRegistrySettings::WriteString("Settings", "MIRCReturnMsg", "back after <DURATION>");
    // The lines are sent one by one and the empty one between them is skipped. "/msg" and "/join"
    // are turned into the protocol's PRIVMSG and JOIN.
    CRegistrySettings::WriteString("Settings", "MIRCExtraReturn", "/msg #c bye\r\n\r\n/join #d");

    // Names no IRC window, so nothing may be sent although every message is switched on.
    CConnectInfo none;
    none.startTime = clock.NowMs1601() - 59000;
    returns.RunReturnActions(none);
    EXPECT_TRUE(irc.endpoints[0].lines.empty());
    EXPECT_TRUE(irc.endpoints[1].lines.empty());

    CConnectInfo joined = none;
    // Window 2 is the second connection, index 1 in the fake directory; the first must stay
    // silent.
    joined.mircWindow = CMIRCWindow(2);
    joined.savedNick = "before";
    returns.RunReturnActions(joined);
    EXPECT_TRUE(irc.endpoints[0].lines.empty());
    // The order counts: away is ended first, then come the messages, the old nick and the extra
    // lines. The literal is split after \x01 because a hex escape takes all hex digits that follow
    // and would swallow the "AC" of "ACTION".
    EXPECT_EQ(irc.endpoints[1].Take(),
              (std::vector<std::string>{"AWAY", "PRIVMSG #a :\x01" "ACTION back after 59s\x01",
                                        "PRIVMSG #c :\x01" "ACTION back after 59s\x01", "NICK before", "PRIVMSG #c :bye",
                                        "JOIN #d"}));
}
