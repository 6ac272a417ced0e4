#pragma once
// The whole program put together: every part is a member, declared in the
// order it is built, so that it is torn down in reverse. The core (the
// program, its plug-ins, the login and the game's return) lives as long as
// the assembly; the main window and what hangs on it only while it runs.
#include <chrono>
#include <filesystem>
#include <memory>

// The plain parts' headers before Qt's, whose "signals" and "slots" would
// swallow their names.
#include "launch/GameReturn.h"
#include "launch/PluginHost.h"
#include "platform/SignalWatch.h"
#include "program/QVOXProgram.h"

#include "dialogs/LoginDlg.h"
#include "dialogs/NewVersionDlg.h"
#include "platform/gui/QtEventLoop.h"
#include "ui/QtUserInterface.h"
#include "views/buddy/QtBuddyWindows.h"

// Where the program finds and keeps its files.
struct AppPlaces {
    std::filesystem::path workingDir;      // already made
    std::filesystem::path executableFile;  // its folder holds the shipped configuration and plug-ins
    std::filesystem::path handOverSocket;  // empty: no hand-over either way
    std::filesystem::path desktopDataDir;  // empty: no desktop registration
    bool crashFiles = false;               // install the crash handler
    bool debugLog = false;                 // keep debug.log in the working folder

    // The places of the program the user started.
    static AppPlaces OfThisProcess(std::filesystem::path workingDir);
};

class AppAssembly {
public:
    // Needs a QApplication. A quit signal (SIGTERM, SIGINT, SIGHUP) from now
    // on ends the program.
    explicit AppAssembly(AppPlaces places);
    ~AppAssembly();
    AppAssembly(const AppAssembly&) = delete;
    AppAssembly& operator=(const AppAssembly&) = delete;

    // Starts the program, runs its window until it closes and returns the
    // exit code. started: when the process began, for the start-up trace.
    int Run(const core::StartupOptions& options, std::chrono::steady_clock::time_point started);

    platform::QtEventLoop& Loop() { return loop_; }

private:
    struct MainWindow;

    void OnQuitSignal(int signal);
    static void EndAtProcessExit();
    int RunTraceRouteOnly();

    const AppPlaces places_;
    platform::QtEventLoop loop_;
    bool starting_ = false;
    // The user closed the main window (not a signal, not the session).
    bool closedByUser_ = false;
    platform::SignalWatch signalWatch_;
    CQtUserInterface ui_;
    // Before the program, whose account connection shows its chat lines there.
    CQtBuddyWindows buddyWindows_;
    core::CQVOXProgram program_;
    CPluginHost plugins_;
    // Before start-up, which applies a join record left for "RETURNFROMSERVER".
    CGameReturn gameReturn_;
    CNewVersionDialogs newVersionDialogs_;
    CQtLoginDialog loginDialog_;
    std::unique_ptr<MainWindow> window_;
};
