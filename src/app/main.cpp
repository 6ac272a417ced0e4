// qvox: resolves the working folder, opens the debug log there, starts the
// program and runs the main window on the Qt event loop until the window
// closes or SIGTERM/SIGINT arrives.
#include "core/app/QVOXProgram.h"
#include "foundation/events/DebugLog.h"
#include "foundation/events/ProgramOptions.h"
#include "foundation/net/HandOver.h"
#include "foundation/text/Translator.h"
#include "platform/HeapPages.h"
#include "platform/Paths.h"
#include "platform/SignalWatch.h"
#include "platform/gui/QtEventLoop.h"
#include "ui/QtTexts.h"
#include "ui/QtUserInterface.h"
#include "views/AppShell.h"
#include "views/MainFrame.h"

#include <pthread.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <ctime>
#include <csignal>
#include <cstdio>

namespace {

std::filesystem::path ExecutableDir() {
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

int main(int argc, char** argv) {
    const auto started = std::chrono::steady_clock::now();
    platform::ReserveHugePageHeap();
    // Broken connections are reported by the calls that write to them.
    signal(SIGPIPE, SIG_IGN);
    // Held back until the loop can take them, so an early SIGTERM still ends
    // the program cleanly. Qt's threads inherit the mask and never see them.
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    sigaddset(&quitSignals, SIGTERM);
    sigaddset(&quitSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &quitSignals, nullptr);

    const core::StartupOptions options = core::ReadStartupOptions(ParseProgramOptions(argc, argv));
    if (options.debugConsole) OpenConsole(STDERR_FILENO);

    std::filesystem::path workingDir = platform::ResolveWorkingDir(options.path.value_or(""));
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
        platform::SignalWatch signalWatch(loop, [&loop](int signal) {
            ConsoleTrace("Signal %d: quitting\n", signal);
            loop.Quit(0);
            // Also ends a box that start-up is waiting on.
            QCoreApplication::exit(0);
        });
        pthread_sigmask(SIG_UNBLOCK, &quitSignals, nullptr);
        CQtUserInterface ui;

        core::ProgramContext context(loop, platform::CurrentClock(), ui);
        context.workingDir = workingDir;
        context.shippedConfigDir = core::FindShippedConfigDir(ExecutableDir());
        context.handOverSocket = DefaultHandOverSocketPath();
        context.desktopDataDir = platform::UserDataDir();
        context.crashFiles = true;
        core::CQVOXProgram program(context);
        const core::CQVOXProgram::StartResult start = program.InitInstance(options);
        const auto tookMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        ConsoleTrace("Start-up took %lld ms (CPU %lld ms)\n", static_cast<long long>(tookMs.count()),
                     static_cast<long long>(clock() / (CLOCKS_PER_SEC / 1000)));
        if (!start.running) {
            code = start.exitCode;
        } else {
            CMainFrame frame;
            ui.SetOwner(&frame);
            ui.SetFrameHooks(frame.UserInterfaceHooks());
            const core::AppContext appContext(platform::CurrentClock(), loop, ui, program.Errors(), program.Socket());
            CAppShell shell(appContext, program.App(), program.Controller(), program.Lists(), frame,
                            &program.Answers().Services());
            QObject::connect(&app, &QGuiApplication::lastWindowClosed, [&loop] { loop.Quit(0); });
            // No tray icon exists yet: a start into the tray shows the window
            // minimised, so it can still be reached.
            frame.SetTrayState(options.tray, options.trayTraffic);
            if (options.tray)
                frame.showMinimized();
            else
                frame.show();
            code = loop.Run();
            ui.SetFrameHooks({});
            ui.SetOwner(nullptr);
        }
        program.ExitInstance();
    }
    return code;
}
