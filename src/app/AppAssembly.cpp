#include "app/AppAssembly.h"

#include "config/games/GameDef.h"
#include "foundation/events/DebugLog.h"
#include "foundation/net/HandOver.h"
#include "foundation/net/HostNameLookup.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Country.h"
#include "foundation/text/StringEx.h"
#include "launch/GameExecution.h"
#include "launch/bot/MIRCBotList.h"
#include "launch/irc/IrcConnections.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "query/QueryPackets.h"

#include "dialogs/IrcConnectionsDlg.h"
#include "dialogs/MIRCBotStatusDlg.h"
#include "dialogs/QtAppDialogs.h"
#include "dialogs/TraceRouteDlg.h"
#include "dialogs/listprops/ServerListLANPage.h"
#include "views/AddressBar.h"
#include "views/AppShell.h"
#include "views/MainFrame.h"
#include "views/PlayerListView.h"
#include "views/ServerDialogBars.h"
#include "views/ServerListBar.h"
#include "ui/QtTexts.h"

#include <QApplication>

#include <QCoreApplication>
#include <QPointer>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr unsigned kStrCannotSaveFiles = 64202;  // the files with their reasons, one a line

// The assembly whose loop runs, and the loop's thread: the process may end
// from inside it.
AppAssembly* g_loopRunning = nullptr;
std::thread::id g_loopThread;

// SIGHUP (the terminal or session it ran in ended) too, unless the program
// was started to ignore it (nohup).
std::initializer_list<int> QuitSignals() {
    static constexpr std::initializer_list<int> kAll{SIGTERM, SIGINT, SIGHUP}, kNoHangUp{SIGTERM, SIGINT};
    struct sigaction hangUp {};
    return sigaction(SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler == SIG_IGN ? kNoHangUp : kAll;
}

// Console messages leave through the controller's sender.
std::function<void(const CEndpoint&, std::string_view)> ConsoleMessageSender(core::CQVOXProgram& program) {
    return [&program](const CEndpoint& to, std::string_view text) {
        program.Controller().GetSender().SendConsoleMessage(to, text);
    };
}

// The provider ranges the master-server part knows.
CTraceHopRows::LocationLookup LocationsOf(core::IMasterServerPort& master) {
    return [&master](uint32_t ipHostOrder, core::IPSpaceRange& range) {
        return master.LookupIPSpace(ipHostOrder, range, false);
    };
}

core::ProgramContext MakeProgramContext(const AppPlaces& places, platform::EventLoop& loop, core::IUserInterface& ui,
                                        master::IBuddyWindows& buddyWindows) {
    core::ProgramContext context(loop, platform::CurrentClock(), ui);
    context.workingDir = places.workingDir;
    context.shippedConfigDir = core::FindShippedConfigDir(places.executableFile.parent_path());
    context.handOverSocket = places.handOverSocket;
    context.desktopDataDir = places.desktopDataDir;
    context.crashFiles = places.crashFiles;
    context.debugLog = places.debugLog;
    // Qt's own dialogs follow the language start-up chose.
    context.languageLoaded = [] { InstallQtTexts(*qApp); };
    context.buddyWindows = &buddyWindows;
    return context;
}

// Plug-ins come from the program's own folders, and from the user's only
// when the user's setting asks for it.
PluginHostServices MakePluginServices(const AppPlaces& places, platform::EventLoop& loop,
                                      core::CQVOXProgram& program) {
    PluginHostServices services(program.Controller(), platform::CurrentClock());
    services.folders = CPluginHost::DefaultFolders(places.executableFile.parent_path());
    services.userFolder = CPluginHost::UserFolder(places.workingDir);
    // Messenger switches run off the loop and report back to it.
    services.loop = &loop;
    return services;
}

GameReturnContext MakeReturnContext(const AppPlaces& places, platform::EventLoop& loop, core::CQVOXProgram& program,
                                    CPluginHost& plugins) {
    GameReturnContext context{loop, platform::CurrentClock()};
    context.plugins = &plugins;
    context.master = &program.MasterConnection();
    context.workingDir = places.workingDir;
    context.sendConsoleMessage = ConsoleMessageSender(program);
    return context;
}

master::CLoginController::Services MakeLoginServices(const AppPlaces& places, platform::EventLoop& loop,
                                                     core::CQVOXProgram& program) {
    master::CLoginController::Services services(loop, program.MasterConnection(), program.Timers().timer1000,
                                                program.ManagementSource());
    services.workingDir = places.workingDir;
    return services;
}

}  // namespace

AppPlaces AppPlaces::OfThisProcess(std::filesystem::path workingDir) {
    AppPlaces places;
    places.workingDir = std::move(workingDir);
    std::error_code error;
    places.executableFile = std::filesystem::read_symlink("/proc/self/exe", error);
    places.handOverSocket = DefaultHandOverSocketPath();
    places.desktopDataDir = platform::UserDataDir();
    places.crashFiles = true;
    places.debugLog = true;
    return places;
}

// The main window and every part that needs it or that it needs, from the
// views' context to the IRC connections.
struct AppAssembly::MainWindow {
    MainWindow(AppAssembly& app, const core::StartupOptions& options);
    ~MainWindow();

    CViewContext MakeViewContext();
    MIRCBotContext MakeBotContext();
    GameExecutionContext MakeLaunchContext();
    void WireDialogs();
    void InstallBars();
    void StartFrame(const core::StartupOptions& options);
    void ShowIrcConnections(QWidget* owner);

    AppAssembly& app;
    core::CQVOXProgram& program;
    CQtUserInterface& ui;
    // Set once the shell and the IRC connections exist; read by the views' hooks.
    core::CAppServices* appServices = nullptr;
    CIrcConnections* ircConnections = nullptr;
    // The running mIRC bots, for the RCON section's bot page; their status
    // window takes the frame as its parent once it is made.
    CQtMIRCBotStatusPort botStatus;
    CMIRCBotList bots;
    // Before the frame: its address bar cancels its lookup when it goes.
    HostNameLookup addressLookup;
    CAddressBarLookup addressBarLookup;
    CMainFrame frame;
    const core::AppContext appContext;
    CQtAppDialogs appDialogs;
    CQtViewDialogs viewDialogs;
    HostNameLookup consoleLookup;
    CGameExecution launcher;
    CAppShell shell;
    // The IRC connections of the settings, after the window; they say QUIT at exit.
    HostNameLookup ircLookup;
    CIrcConnections irc;
    std::unique_ptr<ScopedIrcDirectory> ircDirectory;
};

AppAssembly::MainWindow::MainWindow(AppAssembly& a, const core::StartupOptions& options)
    : app(a),
      program(a.program_),
      ui(a.ui_),
      botStatus(program.Controller(), platform::CurrentClock(), program.Timers().timer1000),
      bots(MakeBotContext(), program.Controller().serverListSource, &botStatus),
      addressLookup(a.loop_),
      addressBarLookup(addressLookup),
      frame(nullptr, MakeViewContext()),
      appContext(platform::CurrentClock(), a.loop_, ui, program.Errors(), program.Socket()),
      appDialogs(&frame, ui, program.App().GetProgramDir(), &program.Lists()),
      viewDialogs(&frame, ui, &program.Controller()),
      consoleLookup(a.loop_),
      launcher(MakeLaunchContext()),
      shell(appContext, program.App(), program.Controller(), program.Lists(), frame, &program.Answers().Services(),
            &appDialogs, &launcher),
      ircLookup(a.loop_),
      irc({a.loop_, platform::CurrentClock(), ircLookup, {}}) {
    ui.SetOwner(&frame);
    botStatus.SetParent(&frame);
    app.newVersionDialogs_.SetOwner(&frame);
    ui.SetFrameHooks(frame.UserInterfaceHooks());
    WireDialogs();
    InstallBars();
    appServices = &shell.Services();
    program.saveWindow = [this] { frame.StoreState(); };
    StartFrame(options);
    ircDirectory = std::make_unique<ScopedIrcDirectory>(irc);
    ircConnections = &irc;
    program.SettingsSource().Connect(&irc, "irc");
    irc.Start();
}

AppAssembly::MainWindow::~MainWindow() {
    // Their stop lines go out before the connections say QUIT.
    bots.StopAllBots();
    irc.StopAll();
    ircConnections = nullptr;
    program.openHandedOver = nullptr;
    program.saveWindow = nullptr;
    appServices = nullptr;
    ui.SetFrameHooks({});
    frame.SetDialogs(nullptr);
    ui.SetOwner(nullptr);
}

CViewContext AppAssembly::MainWindow::MakeViewContext() {
    CViewContext views;
    views.controller = &program.Controller();
    views.ui = &ui;
    views.timer100 = &program.Timers().timer100;
    views.viewKey = CRegistrySettings::OpenKey("View");
    views.loop = &app.loop_;
    views.settings = &program.SettingsSource();
    views.workingDir = program.App().GetProgramDir().string();
    views.master = &program.App().Master();
    views.udpPort = [this] { return program.Socket().GetUDPPort(); };
    views.buddyWindows = &app.buddyWindows_;
    // The plug-ins loaded during start-up: their columns are queued by now.
    views.pluginColumns = [this] { return PluginPlayerColumns(app.plugins_); };
    views.management = &program.ManagementSource();
    views.sendLogMod = [this](std::string_view command) {
        return appServices && appServices->SendLogModCommand(command);
    };
    views.showIrcConnections = [this](QWidget* owner) { ShowIrcConnections(owner); };
    views.bots = &bots;
    return views;
}

MIRCBotContext AppAssembly::MainWindow::MakeBotContext() {
    MIRCBotContext context(platform::CurrentClock(), program.Controller(), program.Controller().GetSender(),
                           program.Timers().timer1000, ui, program.App().GetProgramDir());
    context.serverLogDir = [this](const CHostAddress& address) {
        return appServices ? appServices->GetServerLogDir(address) : std::filesystem::path();
    };
    return context;
}

GameExecutionContext AppAssembly::MainWindow::MakeLaunchContext() {
    GameExecutionContext context{app.loop_, platform::CurrentClock(), ui, appDialogs};
    context.plugins = &app.plugins_;
    context.master = &program.MasterConnection();
    context.playerNames = &program.App().PlayerNames();
    context.workingDir = app.places_.workingDir;
    context.programFile = app.places_.executableFile.string();
    context.returns = &app.gameReturn_;
    context.timer100 = &program.Timers().timer100;
    app.gameReturn_.SetShowWindow([window = QPointer<CMainFrame>(&frame)] {
        if (window) window->OnSystemtrayOpen();
    });
    return context;
}

// The options sheet only opens while the IRC connections live.
void AppAssembly::MainWindow::ShowIrcConnections(QWidget* owner) {
    if (!ircConnections) return;
    CIrcConnectionsDlg dialog(*ircConnections, owner);
    dialog.exec();
}

void AppAssembly::MainWindow::WireDialogs() {
    WaitForFreeSlotServices waitServices(platform::CurrentClock(), program.Controller(), program.Timers().timer100);
    waitServices.sendRcon = ListQueryRconSender(program.Controller());
    appDialogs.SetWaitForFreeSlotServices(std::move(waitServices));
    viewDialogs.SetTraceRouteServices({app.loop_, platform::CurrentClock(), consoleLookup, &program.Timers().timer100,
                                       &program.Timers().timer1000, LocationsOf(program.App().Master())});
    viewDialogs.SetConsoleMessageServices({ConsoleMessageSender(program), &consoleLookup});
    OptionsServices optionsServices(ui);
    optionsServices.serverListNames = [this] {
        std::vector<std::string> names;
        for (int i = 0; i < program.Lists().GetSize(); ++i) names.push_back(program.Lists().GetAt(i)->saveFile);
        return names;
    };
    optionsServices.resetSocks5 = [this] { program.Socket().ResetSocks5(); };
    optionsServices.plugins = &app.plugins_;
    optionsServices.showIrcConnections = [this](QWidget* owner) { ShowIrcConnections(owner); };
    ListPropertiesServices listProperties(optionsServices, g_CountryTable);
    listProperties.commitCurrentServer = [this] { program.Controller().CommitCurrentServer(); };
    listProperties.savedFilters = &program.FilterList();
    listProperties.filterChanged = [this](intptr_t page) {
        program.Controller().serverListSource.Fire(nullptr, kFilterChanged, page);
    };
    listProperties.lanPage = [](CServerList& list, const OptionsServices& o) {
        return new CServerListLANPage(list, CurrentGameTable(), o);
    };
    appDialogs.SetListPropertiesServices(std::move(listProperties));
    appDialogs.SetLanServerServices(
        {app.loop_, ui,
         LanServerServices(program.Controller(), program.Lists(), program.Timers().timer1000, CurrentGameTable())});
    appDialogs.SetCaptureServices({program.Answers().Services(), CurrentGameTable(), platform::CurrentClock(),
                                   program.Timers().timer100, program.Timers().timer1000, [this] {
                                       const int index = program.Lists().AddTempList();
                                       program.Controller().serverListSource.Fire(nullptr, kServersChanged, 0);
                                       return index;
                                   }});
    viewDialogs.SetOptionsServices(std::move(optionsServices), &program.SettingsSource());
    frame.SetDialogs(&viewDialogs);
}

void AppAssembly::MainWindow::InstallBars() {
    auto* listBar = new CServerListDlgBar({program.Controller(), ui});
    frame.SetBarWidget(CMainFrame::kServerListBar, listBar);
    listBar->JoinCommandChain();
    auto* addressBar = new CIPPortDlgBar({program.Controller(), addressBarLookup, &program.Timers().timer1000});
    frame.SetBarWidget(CMainFrame::kAddressBar, addressBar);
    addressBar->JoinCommandChain();
    frame.SetAddressBarInput([bar = QPointer<CIPPortDlgBar>(addressBar)](std::string_view text) {
        if (bar) bar->SetAddress(text);
    });
    InstallServerDialogBars(frame, {program.Controller(), program.App().PlayerNames(), program.FilterList(),
                                    [this] { shell.Commands().ShowServerListProperties(true); }});
}

void AppAssembly::MainWindow::StartFrame(const core::StartupOptions& options) {
    // Closing the window ends the program; hiding it (the tray) does not.
    // The window stays up through the end's saves.
    frame.HoldOnClose(true);
    QObject::connect(&frame, &CMainFrame::Closed, [this] {
        app.closedByUser_ = true;
        app.loop_.Quit(0);
    });
    CMainFrame::Services services{program.Controller(), program.Lists(), program.App().GetProgramDir(),
                                  program.App().Master()};
    services.traffic = [this] { return program.Socket().GetTrafficRates(); };
    services.timer1000 = &program.Timers().timer1000;
    services.timer100 = &program.Timers().timer100;
    services.settings = &program.SettingsSource();
    services.showListProperties = [this] { shell.Commands().ShowServerListProperties(false); };
    services.showLogin = [this] { program.App().ShowLogin(); };
    services.connect = [this] { shell.Commands().OnConnect(); };
    services.lanServer = [this] { appDialogs.ShowLanServerDialog(); };
    // The start sequence goes to the tray when asked to.
    frame.Start(services, {program.GetUrlText(), program.GetServerListText(), options.tray, options.trayTraffic,
                           options.lanServer});
    program.openHandedOver = [this](HandOverKind kind, const std::string& text) {
        if (kind == HandOverKind::Show) {
            // Out of the tray where it is, to the front.
            frame.OnSystemtrayOpen();
            return true;
        }
        return frame.OpenHandedOver(kind == HandOverKind::Link, text);
    };
    frame.ShowFirstTime();
    program.MainWindowShown();
}

AppAssembly::AppAssembly(AppPlaces places)
    : places_(std::move(places)),
      signalWatch_(loop_, [this](int signal) { OnQuitSignal(signal); }, QuitSignals()),
      program_(MakeProgramContext(places_, loop_, ui_, buddyWindows_)),
      plugins_(MakePluginServices(places_, loop_, program_)),
      gameReturn_(MakeReturnContext(places_, loop_, program_, plugins_)),
      newVersionDialogs_(&ui_),
      loginDialog_(MakeLoginServices(places_, loop_, program_), ui_) {
    // The exit handler saves through the settings store: the registry is
    // built first, so exit() destroys it only after the handler ran.
    platform::CurrentRegistry();
    static const bool atExit = std::atexit(&AppAssembly::EndAtProcessExit) == 0;
    (void)atExit;
    buddyWindows_.Attach(program_.MasterConnection(), ui_);
    program_.SetPlugins(&plugins_);
    program_.SetGameReturn(&gameReturn_);
    program_.UpdateNotice().SetDialog(&newVersionDialogs_);
    program_.App().SetLoginDialog(&loginDialog_);
}

AppAssembly::~AppAssembly() {
    window_.reset();
    buddyWindows_.Detach();
    program_.UpdateNotice().SetDialog(nullptr);
    program_.App().SetLoginDialog(nullptr);
    program_.ExitInstance();
}

void AppAssembly::OnQuitSignal(int signal) {
    ConsoleTrace("Signal %d: quitting\n", signal);
    closedByUser_ = false;
    if (starting_) program_.RequestQuit();
    loop_.Quit(0);
    // Also ends a box that start-up is waiting on.
    QCoreApplication::exit(0);
}

int AppAssembly::Run(const core::StartupOptions& options, std::chrono::steady_clock::time_point started) {
    starting_ = true;
    const core::CQVOXProgram::StartResult start = program_.InitInstance(options);
    starting_ = false;
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    ConsoleTrace("Start-up took %lld ms (CPU %lld ms)\n", static_cast<long long>(tookMs.count()),
                 static_cast<long long>(clock() / (CLOCKS_PER_SEC / 1000)));
    if (start.traceRouteOnly) return RunTraceRouteOnly();
    if (!start.running) return start.exitCode;
    window_ = std::make_unique<MainWindow>(*this, options);
    g_loopThread = std::this_thread::get_id();
    g_loopRunning = this;
    const int code = loop_.Run();
    g_loopRunning = nullptr;
    // Whatever ended the loop (the window, a signal, the session), the same
    // saves in the same order, with the window still up.
    const std::vector<std::string> failures = program_.SaveAtEnd();
    const std::vector<std::string> kept = program_.Lists().TakeKeptBeside();
    for (const std::string& text : kept) fprintf(stderr, "qvox: %s\n", text.c_str());
    // The user who closed the window is told before it goes (no loop runs:
    // the box waits). A signal has nobody to tell: debug.log and stderr
    // have it.
    if ((!failures.empty() || !kept.empty()) && closedByUser_) {
        std::vector<std::string> parts;
        if (!failures.empty())
            parts.push_back(CStringEx::FormatTranslated(kStrCannotSaveFiles, CStringArrayEx::Join(failures, "\n").c_str()));
        parts.insert(parts.end(), kept.begin(), kept.end());
        ui_.ShowMessage(CStringArrayEx::Join(parts, "\n\n"), "", core::MessageIcon::Error);
    }
    window_.reset();
    return code;
}

// The X server went away: Qt ends the process with exit() from inside the
// loop, past every destructor. What the program keeps is saved all the same,
// but for the window's own state: there is no display left to ask.
void AppAssembly::EndAtProcessExit() {
    // Another thread's exit() leaves the loop's parts alone.
    if (std::this_thread::get_id() != g_loopThread) return;
    AppAssembly* app = std::exchange(g_loopRunning, nullptr);
    if (!app) return;
    g_DebugLog.Write("The process ends from inside the loop\n");
    app->program_.saveWindow = nullptr;
    app->program_.ExitInstance();
}

// The trace-route window alone; closing it ends the program.
int AppAssembly::RunTraceRouteOnly() {
    HostNameLookup traceLookup(loop_);
    const CTraceRouteDlg::Services services{loop_,
                                            platform::CurrentClock(),
                                            traceLookup,
                                            &program_.Timers().timer100,
                                            &program_.Timers().timer1000,
                                            LocationsOf(program_.App().Master())};
    QPointer<CTraceRouteDlg> trace = new CTraceRouteDlg(services, "");
    QObject::connect(trace, &QObject::destroyed, [this] { loop_.Quit(0); });
    const int code = loop_.Run();
    delete trace.data();  // a quit signal leaves it open
    return code;
}
