// qvox: resolves the working folder, starts the program (which opens the
// debug log there once it holds the folder) and runs the main window on the
// Qt event loop until the window closes or SIGTERM, SIGINT or SIGHUP
// arrives.
#include "app/AppAssembly.h"
#include "foundation/events/DebugLog.h"
#include "foundation/events/ProgramOptions.h"
#include "foundation/text/Translator.h"
#include "platform/Paths.h"
#include "ui/CaretRest.h"
#include "ui/QtTexts.h"
#include "ui/ScreenFit.h"

#include <pthread.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    const auto started = std::chrono::steady_clock::now();
    // Broken connections are reported by the calls that write to them.
    signal(SIGPIPE, SIG_IGN);
    // Held back until the loop can take them, so an early SIGTERM still ends
    // the program cleanly. Qt's threads inherit the mask and never see them.
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    sigaddset(&quitSignals, SIGTERM);
    sigaddset(&quitSignals, SIGINT);
    // The terminal or the session it started in ended.
    sigaddset(&quitSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &quitSignals, nullptr);

    const core::StartupOptions options = core::ReadStartupOptions(ParseProgramOptions(argc, argv));
    if (options.debugConsole) OpenConsole(STDERR_FILENO);

    // Kept until start-up holds the working folder and opens the log there:
    // a copy that hands over or is refused leaves the holder's log alone.
    g_DebugLog.HoldUntilOpen();
    g_DebugLog.Write("QVOX Start\n");

    std::filesystem::path workingDir = platform::ResolveWorkingDir(options.path.value_or(""));
    std::string error;
    if (!platform::MakeDirs(workingDir, &error)) {
        fprintf(stderr, "qvox: cannot create the working folder %s\n", error.c_str());
        return 1;
    }
    ConsoleTrace("Working folder %s\n", workingDir.c_str());

    QApplication app(argc, argv);
    // The program ends when its window closes (CMainFrame::Closed), not when
    // the last visible one does: that would end a program waiting in the tray
    // as soon as one of its boxes closed.
    app.setQuitOnLastWindowClosed(false);
    CCaretRest caretRest(app);
    CScreenFit screenFit(app);
    // The language of the user's locale until start-up reads the chosen one.
    CTranslator::Global().LoadLanguage(0);
    InstallQtTexts(app);
    AppAssembly assembly(AppPlaces::OfThisProcess(workingDir));
    pthread_sigmask(SIG_UNBLOCK, &quitSignals, nullptr);
    return assembly.Run(options, started);
}
