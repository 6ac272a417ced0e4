// qvox: resolves the working folder, opens the debug log there, and runs the
// timers and the main window on the Qt event loop until the window closes or
// SIGTERM/SIGINT arrives.
#include "foundation/events/DebugLog.h"
#include "foundation/events/ProgramOptions.h"
#include "foundation/events/TimerService.h"
#include "foundation/text/Translator.h"
#include "platform/Paths.h"
#include "platform/SignalWatch.h"
#include "platform/gui/QtEventLoop.h"
#include "ui/QtTexts.h"
#include "ui/QtUserInterface.h"
#include "views/MainFrame.h"

#include <pthread.h>
#include <unistd.h>

#include <QApplication>
#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    // Broken connections are reported by the calls that write to them.
    signal(SIGPIPE, SIG_IGN);
    // Held back until the loop can take them, so an early SIGTERM still ends
    // the program cleanly. Qt's threads inherit the mask and never see them.
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    sigaddset(&quitSignals, SIGTERM);
    sigaddset(&quitSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &quitSignals, nullptr);

    std::vector<ProgramOption> options = ParseProgramOptions(argc, argv);
    if (FindProgramOption(options, "DEBUGCONSOLE")) OpenConsole(STDERR_FILENO);

    const ProgramOption* pathOption = FindProgramOption(options, "PATH");
    std::filesystem::path workingDir = platform::ResolveWorkingDir(pathOption ? pathOption->value : "");
    std::string error;
    if (!platform::MakeDirs(workingDir, &error)) {
        fprintf(stderr, "qvox: cannot create the working folder %s\n", error.c_str());
        return 1;
    }
    if (!g_DebugLog.Open((workingDir / "debug.log").string()))
        ConsoleTrace("Cannot open %s\n", (workingDir / "debug.log").c_str());
    g_DebugLog.Write("QVOX Start\n");
    ConsoleTrace("Working folder %s\n", workingDir.c_str());

    int code;
    {
        QApplication app(argc, argv);
        // The language of the user's locale until start-up reads the chosen one.
        CTranslator::Global().LoadLanguage(0);
        InstallQtTexts(app);
        platform::QtEventLoop loop;
        CTimerService timers;
        timers.Start(loop);
        platform::SignalWatch signalWatch(loop, [&loop](int signal) {
            ConsoleTrace("Signal %d: quitting\n", signal);
            loop.Quit(0);
        });
        pthread_sigmask(SIG_UNBLOCK, &quitSignals, nullptr);
        CQtUserInterface ui;
        CMainFrame frame;
        ui.SetOwner(&frame);
        ui.SetFrameHooks(frame.UserInterfaceHooks());
        QObject::connect(&app, &QGuiApplication::lastWindowClosed, [&loop] { loop.Quit(0); });
        frame.show();
        code = loop.Run();
        ui.SetFrameHooks({});
        timers.Stop();
    }
    g_DebugLog.Write("QVOX End\n");
    return code;
}
