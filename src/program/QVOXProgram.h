#pragma once
// The whole program below its windows: the application core and the
// long-lived services it owns, the start-up sequence and the exit. main()
// builds one, runs InitInstance, opens the main window when that says so,
// runs the loop and calls ExitInstance; tests build one on a poll loop.
//
// Members are declared in ownership order: they are built top-down and
// destroyed bottom-up, so the controller (owner of every server entry) goes
// before the state registry (owner of the states the entries point at), and
// both before the socket and timers they use.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/AnswerEngine.h"
#include "engine/ServerController.h"
#include "engine/SocketSenders.h"
#include "program/ControllerLink.h"
#include "program/MasterServerPort.h"
#include "program/PluginPort.h"
#include "program/QVOXApp.h"
#include "program/StartupOptions.h"
#include "model/AllServerLists.h"
#include "model/ErrorLog.h"
#include "model/ForeignLists.h"
#include "model/ModelServices.h"
#include "model/ServerFilter.h"
#include "model/ServerState.h"
#include "foundation/events/TimerService.h"
#include "foundation/net/HandOver.h"
#include "foundation/net/HostNameLookup.h"
#include "foundation/settings/RegistryKey.h"
#include "rcon/log/ServerLogFiles.h"
#include "rcon/console/TcpRcon.h"
#include "master/MasterConnection.h"
#include "master/MasterUdp.h"
#include "master/SearchDownload.h"
#include "master/UpdateCheck.h"

class CQVOXSocket;
namespace platform {
class FolderLock;
}

namespace core {

class IGameReturn;

// What main() hands the program.
struct ProgramContext {
    ProgramContext(platform::EventLoop& l, const platform::Clock& c, IUserInterface& u) : loop(l), clock(c), ui(u) {}

    platform::EventLoop& loop;
    const platform::Clock& clock;
    IUserInterface& ui;
    // The working folder (lists, databases, logs), already made.
    std::filesystem::path workingDir;
    // The shipped configuration folder; "CFGDIR" overrides it.
    std::filesystem::path shippedConfigDir;
    // The socket through which later starts hand over their links and list
    // files (DefaultHandOverSocketPath()); empty: no hand-over either way.
    std::filesystem::path handOverSocket;
    // The user's data folder that the link handler and the list file types
    // are registered in (platform::UserDataDir()); empty: not registered.
    std::filesystem::path desktopDataDir;
    // Whether start-up installs the crash handler (the program does; a test
    // process keeps its own handlers).
    bool crashFiles = false;
    // Whether start-up opens "debug.log" in the working folder once it holds
    // the folder (the program does; a test process keeps its own log).
    bool debugLog = false;
    // The buddy windows; unset: none (chat lines are only stored).
    master::IBuddyWindows* buddyWindows = nullptr;
    // Called once start-up has loaded the chosen language, before any window
    // shows (the Qt side gives Qt's own texts that language).
    std::function<void()> languageLoaded;
};

class CQVOXProgram final : public IControllerApp {
public:
    static constexpr uint16_t kDefaultUdpPort = 7130;
    // The socket takes the configured port or one of the next nine.
    static constexpr int kPortTries = 10;
    // Window placements and the other per-window settings of the class
    // library live below this key.
    static constexpr std::string_view kProfileKey = "Software\\QVOX\\qvox";

    struct StartResult {
        bool running = false;  // the main window is to be opened
        int exitCode = 0;      // otherwise the program ends with this
        // Trace-route-only mode: the trace-route window is the program's
        // only window, and the program ends when it closes.
        bool traceRouteOnly = false;
    };

    explicit CQVOXProgram(const ProgramContext& context);
    ~CQVOXProgram() override;
    CQVOXProgram(const CQVOXProgram&) = delete;
    CQVOXProgram& operator=(const CQVOXProgram&) = delete;

    // Every step up to the main window. A step that fails ends start-up
    // after telling the user why; nothing of the later steps happens.
    StartResult InitInstance(const StartupOptions& options);
    // A quit signal arrived: start-up stops after the step it interrupted
    // (InitInstance then returns exit code 0).
    void RequestQuit() { quitRequested_ = true; }
    // The program's end saves what it keeps, once, in this order whatever
    // ended it: the main window's own state (saveWindow), the lists that
    // were loaded, the saved filters, the current list and server, the
    // player ID database and the provider ranges, then the settings changes
    // still pending. Each file that could not be written is said in the
    // debug log and on stderr and returned as "<file>: <reason>". The
    // hand-over sockets close first; the timers stop after the saves and
    // the working folder is let go last.
    std::vector<std::string> SaveAtEnd();
    // SaveAtEnd when it has not run, then closes the master-server
    // connection and writes "QVOX End" to the debug log (when start-up
    // opened it). Once; also after a failed start.
    void ExitInstance();
    // Stores the main window's state (bars, placement, layout) first at the
    // end; set while the window lives.
    std::function<void()> saveWindow;

    // Start-up status texts ("Loading WONID Database ...", one per list);
    // unset: the console trace.
    std::function<void(std::string_view)> startupStatus;
    // Opens a link or list file that a later start handed over, or shows
    // the window to a plain later start on the same working folder (Show,
    // the folder); its result is the answer to that start. Unset: the text
    // is kept as the pending link or list file (GetUrlText,
    // GetServerListText) and taken.
    std::function<bool(HandOverKind, const std::string&)> openHandedOver;

    // --- what start-up leaves for the main window ---
    const StartupOptions& Options() const { return options_; }
    const std::string& GetUrlText() const { return options_.url; }
    const std::string& GetServerListText() const { return options_.serverList; }

    // --- the owned services ---
    CQVOXApp& App() { return app_; }
    master::CMasterServerConnectionNew& MasterConnection() { return masterConnection_; }
    master::CMasterServerUDP& MasterDatagrams() { return masterUdp_; }
    master::CServerListDownloadThread& ListDownload() { return listDownload_; }
    // The master's version notices; main() gives it its window.
    master::CUpdateNotice& UpdateNotice() { return updateNotice_; }
    // "Management", which the datagram part owns.
    CEventSource& ManagementSource() { return masterUdp_.Management(); }
    CQVOXSocket& Socket() { return *socket_; }
    CTimerService& Timers() { return timers_; }
    CEventSource& SettingsSource() { return settingsSource_; }
    CErrorLog& Errors() { return errors_; }
    CServerFilterList& FilterList() { return filterList_; }
    CServerStateRegistry& StateRegistry() { return stateRegistry_; }
    ServerModelContext& ModelContext() { return model_; }
    ServerListServices& ListServices() { return listServices_; }
    CAllServerLists& Lists() { return lists_; }
    CServerController& Controller() { return controller_; }
    CQuerySender& Sender() { return sender_; }
    CRconFlow& Rcon() { return answers_.Rcon(); }
    CAnswerEngine& Answers() { return answers_; }
    CTcpRconConnections& TcpConsoles() { return tcp_; }
    CControllerLink& ControllerLink() { return link_; }
    bool ListsLoaded() const { return listsLoaded_; }

    // --- IControllerApp ---
    uint32_t GetActivityMask() const override { return app_.GetActivityMask(); }
    void ResetQueryTick() override { app_.ResetQueryTick(); }
    void RunRconPending() override { answers_.Rcon().ProcessPending(); }
    bool HasRconPending() const override { return answers_.HasPendingWork(); }

    // The plug-in host; unset: the program runs without plug-ins. Set before
    // InitInstance, and it must outlive ExitInstance.
    void SetPlugins(IProgramPlugins* plugins) { plugins_ = plugins; }
    // Applies the join record a run that closed itself for a game left
    // ("RETURNFROMSERVER"); unset: nothing is returned from. Set before
    // InitInstance.
    void SetGameReturn(IGameReturn* gameReturn) { gameReturn_ = gameReturn; }
    // Tells the plug-ins that the main window shows.
    void MainWindowShown();

    // The "Settings" values the start selection reads.
    static std::string GetLastServerList();
    static std::string GetLastServer();
    // Makes the last list current and its last server the current server
    // ("SelLastServer": 0 the list only, 1 its last server, 2 the chosen
    // list and server; returnFromServer as 1).
    void SelectStartServer(bool returnFromServer);

private:
    void Status(std::string_view text);
    bool OpenSocket(uint16_t port);
    void LoadSettingsRoot();
    void RemoveStaleTempFiles();

    // --- places that other parts of the program join ---
    // Crash files in the working folder.
    void InstallCrashHandler();
    // "debug.log" in the working folder, with the lines main() held from
    // its "QVOX Start" on; only a start that holds the folder writes there.
    void OpenDebugLog();
    // Hands a link ("URL") or a list file ("SL") to a running instance; true
    // when one took it.
    bool PassToRunningInstance(HandOverKind kind, const std::string& text);
    bool PassToRunningInstance(const std::filesystem::path& socket, HandOverKind kind, const std::string& text,
                               int timeoutMs);
    // Hands this start to the copy that holds the working folder (its link,
    // its list file, else a request to show its window): HandedOver when
    // that copy took it, Refused (said, naming the folder) when a copy holds
    // it that cannot be reached, or (said, naming the file and the reason)
    // when the lock file cannot be used. Otherwise this instance holds the
    // folder from now on (its lock file and its socket), or, in a folder
    // without locks, its socket alone.
    enum class FolderStart { Runs, HandedOver, Refused };
    FolderStart HoldFolder();
    // How long a start waits for the holder of its folder to name its
    // socket, to answer or to end, all tries together.
    static constexpr std::chrono::milliseconds kFolderHolderWait{3000};
    bool ListenOnFolderSocket(const std::filesystem::path& socket, std::string* error);
    // The folder held by its socket alone: true when a copy listening there
    // took this start, else this one listens.
    bool PassToFolderSocket(const std::filesystem::path& socket, HandOverKind kind, const std::string& text);
    // The qvox: link handler and the list file types of the desktop.
    void RegisterDesktopTypes();
    // Lets later instances hand their links and lists to this one.
    void AcceptHandOvers();
    HandOverHandlers HandOverTakers();
    bool TakeHandOver(HandOverKind kind, const std::string& text);

    const ProgramContext context_;
    // Held from start-up until SaveAtEnd has saved every store and closed
    // the sockets; never by the trace-route window.
    std::unique_ptr<platform::FolderLock> folderLock_;
    StartupOptions options_;
    CRegistryKey rootKey_;
    bool quitRequested_ = false;

    CEventSource settingsSource_{kEventSettings};
    CErrorLog errors_;
    CTimerService timers_;
    // The application object is built below; it is used from the first send.
    CAppDatagramSender datagramSender_{app_};
    master::CUpdateNotice updateNotice_;
    master::CMasterServerUDP masterUdp_;
    master::CMasterServerConnectionNew masterConnection_;
    CMasterServerPort masterPort_{masterConnection_, masterUdp_};
    CMasterReportLink masterReport_{masterUdp_};
    // The Vantor lists' search; it outlives the lists and the controller that use it.
    master::CServerListDownloadThread listDownload_;
    std::unique_ptr<CQVOXSocket> socket_;
    CQVOXApp app_;
    CServerFilterList filterList_;
    ServerModelContext model_;
    CServerStateRegistry stateRegistry_;
    CForeignListFormats foreignLists_;  // imported and saved-back lists of other programs
    ServerListServices listServices_;
    HostNameLookup hostLookup_;
    CListHostLookup listHostLookup_{hostLookup_};
    CAllServerLists lists_;
    CAllServerListsCollection listCollection_;
    ::CSocketQuerySender sender_;
    ServerControllerServices controllerServices_;
    CServerController controller_;
    CControllerLink link_;
    CServerLogFiles logFiles_;
    CAnswerEngine answers_;
    CFlowConnectionHost tcpHost_{answers_};
    CTcpRconConnections tcp_;

    std::unique_ptr<HandOverListener> handOver_;        // the user's
    std::unique_ptr<HandOverListener> folderHandOver_;  // the working folder's
    IProgramPlugins* plugins_ = nullptr;
    IGameReturn* gameReturn_ = nullptr;

    bool listsLoaded_ = false;
    bool saved_ = false;
    bool exited_ = false;
};

// The configuration folder: option (relative to current) when given, else
// the shipped one, else "cfg" of current.
std::filesystem::path ResolveConfigDir(const std::optional<std::string>& option, const std::filesystem::path& shipped,
                                       const std::filesystem::path& current);
// The shipped configuration beside the executable (a build tree), else under
// the install prefix's share/qvox; empty when neither holds one.
std::filesystem::path FindShippedConfigDir(const std::filesystem::path& executableDir);

}  // namespace core
