// The program as built on a 1280 x 800 screen at scale 2 (640 x 400 of
// room), light and dark: every window it opens lies in the screen's free
// area with the buttons of its button boxes in sight, every RCON page keeps
// its controls usable in the section's share of the main window, and a
// placement stored on a larger screen opens within this one. Pictures of
// each window and page are left under images/.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramProcess.h"
#include "ProgramWindows.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

using apptest::Program;
using testsupport::TempDir;

namespace {

// "View\MainframePlacement" of a normal window at (300, 150) and 1000 x 700,
// as a 1600 x 1000 screen at scale 1 leaves it, in the settings file's hex form.
std::string StoredPlacement() {
    const int fields[] = {44, 1, 1, -1, -1, -1, -1, 300, 150, 1300, 850};
    std::string hex;
    for (const int field : fields)
        for (int byte = 0; byte < 4; ++byte) {
            char text[4];
            snprintf(text, sizeof text, "%02x", unsigned(field >> (8 * byte)) & 0xFFu);
            hex += (hex.empty() ? "" : ",") + std::string(text);
        }
    return hex;
}

}  // namespace

TEST(SmallScreen, EveryWindowFitsAndEveryRconPageKeepsItsControls) {
    TempDir tmp;
    testsupport::WriteFile(tmp / "peer.json", apptest::ArenaPeerRules());
    testsupport::PythonPeer peer("query_peer.py", {(tmp / "peer.json").string()});
    ASSERT_NE(peer.Port(), 0);
    testsupport::WriteFile(tmp / "screen.json", apptest::kSmallScreen);
    const std::filesystem::path images = std::filesystem::current_path() / "images";

    for (const bool dark : {false, true}) {
        const std::string name = std::string("SmallScreen-") + (dark ? "dark" : "light") + "@2x";
        SCOPED_TRACE(name);
        TempDir run;
        std::filesystem::create_directories(run / "config" / "qvox");
        testsupport::WriteFile(run / "config" / "qvox" / "settings.reg",
                               "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\QVOX\\View]\n\"MainframePlacement\"=hex:" +
                                   StoredPlacement() + "\n");
        const std::filesystem::path grabs = images / name;
        std::filesystem::create_directories(grabs);
        std::vector<std::string> env{"XDG_CONFIG_HOME=" + (run / "config").string(),
                                     "XDG_DATA_HOME=" + (run / "data").string(),
                                     "XDG_RUNTIME_DIR=" + (run / "run").string(),
                                     "QT_QPA_PLATFORM=offscreen:configfile=" + (tmp / "screen.json").string(),
                                     "QT_SCALE_FACTOR=2",
                                     "QVOX_PROBE=close",
                                     "QVOX_PROBE_ROW=1",
                                     std::string("QVOX_PROBE_OPEN=40013,") + apptest::kOpen,
                                     std::string("QVOX_PROBE_INNER=") + apptest::kInner,
                                     "QVOX_PROBE_BUILD=1",
                                     "QVOX_PROBE_FIT=1",
                                     "QVOX_PROBE_RCON=1",
                                     "QVOX_PROBE_GRAB_DIR=" + grabs.string()};
        if (dark) env.push_back("QVOX_PROBE_PALETTE=dark");
        Program qvox({"-PATH:" + (run / "home").string(), "-URL:qvox://127.0.0.1:" + std::to_string(peer.Port())}, env,
                     QVOX_WINDOW_PROBE);
        ASSERT_EQ(qvox.Wait(), 0) << qvox.Stderr();
        const std::string& err = qvox.Stderr();

        std::set<std::string> fitted;
        int pages = 0;
        std::istringstream lines(err);
        for (std::string line; std::getline(lines, line);) {
            char window[128];
            int w, h, aw, ah, buttons, outside;
            if (sscanf(line.c_str(), "Fit %127s %d %d in %d %d buttons %d outside %d", window, &w, &h, &aw, &ah,
                       &buttons, &outside) == 7) {
                fitted.insert(window);
                EXPECT_EQ(std::vector<int>({aw, ah}), std::vector<int>({640, 400})) << line;
                EXPECT_TRUE(w <= aw && h <= ah && line.find("off screen") == std::string::npos) << line;
                EXPECT_EQ(outside, 0) << line;
            } else if (line.starts_with("RconPage ")) {
                ++pages;
                EXPECT_NE(line.find(" crushed 0"), std::string::npos) << line;
            }
        }
        for (const char* window : {"COptionsSheet", "CServerListPropertiesSheet", "CServerPropertiesSheet",
                                   "CCfgGameDlg", "CTraceRouteDlg"})
            EXPECT_TRUE(fitted.count(window)) << window << " not read\n" << err;
        EXPECT_GE(fitted.size(), 20u) << err;
        EXPECT_EQ(err.find("No inner"), std::string::npos) << err;
        EXPECT_GE(pages, 6) << err;

        // The main window, placed as stored on the larger screen, lies within this one.
        const size_t at = err.find("Window ");
        ASSERT_NE(at, std::string::npos) << err;
        int x, y, w, h, ax, ay, aw, ah;
        ASSERT_EQ(sscanf(err.c_str() + at, "Window %d %d %d %d in %d %d %d %d", &x, &y, &w, &h, &ax, &ay, &aw, &ah), 8);
        EXPECT_TRUE(x >= ax && y >= ay && x + w <= ax + aw && y + h <= ay + ah) << err.substr(at, 60);
    }
}
