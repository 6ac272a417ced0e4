// The main window of the program as built, on the offscreen platform: closing
// it ends the program through its exit, hiding it (the tray) does not, the
// first window fits the screen, the server list shows what a server on
// 127.0.0.1 answered, and a plug-in of the user's folder adds its player
// columns only when the setting asks for that folder.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ProgramFolder.h"
#include "ProgramProcess.h"
#include "ProgramWindows.h"
#include "foundation/settings/RegistrySettings.h"
#include "master/MasterMessage.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

using namespace std::string_literals;
using apptest::kSmallScreen;
using apptest::Program;
using testsupport::ReadFile;
using testsupport::TempDir;

TEST(MainWindow, ClosingItEndsTheProgramWithItsListsSavedHidingItDoesNot) {
    struct Case {
        const char* what;
        const char* option;  // null: none
        const char* action;  // what the probe does to the window
        bool smallScreen;    // 1280 x 800 at scale 2 (640 x 400 of room)
    } cases[] = {
        {"closed, on a small screen at scale 2", nullptr, "close", true},
        {"started into the tray and hidden there", "-tray", "hide", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        const std::filesystem::path home = tmp / "home";
        std::vector<std::string> args{"-PATH:" + home.string()};
        if (c.option) args.push_back(c.option);
        std::vector<std::string> env{"XDG_CONFIG_HOME=" + (tmp / "config").string(),
                                     "XDG_DATA_HOME=" + (tmp / "data").string(),
                                     "XDG_RUNTIME_DIR=" + (tmp / "run").string(), std::string("QVOX_PROBE=") + c.action};
        if (c.smallScreen) {
            testsupport::WriteFile(tmp / "screen.json", kSmallScreen);
            env.push_back("QT_QPA_PLATFORM=offscreen:configfile=" + (tmp / "screen.json").string());
            env.push_back("QT_SCALE_FACTOR=2");
        }

        Program qvox(args, env, QVOX_WINDOW_PROBE);
        if (std::string(c.action) == "hide") {
            ASSERT_TRUE(qvox.WaitForStderr("Window hidden")) << qvox.Stderr();
            // Nothing of it shows, yet it keeps running until told to end.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_TRUE(qvox.Running());
            EXPECT_FALSE(std::filesystem::exists(home / "serverlist.sl28"));
            qvox.Signal(SIGTERM);
        }
        EXPECT_EQ(qvox.Wait(), 0) << qvox.Stderr();

        // The window, borders included, lies within the screen's free area.
        const std::string& err = qvox.Stderr();
        const size_t at = err.find("Window ");
        ASSERT_NE(at, std::string::npos) << err;
        int x, y, w, h, ax, ay, aw, ah;
        ASSERT_EQ(sscanf(err.c_str() + at, "Window %d %d %d %d in %d %d %d %d", &x, &y, &w, &h, &ax, &ay, &aw, &ah),
                  8)
            << err;
        if (c.smallScreen) {
            EXPECT_EQ(std::vector<int>({ax, ay, aw, ah}), std::vector<int>({0, 0, 640, 400}));
        }
        EXPECT_TRUE(x >= ax && y >= ay && x + w <= ax + aw && y + h <= ay + ah) << err;

        // The exit ran: the lists were saved and the log has its last line.
        EXPECT_TRUE(std::filesystem::exists(home / "serverlist.sl28"));
        const std::string log = ReadFile(home / "debug.log");
        EXPECT_TRUE(log.ends_with(": QVOX End\n")) << log;
    }
}

// A working folder whose current list holds count servers on 127.0.x.y
// (nobody answers there), the first of them the current server; with a
// master port, the start logs in there on its own; with a language, the
// program speaks it.
void PrepareFolder(const std::filesystem::path& home, const std::filesystem::path& config, int count,
                   int masterPort = 0, uint32_t language = 0) {
    apptest::ProgramSettings settings(config);
    ASSERT_TRUE(settings.Ok());
    std::vector<uint32_t> addresses;
    for (int i = 0; i < count; ++i) addresses.push_back(0x7F000000u + uint32_t(i / 200) * 256 + uint32_t(i % 200) + 2);
    ASSERT_TRUE(apptest::WriteServerList(home, "serverlist.sl28", addresses, 27960, [count](size_t i, CServerEntry& entry) {
        entry.State().info.name = "Server number " + std::to_string((i * 7919) % size_t(count));
        entry.State().info.map = i % 3 ? "q3dm17" : "oa_dm4";
    }));
    CRegistrySettings::WriteString("Settings", "LastServerList", "serverlist.sl28");
    CRegistrySettings::WriteString("Settings", "LastServer", "127.0.0.2:27960");
    CRegistrySettings::WriteDword("Settings", "SelLastServer", 1);
    CRegistrySettings::WriteString("View", "ServerColumnSort", "Ping 0 Name 0");
    if (language != 0) CRegistrySettings::WriteDword("Settings", "Language", language);
    if (masterPort != 0) {
        CRegistrySettings::WriteString("Master Server", "MasterHost", "127.0.0.1");
        CRegistrySettings::WriteDword("Master Server", "TcpPort", uint32_t(masterPort));
        CRegistrySettings::WriteDword("Managment", "AutoLogin", 1);
        CRegistrySettings::WriteString("Managment", "UserEMail", "me@example.org");
    }
}

// At rest, with 10,000 servers listed, the window shown and a current server,
// no tick sorts the list and no timer finer than a second fires (but the
// caret of the focused address bar, the platform's own); in the tray
// neither, nor logged in to the fake master of tests/peers.
// bench/window reports the wake-ups and the CPU time.
TEST(MainWindow, AtRestNoTickSortsTheListAndNoTimerIsFinerThanASecond) {
    struct Case {
        const char* what;
        bool tray;
        bool loggedIn;
    } cases[] = {{"window shown", false, false}, {"in the tray", true, false}, {"logged in", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool tray = c.tray;
        std::optional<testsupport::PythonPeer> master;
        if (c.loggedIn) {
            master.emplace("master_peer.py");
            ASSERT_NE(master->Port(), 0) << "master_peer.py did not start";
            const std::string ok = "\x06\x01"s + master::MasterWriter().U32(1).Text("me").U32(0).U32(1).Text("").Take();
            ASSERT_TRUE(master->WriteLine(R"({"login_reply": [")" + testsupport::ToHex(ok) + R"("]})"));
            ASSERT_EQ(master->ReadLine(), "ok");
        }
        TempDir tmp;
        PrepareFolder(tmp / "home", tmp / "config", 10000, master ? master->Port() : 0);
        std::vector<std::string> args{"-PATH:" + (tmp / "home").string()};
        if (tray) args.push_back("-TRAY");
        std::vector<std::string> env{"XDG_CONFIG_HOME=" + (tmp / "config").string(),
                                     "XDG_DATA_HOME=" + (tmp / "data").string(),
                                     "XDG_RUNTIME_DIR=" + (tmp / "run").string(), "QVOX_PROBE=close",
                                     "QVOX_PROBE_REST=3000", std::string("QVOX_PROBE_HIDDEN=") + (tray ? "1" : "0"),
                                     "QVOX_PROBE_LOGIN=leave"};
        Program qvox(args, env, QVOX_WINDOW_PROBE);
        EXPECT_EQ(qvox.Wait(), 0) << qvox.Stderr();
        const std::string& err = qvox.Stderr();
        const size_t at = err.find("Rest ");
        ASSERT_NE(at, std::string::npos) << err;
        int wakes = 0, sorts = -1, finest = 0;
        long long cpu = 0;
        char by[128] = {};
        ASSERT_EQ(sscanf(err.c_str() + at, "Rest %d wakes %lld us %d sorts %d ms by %127s", &wakes, &cpu, &sorts,
                         &finest, by),
                  5)
            << err;
        EXPECT_EQ(sorts, 0) << err;
        EXPECT_GE(finest, 1000) << by;
        if (master) {
            // Logged in: the accepted login asked for the buddy list.
            std::string lines;
            for (std::string line = master->ReadLine(500); !line.empty(); line = master->ReadLine(500))
                lines += line + '\n';
            EXPECT_NE(lines.find(" 0a0a\n"), std::string::npos) << lines;
        }
    }
}

// A Quake 3 server (a scripted peer on a port the system chose) opened by a
// link at the start: the server list in the window shows its answer. Each
// palette and scale leaves a picture of the window under images/.
TEST(MainWindow, TheServerListShowsWhatAServerAnswered) {
    TempDir tmp;
    const std::string status =
        "\xFF\xFF\xFF\xFFstatusResponse\n\\sv_hostname\\^1Red^7Test\\mapname\\q3dm17\\sv_maxclients\\16"
        "\\gamename\\baseq3\\protocol\\68\\version\\Q3 1.32c linux-i386\n0 46 \"^4Blue\"\n";
    testsupport::WriteFile(tmp / "peer.json", R"({"rules": [{"request": ")" +
                                                  testsupport::ToHex("\xFF\xFF\xFF\xFFgetstatus") +
                                                  R"(", "replies": [{"data": ")" + testsupport::ToHex(status) +
                                                  R"("}]}]})");
    testsupport::PythonPeer peer("query_peer.py", {(tmp / "peer.json").string()});
    ASSERT_NE(peer.Port(), 0);
    const std::filesystem::path images = std::filesystem::current_path() / "images";
    std::filesystem::create_directories(images);

    struct Case {
        const char* name;
        bool dark;
        bool scale2;
    } cases[] = {{"light", false, false}, {"dark", true, false}, {"light@2x", false, true}, {"dark@2x", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir run;
        std::vector<std::string> args{"-PATH:" + (run / "home").string(),
                                      "-URL:qvox://127.0.0.1:" + std::to_string(peer.Port())};
        std::vector<std::string> env{"XDG_CONFIG_HOME=" + (run / "config").string(),
                                     "XDG_DATA_HOME=" + (run / "data").string(),
                                     "XDG_RUNTIME_DIR=" + (run / "run").string(),
                                     "QVOX_PROBE=close",
                                     "QVOX_PROBE_ROW=1",
                                     "QVOX_PROBE_GRAB=" + (images / ("MainWindow.ServerList-" + std::string(c.name) + ".png")).string()};
        if (c.dark) env.push_back("QVOX_PROBE_PALETTE=dark");
        if (c.scale2) env.push_back("QT_SCALE_FACTOR=2");
        Program qvox(args, env, QVOX_WINDOW_PROBE);
        EXPECT_EQ(qvox.Wait(), 0) << qvox.Stderr();
        // Colour codes are drawn, not shown as text.
        EXPECT_NE(qvox.Stderr().find("Row RedTest | q3dm17 | 1"), std::string::npos) << qvox.Stderr();
    }
}

// -TRACEROUTE: the trace-route window is the only one, and closing it ends
// the program cleanly without touching the lists or the debug log.
TEST(MainWindow, TraceRouteOnlyShowsTheTraceWindowAndEndsWhenItCloses) {
    TempDir tmp;
    const std::filesystem::path home = tmp / "home";
    Program qvox({"-PATH:" + home.string(), "-TRACEROUTE"},
                 {"XDG_CONFIG_HOME=" + (tmp / "config").string(), "XDG_DATA_HOME=" + (tmp / "data").string(),
                  "XDG_RUNTIME_DIR=" + (tmp / "run").string(), "QVOX_PROBE=close"},
                 QVOX_WINDOW_PROBE);
    EXPECT_EQ(qvox.Wait(), 0) << qvox.Stderr();
    EXPECT_NE(qvox.Stderr().find("Trace window: 1 shown"), std::string::npos) << qvox.Stderr();
    EXPECT_EQ(qvox.Stderr().find("Window "), std::string::npos) << qvox.Stderr();
    EXPECT_FALSE(std::filesystem::exists(home / "serverlist.sl28"));
    EXPECT_FALSE(std::filesystem::exists(home / "debug.log"));
}

TEST(MainWindow, APlugInOfTheUserFolderAddsItsPlayerColumnsOnlyWhenTheSettingAsks) {
    for (const bool wanted : {false, true}) {
        SCOPED_TRACE(wanted ? "asked for" : "not asked for");
        TempDir tmp;
        const std::filesystem::path home = tmp / "home";
        std::filesystem::create_directories(home / "Plugins");
        std::filesystem::copy_file(QVOX_TEST_COLUMN_PLUGIN, home / "Plugins" / "Columns.so");
        if (wanted) {
            std::filesystem::create_directories(tmp / "config" / "qvox");
            testsupport::WriteFile(tmp / "config" / "qvox" / "settings.reg",
                                   "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\QVOX\\Settings]\n"
                                   "\"PluginsFromUserFolder\"=dword:00000001\n");
            std::filesystem::permissions(tmp / "config" / "qvox" / "settings.reg",
                                         std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        }
        Program qvox({"-PATH:" + home.string()},
                     {"XDG_CONFIG_HOME=" + (tmp / "config").string(), "XDG_DATA_HOME=" + (tmp / "data").string(),
                      "XDG_RUNTIME_DIR=" + (tmp / "run").string(), "QVOX_PROBE=close",
                      "QVOX_PROBE_PLAYER_COLUMNS=1"},
                     QVOX_WINDOW_PROBE);
        EXPECT_EQ(qvox.Wait(), 0) << qvox.Stderr();
        const std::string& err = qvox.Stderr();
        const size_t at = err.find("Player columns: ");
        ASSERT_NE(at, std::string::npos) << err;
        const std::string columns = err.substr(at, err.find('\n', at) - at);
        EXPECT_NE(columns.find("Name"), std::string::npos) << columns;
        EXPECT_EQ(columns.find("|K/D|Country") != std::string::npos, wanted) << columns;
    }
}

// On a 1280 x 800 screen at scale 2 (640 x 400 of room), from a first start
// with servers listed, at the default font size and at 11 and 12 pt (DejaVu
// Sans, whatever the machine's default family: rows are counted), in
// English and German: the server list keeps five rows in sight, and the
// RCON section shown by its command three lines of its console; at the
// default font the section gets its third of the views' height. Bars that
// do not fit beside the views give way.
TEST(MainWindow, OnASmallScreenAtScale2TheListAndTheRconSectionGetRoom) {
    const struct {
        const char* open;  // the commands the probe runs first
        int points;        // the desktop's font; 0: the default
        bool german;
        const char* palette;
    } cases[] = {{"", 0, false, "light"},       {"40013", 0, false, "dark"}, {"", 12, true, "light"},
                 {"40013", 12, true, "grey"},   {"40013", 11, false, "light"}};
    const std::filesystem::path images = std::filesystem::current_path() / "images";
    std::filesystem::create_directories(images);
    for (const auto& c : cases) {
        const bool rcon = *c.open != 0;
        const std::string name = std::string("MainWindow.SmallScreen-") + (rcon ? "rcon" : "first") + "-" +
                                 std::to_string(c.points) + "pt" + (c.german ? "-de" : "") + "-" + c.palette + "@2x";
        SCOPED_TRACE(name);
        TempDir tmp;
        PrepareFolder(tmp / "home", tmp / "config", 150, 0, c.german ? 0x0407 : 0);
        testsupport::WriteFile(tmp / "screen.json", kSmallScreen);
        Program qvox({"-PATH:" + (tmp / "home").string()},
                     {"XDG_CONFIG_HOME=" + (tmp / "config").string(), "XDG_DATA_HOME=" + (tmp / "data").string(),
                      "XDG_RUNTIME_DIR=" + (tmp / "run").string(),
                      "QT_QPA_PLATFORM=offscreen:configfile=" + (tmp / "screen.json").string(), "QT_SCALE_FACTOR=2",
                      "QVOX_PROBE=close", std::string("QVOX_PROBE_OPEN=") + c.open, "QVOX_PROBE_VIEWS=1",
                      "QVOX_PROBE_POINTS=" + std::to_string(c.points), "QVOX_PROBE_FONT=DejaVu Sans",
                      std::string("QVOX_PROBE_PALETTE=") + c.palette,
                      "QVOX_PROBE_GRAB=" + (images / (name + ".png")).string()},
                     QVOX_WINDOW_PROBE);
        EXPECT_EQ(qvox.Wait(), 0) << qvox.Stderr();
        const std::string& err = qvox.Stderr();
        const size_t at = err.find("Views ");
        ASSERT_NE(at, std::string::npos) << err;
        int list = 0, rows = 0, section = 0, area = 0, lines = 0;
        ASSERT_EQ(sscanf(err.c_str() + at, "Views list %d rows %d rcon %d area %d console %d", &list, &rows, &section,
                         &area, &lines),
                  5)
            << err;
        EXPECT_GE(rows, 5) << err;
        EXPECT_EQ(section > 0, rcon) << err;
        if (rcon) {
            EXPECT_GE(lines, 3) << err;
        }
        // Three rows of views, two bars of 7 pixels between them.
        if (rcon && c.points == 0) {
            EXPECT_GE(section * 3, area - 2 * 7 - 3 * 4) << err;
        }
    }
}
