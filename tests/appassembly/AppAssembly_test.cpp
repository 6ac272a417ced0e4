// The whole program in this process: built, started with its window shown,
// ended by its loop and torn down, twice, so that every part lets go of what
// the one before it left (the sanitizers' run finds what does not).
#include "app/AppAssembly.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "support/IsolatedSettings.h"
#include "views/MainFrame.h"

namespace {

bool MainWindowShown() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<CMainFrame*>(widget) && widget->isVisible()) return true;
    return false;
}

}  // namespace

TEST(AppAssembly, BuildsRunsAndTearsDownTwiceInOneProcess) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        testsupport::IsolatedSettings settings;
        AppPlaces places;
        places.workingDir = settings.Dir() / "home";
        std::filesystem::create_directories(places.workingDir);
        places.executableFile = QVOX_EXECUTABLE;
        bool shown = false;
        {
            AppAssembly assembly(places);
            assembly.Loop().Post([&] {
                shown = MainWindowShown();
                assembly.Loop().Quit(0);
            });
            core::StartupOptions options;
            options.port = 0;
            EXPECT_EQ(assembly.Run(options, std::chrono::steady_clock::now()), 0);
        }
        EXPECT_TRUE(shown);
        EXPECT_FALSE(MainWindowShown());
        // The lists were saved at the end of the run.
        EXPECT_TRUE(std::filesystem::exists(places.workingDir / "serverlist.sl28"));
    }
}
