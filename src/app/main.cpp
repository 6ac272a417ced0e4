// qvox: resolves the working folder, opens the debug log there, starts the
// program and runs the main window on the Qt event loop until the window
// closes or SIGTERM/SIGINT arrives.
#include "program/QVOXProgram.h"
#include "foundation/events/DebugLog.h"
#include "foundation/events/ProgramOptions.h"
#include "foundation/net/HandOver.h"
#include "foundation/net/HostNameLookup.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Country.h"
#include "foundation/text/Translator.h"
#include "launch/GameExecution.h"
#include "launch/PluginHost.h"
#include "launch/bot/MIRCBotList.h"
#include "launch/irc/IrcConnections.h"
#include "platform/Paths.h"
#include "platform/SignalWatch.h"
#include "platform/gui/QtEventLoop.h"
#include "query/QueryPackets.h"
#include "ui/QtTexts.h"
#include "ui/QtUserInterface.h"
#include "dialogs/IrcConnectionsDlg.h"
#include "dialogs/LoginDlg.h"
#include "dialogs/MIRCBotStatusDlg.h"
#include "dialogs/NewVersionDlg.h"
#include "dialogs/QtAppDialogs.h"
#include "dialogs/TraceRouteDlg.h"
#include "dialogs/listprops/ServerListLANPage.h"
#include "config/games/GameDef.h"
#include "views/AppShell.h"
#include "views/MainFrame.h"
#include "views/PlayerListView.h"
#include "views/buddy/QtBuddyWindows.h"
#include "views/ServerDialogBars.h"
#include "views/AddressBar.h"
#include "views/ServerListBar.h"

#include <pthread.h>
#include <unistd.h>

#include <QApplication>
#include <QPointer>
#include <chrono>
#include <ctime>
#include <csignal>
#include <cstdio>

namespace {

// The provider ranges the master-server part knows.
CTraceHopRows::LocationLookup LocationsOf(core::IMasterServerPort& master) {
    return [&master](uint32_t ipHostOrder, core::IPSpaceRange& range) {
        return master.LookupIPSpace(ipHostOrder, range, false);
    };
}

std::filesystem::path ExecutableFile() {
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe;
}

std::filesystem::path ExecutableDir() { return ExecutableFile().parent_path(); }

}  // namespace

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
        // The program ends when its window closes (CMainFrame::Closed), not
        // when the last visible one does: that would end a program waiting in
        // the tray as soon as one of its boxes closed.
        app.setQuitOnLastWindowClosed(false);
        // The language of the user's locale until start-up reads the chosen one.
        CTranslator::Global().LoadLanguage(0);
        InstallQtTexts(app);
        platform::QtEventLoop loop;
        core::CQVOXProgram* starting = nullptr;
        platform::SignalWatch signalWatch(loop, [&loop, &starting](int signal) {
            ConsoleTrace("Signal %d: quitting\n", signal);
            if (starting) starting->RequestQuit();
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
        context.languageLoaded = [&app] { InstallQtTexts(app); };
        // Before the program, whose account connection shows its chat lines there.
        CQtBuddyWindows buddyWindows;
        context.buddyWindows = &buddyWindows;
        core::CQVOXProgram program(context);
        buddyWindows.Attach(program.MasterConnection(), ui);
        // Plug-ins come from the program's own folders, and from the user's
        // only when the user's setting asks for it.
        PluginHostServices pluginServices(program.Controller(), platform::CurrentClock());
        pluginServices.folders = CPluginHost::DefaultFolders(ExecutableDir());
        pluginServices.userFolder = CPluginHost::UserFolder(workingDir);
        // Messenger switches run off the loop and report back to it.
        pluginServices.loop = &loop;
        CPluginHost plugins(pluginServices);
        program.SetPlugins(&plugins);
        // Before start-up, which applies a join record left for "RETURNFROMSERVER".
        GameReturnContext returnContext{loop, platform::CurrentClock()};
        returnContext.plugins = &plugins;
        returnContext.master = &program.MasterConnection();
        returnContext.workingDir = workingDir;
        returnContext.sendConsoleMessage = [&program](const CEndpoint& to, std::string_view text) {
            program.Controller().GetSender().SendConsoleMessage(to, text);
        };
        CGameReturn gameReturn(std::move(returnContext));
        program.SetGameReturn(&gameReturn);
        CNewVersionDialogs newVersionDialogs(&ui);
        program.UpdateNotice().SetDialog(&newVersionDialogs);
        master::CLoginController::Services loginServices(loop, program.MasterConnection(), program.Timers().timer1000,
                                                         program.ManagementSource());
        loginServices.workingDir = workingDir;
        CQtLoginDialog loginDialog(loginServices, ui);
        program.App().SetLoginDialog(&loginDialog);
        starting = &program;
        const core::CQVOXProgram::StartResult start = program.InitInstance(options);
        starting = nullptr;
        const auto tookMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        ConsoleTrace("Start-up took %lld ms (CPU %lld ms)\n", static_cast<long long>(tookMs.count()),
                     static_cast<long long>(clock() / (CLOCKS_PER_SEC / 1000)));
        if (start.traceRouteOnly) {
            // The trace-route window alone; closing it ends the program.
            HostNameLookup traceLookup(loop);
            const CTraceRouteDlg::Services services{loop,
                                                    platform::CurrentClock(),
                                                    traceLookup,
                                                    &program.Timers().timer100,
                                                    &program.Timers().timer1000,
                                                    LocationsOf(program.App().Master())};
            QPointer<CTraceRouteDlg> trace = new CTraceRouteDlg(services, "");
            QObject::connect(trace, &QObject::destroyed, [&loop] { loop.Quit(0); });
            code = loop.Run();
            delete trace.data();  // a quit signal leaves it open
        } else if (!start.running) {
            code = start.exitCode;
        } else {
            CViewContext views;
            views.controller = &program.Controller();
            views.ui = &ui;
            views.timer100 = &program.Timers().timer100;
            views.viewKey = CRegistrySettings::OpenKey("View");
            views.loop = &loop;
            views.settings = &program.SettingsSource();
            views.workingDir = program.App().GetProgramDir().string();
            views.master = &program.App().Master();
            views.udpPort = [&program] { return program.Socket().GetUDPPort(); };
            views.buddyWindows = &buddyWindows;
            // The plug-ins loaded during start-up: their columns are queued by now.
            views.pluginColumns = [&plugins] { return PluginPlayerColumns(plugins); };
            views.management = &program.ManagementSource();
            // The application's services come with the shell, after the frame.
            core::CAppServices* appServices = nullptr;
            views.sendLogMod = [&appServices](std::string_view command) {
                return appServices && appServices->SendLogModCommand(command);
            };
            // The IRC connections come after the frame; the options sheet only opens while they live.
            CIrcConnections* ircConnections = nullptr;
            const auto showIrcConnections = [&ircConnections](QWidget* owner) {
                if (!ircConnections) return;
                CIrcConnectionsDlg dialog(*ircConnections, owner);
                dialog.exec();
            };
            views.showIrcConnections = showIrcConnections;
            // The running mIRC bots, for the RCON section's bot page; their
            // status window takes the frame as its parent once it is made.
            CQtMIRCBotStatusPort botStatus(program.Controller(), platform::CurrentClock(), program.Timers().timer1000);
            MIRCBotContext botContext(platform::CurrentClock(), program.Controller(), program.Controller().GetSender(),
                                      program.Timers().timer1000, ui, program.App().GetProgramDir());
            botContext.serverLogDir = [&appServices](const CHostAddress& address) {
                return appServices ? appServices->GetServerLogDir(address) : std::filesystem::path();
            };
            CMIRCBotList bots(botContext, program.Controller().serverListSource, &botStatus);
            views.bots = &bots;
            // Before the frame: its address bar cancels its lookup when it goes.
            HostNameLookup addressLookup(loop);
            CAddressBarLookup addressBarLookup(addressLookup);
            CMainFrame frame(nullptr, views);
            ui.SetOwner(&frame);
            botStatus.SetParent(&frame);
            newVersionDialogs.SetOwner(&frame);
            ui.SetFrameHooks(frame.UserInterfaceHooks());
            const core::AppContext appContext(platform::CurrentClock(), loop, ui, program.Errors(), program.Socket());
            CQtAppDialogs appDialogs(&frame, ui, program.App().GetProgramDir(), &program.Lists());
            WaitForFreeSlotServices waitServices(platform::CurrentClock(), program.Controller(),
                                                 program.Timers().timer100);
            waitServices.sendRcon = ListQueryRconSender(program.Controller());
            appDialogs.SetWaitForFreeSlotServices(std::move(waitServices));
            CQtViewDialogs viewDialogs(&frame, ui, &program.Controller());
            HostNameLookup consoleLookup(loop);
            viewDialogs.SetTraceRouteServices({loop, platform::CurrentClock(), consoleLookup,
                                               &program.Timers().timer100, &program.Timers().timer1000,
                                               LocationsOf(program.App().Master())});
            viewDialogs.SetConsoleMessageServices(
                {[&program](const CEndpoint& to, std::string_view text) {
                     program.Controller().GetSender().SendConsoleMessage(to, text);
                 },
                 &consoleLookup});
            OptionsServices optionsServices(ui);
            optionsServices.serverListNames = [&program] {
                std::vector<std::string> names;
                for (int i = 0; i < program.Lists().GetSize(); ++i) names.push_back(program.Lists().GetAt(i)->saveFile);
                return names;
            };
            optionsServices.resetSocks5 = [&program] { program.Socket().ResetSocks5(); };
            optionsServices.plugins = &plugins;
            optionsServices.showIrcConnections = showIrcConnections;
            ListPropertiesServices listProperties(optionsServices, g_CountryTable);
            listProperties.commitCurrentServer = [&program] { program.Controller().CommitCurrentServer(); };
            listProperties.savedFilters = &program.FilterList();
            listProperties.filterChanged = [&program](intptr_t page) {
                program.Controller().serverListSource.Fire(nullptr, kFilterChanged, page);
            };
            listProperties.lanPage = [](CServerList& list, const OptionsServices& o) {
                return new CServerListLANPage(list, CurrentGameTable(), o);
            };
            appDialogs.SetListPropertiesServices(std::move(listProperties));
            appDialogs.SetLanServerServices(
                {loop, ui,
                 LanServerServices(program.Controller(), program.Lists(), program.Timers().timer1000,
                                   CurrentGameTable())});
            appDialogs.SetCaptureServices({program.Answers().Services(), CurrentGameTable(), platform::CurrentClock(),
                                           program.Timers().timer100, program.Timers().timer1000, [&program] {
                                               const int index = program.Lists().AddTempList();
                                               program.Controller().serverListSource.Fire(nullptr, kServersChanged, 0);
                                               return index;
                                           }});
            viewDialogs.SetOptionsServices(std::move(optionsServices), &program.SettingsSource());
            frame.SetDialogs(&viewDialogs);
            auto* listBar = new CServerListDlgBar({program.Controller(), ui});
            frame.SetBarWidget(CMainFrame::kServerListBar, listBar);
            listBar->JoinCommandChain();
            auto* addressBar = new CIPPortDlgBar({program.Controller(), addressBarLookup, &program.Timers().timer1000});
            frame.SetBarWidget(CMainFrame::kAddressBar, addressBar);
            addressBar->JoinCommandChain();
            frame.SetAddressBarInput([bar = QPointer<CIPPortDlgBar>(addressBar)](std::string_view text) {
                if (bar) bar->SetAddress(text);
            });
            GameExecutionContext launchContext{loop, platform::CurrentClock(), ui, appDialogs};
            launchContext.plugins = &plugins;
            launchContext.master = &program.MasterConnection();
            launchContext.playerNames = &program.App().PlayerNames();
            launchContext.workingDir = workingDir;
            launchContext.programFile = ExecutableFile().string();
            launchContext.returns = &gameReturn;
            launchContext.timer100 = &program.Timers().timer100;
            gameReturn.SetShowWindow([window = QPointer<CMainFrame>(&frame)] {
                if (window) window->OnSystemtrayOpen();
            });
            CGameExecution launcher(std::move(launchContext));
            CAppShell shell(appContext, program.App(), program.Controller(), program.Lists(), frame,
                            &program.Answers().Services(), &appDialogs, &launcher);
            appServices = &shell.Services();
            InstallServerDialogBars(frame, {program.Controller(), program.App().PlayerNames(), program.FilterList(),
                                            [&shell] { shell.Commands().ShowServerListProperties(true); }});
            // Closing the window ends the program; hiding it (the tray) does not.
            QObject::connect(&frame, &CMainFrame::Closed, [&loop] { loop.Quit(0); });
            CMainFrame::Services services{program.Controller(), program.Lists(), program.App().GetProgramDir(),
                                          program.App().Master()};
            services.traffic = [&program] { return program.Socket().GetTrafficRates(); };
            services.timer1000 = &program.Timers().timer1000;
            services.timer100 = &program.Timers().timer100;
            services.settings = &program.SettingsSource();
            services.showListProperties = [&shell] { shell.Commands().ShowServerListProperties(false); };
            services.showLogin = [&program] { program.App().ShowLogin(); };
            services.connect = [&shell] { shell.Commands().OnConnect(); };
            services.lanServer = [&appDialogs] { appDialogs.ShowLanServerDialog(); };
            // The start sequence goes to the tray when asked to.
            frame.Start(services, {program.GetUrlText(), program.GetServerListText(), options.tray,
                                   options.trayTraffic, options.lanServer});
            program.openHandedOver = [&frame](HandOverKind kind, const std::string& text) {
                return frame.OpenHandedOver(kind == HandOverKind::Link, text);
            };
            frame.ShowFirstTime();
            program.MainWindowShown();
            // The IRC connections of the settings; they say QUIT at exit.
            HostNameLookup ircLookup(loop);
            CIrcConnections irc({loop, platform::CurrentClock(), ircLookup, {}});
            ScopedIrcDirectory ircDirectory(irc);
            ircConnections = &irc;
            program.SettingsSource().Connect(&irc, "irc");
            irc.Start();
            code = loop.Run();
            // Their stop lines go out before the connections say QUIT.
            bots.StopAllBots();
            irc.StopAll();
            ircConnections = nullptr;
            program.openHandedOver = nullptr;
            appServices = nullptr;
            ui.SetFrameHooks({});
            frame.SetDialogs(nullptr);
            ui.SetOwner(nullptr);
        }
        buddyWindows.Detach();
        program.UpdateNotice().SetDialog(nullptr);
        program.App().SetLoginDialog(nullptr);
        program.ExitInstance();
    }
    return code;
}
