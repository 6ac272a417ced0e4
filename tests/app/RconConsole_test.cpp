// The program as built with its RCON console page shown: a hostile Quake 3
// server on 127.0.0.1 floods it with prints nobody asked for, and a long
// command in the history on a 1280 x 800 screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ConsoleProbe.h"
#include "ProgramFolder.h"
#include "ProgramProcess.h"
#include "ProgramWindows.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/StringEx.h"
#include "model/ServerRconData.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

using namespace apptest;
using testsupport::TempDir;

// Prints of line feeds only, then a run of one-line prints, with no password
// set and no command sent: the console keeps what the line cache keeps, a
// print costs it a few lines, and the memory the flood took is not held.
TEST(RconConsole, APrintFloodKeepsTheConsoleSmall) {
    testsupport::PythonPeer peer("print_flood_peer.py");
    ASSERT_NE(peer.Port(), 0) << "print_flood_peer.py did not start";
    TempDir run;
    Program qvox({"-PATH:" + (run / "home").string(), "-URL:qvox://127.0.0.1:" + std::to_string(peer.Port())},
                 {"XDG_CONFIG_HOME=" + (run / "config").string(), "XDG_DATA_HOME=" + (run / "data").string(),
                  "XDG_RUNTIME_DIR=" + (run / "run").string(), "QVOX_PROBE_CONSOLE=1"},
                 QVOX_WINDOW_PROBE);
    ASSERT_TRUE(qvox.WaitForStderr("Watching")) << qvox.Stderr();
    ASSERT_TRUE(PeerLine(peer, qvox, 20'000).starts_with("client ")) << qvox.Stderr();
    Settle(qvox, 1000);
    const ConsoleReport before = LastConsoleReport(qvox.Stderr());
    ASSERT_GT(before.rssKb, 0) << qvox.Stderr();

    ASSERT_TRUE(peer.WriteLine("flood 60 3000 60000"));
    ASSERT_EQ(PeerLine(peer, qvox, 60'000), "flooded 60");
    ASSERT_TRUE(peer.WriteLine("flood 2000 2000 1 broadcast: message %d from the server"));
    ASSERT_EQ(PeerLine(peer, qvox, 60'000), "flooded 2000");
    Settle(qvox, 1000);

    const ConsoleReport after = LastConsoleReport(qvox.Stderr());
    RecordProperty("console_lines", int(after.lines));
    RecordProperty("console_bytes", int(after.bytes));
    RecordProperty("rss_before_kb", int(before.rssKb));
    RecordProperty("rss_after_kb", int(after.rssKb));
    // A print of line feeds shows as a line or two, a line of text as one;
    // the time prefixes and indents at most double the cache's bytes.
    constexpr long long kEntries = CServerRconData::kDefaultCacheLimit + 1;
    EXPECT_LE(after.lines, kEntries * 2 + 2000 + 1);
    EXPECT_LE(after.bytes, (long long)CServerRconData::kMaxCacheBytes * 2) << after.lines;
    EXPECT_GT(after.lines, 100) << "the one-line prints show";
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The sanitizers hold freed memory back on purpose.
    EXPECT_LT(after.rssKb - before.rssKb, 150 * 1024);
#endif

    long long wallUs = 0, cpuUs = 0;
    ASSERT_TRUE(LongestStep(qvox.Stderr(), wallUs, cpuUs)) << qvox.Stderr();
    RecordProperty("longest_step_us", int(wallUs));
    RecordProperty("longest_step_cpu_us", int(cpuUs));
    qvox.Signal(SIGTERM);
    EXPECT_EQ(qvox.Wait(), 0) << qvox.Stderr();
}

// After a 130-character command and a restart, on a 1280 x 800 screen at
// scale 1 and 2, light, dark and grey, English and German: the console page
// keeps Send, Complete, the option buttons and its text within the
// section's width.
// Pictures of each page are left under images/.
TEST(RconConsole, ALongCommandInTheHistoryLeavesTheControlsInSight) {
    TempDir tmp;
    testsupport::WriteFile(tmp / "peer.json", apptest::ArenaPeerRules());
    testsupport::PythonPeer peer("query_peer.py", {(tmp / "peer.json").string()});
    ASSERT_NE(peer.Port(), 0);
    testsupport::WriteFile(tmp / "screen.json", apptest::kSmallScreen);
    const std::string command = "say " + std::string(126, 'w');
    const struct {
        const char* palette;
        bool german;
        bool scale2;
    } cases[] = {{"light", false, false}, {"dark", true, false}, {"grey", false, true},
                 {"light", true, true},   {"dark", false, true}, {"grey", true, false}};
    const std::filesystem::path images = std::filesystem::current_path() / "images";
    for (const auto& c : cases) {
        const std::string name = std::string("RconConsole.LongCommand-") + c.palette + (c.german ? "-de" : "") +
                                 (c.scale2 ? "@2x" : "@1x");
        SCOPED_TRACE(name);
        TempDir run;
        {
            apptest::ProgramSettings settings(run / "config");
            ASSERT_TRUE(settings.Ok());
            ASSERT_TRUE(CRegistrySettings::WriteString("View", "RconConsoleCommandHistory",
                                                       CStringArrayEx::JoinCommandLine({command, "status"}, true)));
            if (c.german) CRegistrySettings::WriteDword("Settings", "Language", 0x0407);
        }
        const std::filesystem::path grabs = images / name;
        std::filesystem::create_directories(grabs);
        std::vector<std::string> env{"XDG_CONFIG_HOME=" + (run / "config").string(),
                                     "XDG_DATA_HOME=" + (run / "data").string(),
                                     "XDG_RUNTIME_DIR=" + (run / "run").string(),
                                     "QT_QPA_PLATFORM=offscreen:configfile=" + (tmp / "screen.json").string(),
                                     "QVOX_PROBE=close",
                                     "QVOX_PROBE_OPEN=40013",
                                     "QVOX_PROBE_RCON=1",
                                     std::string("QVOX_PROBE_PALETTE=") + c.palette,
                                     "QVOX_PROBE_GRAB_DIR=" + grabs.string()};
        if (c.scale2) env.push_back("QT_SCALE_FACTOR=2");
        Program qvox({"-PATH:" + (run / "home").string(), "-URL:qvox://127.0.0.1:" + std::to_string(peer.Port())}, env,
                     QVOX_WINDOW_PROBE);
        ASSERT_EQ(qvox.Wait(), 0) << qvox.Stderr();
        const std::string& err = qvox.Stderr();
        const size_t at = err.find(" CRconConsoleView ");
        ASSERT_NE(at, std::string::npos) << err;
        const std::string page = err.substr(at, err.find('\n', at) - at);
        EXPECT_NE(page.find(" outside 0"), std::string::npos) << page;
        EXPECT_NE(page.find(" crushed 0"), std::string::npos) << page;
        const size_t window = err.find("Window ");
        ASSERT_NE(window, std::string::npos) << err;
        int x, y, w, h, ax, ay, aw, ah;
        ASSERT_EQ(sscanf(err.c_str() + window, "Window %d %d %d %d in %d %d %d %d", &x, &y, &w, &h, &ax, &ay, &aw, &ah),
                  8);
        EXPECT_TRUE(x >= ax && y >= ay && x + w <= ax + aw && y + h <= ay + ah) << err.substr(window, 60);
    }
}
