#include "program/QVOXProgram.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "config/games/GameConfig.h"
#include "engine/QVOXSocket.h"
#include "program/AppCommands.h"
#include "program/BuildTime.h"
#include "master/LoginController.h"
#include "model/FilterTree.h"
#include "model/ServerEntry.h"
#include "foundation/events/DebugLog.h"
#include "foundation/net/LocalNetworks.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Country.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"
#include "foundation/text/Translator.h"
#include "platform/AtomicFile.h"
#include "platform/CrashHandler.h"
#include "platform/DesktopRegistration.h"
#include "platform/FolderLock.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "rcon/playerdb/WONIDDatabase.h"

namespace core {

namespace {
constexpr unsigned kStrNoSocket = 64571;  // "Can't initialize socket: %s"
constexpr unsigned kStrCannotReadFile = 64201;  // the file, then why; left as it is
constexpr unsigned kStrFolderInUse = 64203;     // the working folder
constexpr unsigned kStrLockFileUnusable = 64215;  // "<lock file>: <reason>"

// What is left of a wait until deadline, in milliseconds.
int MsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return int(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// A handed-over text as the console shows it: a link without its passwords.
std::string HandOverText(HandOverKind kind, std::string_view text) {
    return LogText(kind == HandOverKind::Link ? CServerURL::WithoutSecrets(text) : text);
}
}  // namespace

std::filesystem::path ResolveConfigDir(const std::optional<std::string>& option, const std::filesystem::path& shipped,
                                       const std::filesystem::path& current) {
    // Without a shipped folder the old default "cfg" of the current folder.
    if (!option) return shipped.empty() ? current / "cfg" : shipped;
    std::filesystem::path dir(*option);
    return dir.is_absolute() ? dir : current / dir;
}

std::filesystem::path FindShippedConfigDir(const std::filesystem::path& executableDir) {
    std::error_code error;
    for (const std::filesystem::path& dir :
         {executableDir / "cfg", executableDir.parent_path() / "share" / "qvox" / "cfg"})
        if (std::filesystem::is_directory(dir, error)) return dir;
    return {};
}

CQVOXProgram::CQVOXProgram(const ProgramContext& context)
    : context_(context),
      errors_(context.clock, &context.ui),
      timers_(context.clock),
      updateNotice_(context.loop, context.clock),
      masterUdp_([&] {
          master::CMasterServerUDP::Services services(context.loop, context.clock, datagramSender_, context.ui);
          services.workingDir = context.workingDir;
          services.versionText = [this] { return app_.GetVersionText(); };
          services.loginWaiting = master::IsLoginPending;
          services.updateNotice = [this](std::string version, std::string detail) {
              updateNotice_.OnNotice(std::move(version), std::move(detail));
          };
          return services;
      }()),
      masterConnection_([&] {
          master::CMasterServerConnectionNew::Services services(context.loop, context.clock, timers_.timer100,
                                                                masterUdp_.Management());
          services.windows = context.buddyWindows;
          services.expectAnswer = [this](master::ManagementCommand answer) { masterUdp_.ExpectManagement(answer); };
          return services;
      }()),
      listDownload_([&] {
          master::CServerListDownloadThread::Services services;
          services.masterAddress = [this] { return masterUdp_.GetMasterEndpoint().ip; };
          return services;
      }()),
      socket_(std::make_unique<CQVOXSocket>(context.loop, context.clock, timers_.timer1000, errors_)),
      app_([&] {
          AppContext app(context.clock, context.loop, context.ui, errors_, *socket_);
          app.master = &masterPort_;
          return app;
      }()),
      model_(context.clock),
      stateRegistry_(model_),
      listServices_(stateRegistry_),
      hostLookup_(context.loop),
      lists_(listServices_, context.clock, &listHostLookup_),
      listCollection_(lists_, &timers_.timer1000),
      sender_(*socket_),
      // Complete before the controller, which keeps a copy.
      controllerServices_([&] {
          ServerControllerServices services(model_, stateRegistry_, listCollection_, sender_, context.ui, *this);
          services.sendBatching = socket_.get();
          services.masterSearch = &listDownload_;
          services.sendRcon = [this](CServerEntry&, std::string_view text, uint32_t flags, int option) {
              answers_.Rcon().SendRconToCurrentServer(text, int(flags), option != 0);
          };
          return services;
      }()),
      controller_(controllerServices_),
      link_(controller_, sender_),
      logFiles_(context.workingDir, context.clock),
      answers_(controller_, sender_, model_, context.clock, &logFiles_),
      tcp_(tcpHost_, context.loop, context.clock) {
    app_.SetProgramDir(context_.workingDir);
    app_.SetController(&link_);
    socket_->SetReceiver(
        [this](const uint8_t* data, size_t length, const CEndpoint& from) { app_.ReceiveData(data, length, from); });

    model_.playerIds = &g_WONIDDatabase;
    model_.locations = &masterUdp_;
    model_.rcvRconData = [this](CServerState& state, CServerLogLine& line) { controller_.OnRconData(state, line); };

    listServices_.workDir = context_.workingDir;
    listServices_.ui = &context_.ui;
    listServices_.errors = &errors_;
    listServices_.foreign = &foreignLists_;
    listServices_.masterSearch = &listDownload_;
    ConnectLanSearch(listServices_, *socket_);
    controller_.ConnectListServices(listServices_);
    controller_.ConnectResolver(lists_);
    answers_.SetTcpConnections(&tcp_);
    answers_.Rcon().SetConfigsFolder(context_.workingDir / "configs");  // the "/exec" scripts
    ServerListQueryServices& answerServices = answers_.Services();
    answerServices.setting = [](const char* name) { return CRegistrySettings::ReadDword("Settings", name, 0); };
    answerServices.beep = [this] { context_.ui.Beep(); };
    answerServices.log = [](const std::string& line) { g_DebugLog.Write("%s", line.c_str()); };
    answerServices.master = &masterReport_;
}

CQVOXProgram::~CQVOXProgram() {
    // Nothing may reach the parts below once they start to go.
    socket_->SetReceiver(nullptr);
    app_.SetController(nullptr);
    timers_.Stop();
}

void CQVOXProgram::Status(std::string_view text) {
    if (startupStatus)
        startupStatus(text);
    else if (!text.empty())
        ConsoleTrace("%.*s\n", int(text.size()), text.data());
}

void CQVOXProgram::RemoveStaleTempFiles() {
    // Saves killed mid-way leave their temporary files; the folders of the
    // files the program writes are cleared of them.
    const std::filesystem::path settingsDir = platform::CurrentRegistry().Locations().settingsFile.parent_path();
    for (const std::filesystem::path& dir : {context_.workingDir, settingsDir}) {
        if (dir.empty()) continue;
        if (const int removed = platform::RemoveStaleTempFiles(dir); removed > 0)
            ConsoleTrace("Removed %d unfinished save%s in %s\n", removed, removed == 1 ? "" : "s", dir.c_str());
    }
}

void CQVOXProgram::LoadSettingsRoot() {
    CRegistryKey root;
    if (root.Create(RegRoot::CurrentUser, std::string(platform::kOwnRootKey))) {
        rootKey_ = root;
        CRegistrySettings::SetRootKey(rootKey_);
    }
}

bool CQVOXProgram::OpenSocket(uint16_t port) {
    int error = 0;
    for (int i = 0; i < kPortTries; ++i) {
        // Port 0 lets the system choose; the tries stop at the last port.
        if (port != 0 && uint32_t(port) + uint32_t(i) > 65535) break;
        const uint16_t tried = port == 0 ? 0 : uint16_t(port + i);
        if (socket_->Init(tried)) {
            ConsoleTrace("UDP port %u\n", unsigned(socket_->GetUDPPort()));
            return true;
        }
        error = errno;
        if (port == 0) break;
    }
    ConsoleTrace("Can't initialize socket: %s\n", strerror(error));
    app_.ShowErrorBox(false, "%s", CStringEx::FormatTranslated(kStrNoSocket, strerror(error)).c_str());
    return false;
}

CQVOXProgram::StartResult CQVOXProgram::InitInstance(const StartupOptions& options) {
    options_ = options;
    InstallCrashHandler();

    LoadSettingsRoot();
    CTranslator::Global().LoadLanguage(uint16_t(CRegistrySettings::ReadDword("Settings", "Language", 0)));
    if (context_.languageLoaded) context_.languageLoaded();
    uint16_t port = uint16_t(CRegistrySettings::ReadDword("Settings", "UDPPort", kDefaultUdpPort));

    // The command line.
    for (pid_t pid : options_.waitFor) WaitForProcessEnd(pid);
    if (options_.port) port = *options_.port;
    std::error_code error;
    const std::filesystem::path configDir =
        ResolveConfigDir(options_.configDir, context_.shippedConfigDir, std::filesystem::current_path(error));
    app_.SetConfigDir(configDir);
    if (!options_.url.empty() && PassToRunningInstance(HandOverKind::Link, options_.url)) {
        options_.url.clear();
        return {false, 0};
    }
    if (!options_.serverList.empty() && PassToRunningInstance(HandOverKind::ListFile, options_.serverList)) {
        options_.serverList.clear();
        return {false, 0};
    }
    // The trace-route window alone runs beside the copy that holds the
    // working folder: it reads, writes and takes over nothing of it.
    const bool beside = options_.traceRoute;
    if (!beside) {
        // A copy that holds this working folder takes a plain start: two
        // programs would each save the lists over the other's.
        switch (HoldFolder()) {
            case FolderStart::Runs: break;
            case FolderStart::HandedOver:
                options_.url.clear();
                options_.serverList.clear();
                return {false, 0};
            case FolderStart::Refused: return {false, 1};
        }
        OpenDebugLog();
        // This is the running instance now: later starts queue up until the
        // loop (or a modal dialog of start-up) answers them.
        AcceptHandOvers();
        RemoveStaleTempFiles();
        RegisterDesktopTypes();
    }

    std::string configError;
    if (!LoadGameConfig(configDir.string(), configError)) {
        ConsoleTrace("%s\n", configError.c_str());
        context_.ui.ShowMessage(configError, "", MessageIcon::Error);
        return {false, 1};
    }
    if (!beside)
        ConsoleTrace(g_FilterTree.LoadFromText((context_.workingDir / "default.cfg").string()) ? "Filter loaded\n"
                                                                                       : "Filter not load\n");
    g_CountryTable.Init();
    // Reads the interface table once, before the first answer needs it.
    ClassifyAddress(0);

    if (!OpenSocket(port)) return {false, 1};

    // Beside the holder the provider ranges the window learns stay in memory.
    if (beside) masterUdp_.KeepOutOfWorkingFolder();
    masterUdp_.Start();
    if (!beside) {
        filterList_.Load(context_.workingDir);
        if (!filterList_.LoadError().empty())
            context_.ui.ShowMessage(
                CStringEx::FormatTranslated(kStrCannotReadFile,
                                            (context_.workingDir / CServerFilterList::kFileName).c_str(),
                                            filterList_.LoadError().c_str()),
                "", MessageIcon::Error);
    }
    timers_.Start(context_.loop);
    app_.ConnectTimers(timers_);

    // None of the rest: no lists, no login, no main window.
    if (beside) return {false, 0, true};

    if (plugins_) {
        plugins_->LoadPlugins();
        answers_.Services().plugins = plugins_;
    }
    g_DebugLog.Write("Plugins loaded\n");

    Status("Loading server lists ...");
    controller_.Init(&timers_);
    listsLoaded_ = true;
    // A quit signal that ended a box of a step ends start-up, as a clean exit.
    if (quitRequested_) return {false, 0};

    Status("Loading WONID Database ...");
    LoadWONIDDatabase(g_WONIDDatabase, context_.workingDir, context_.ui);
    Status("");
    if (quitRequested_) return {false, 0};

    CRegistrySettings::WriteDword("Master Server", "Starts",
                                  CRegistrySettings::ReadDword("Master Server", "Starts", 0) + 1);

    SelectStartServer(options_.returnFromServer);
    if (gameReturn_) {
        if (options_.returnFromServer) {
            gameReturn_->ReturnFromServer();
        } else {
            gameReturn_->RemoveLeftGameFiles();
        }
    }

    app_.ShowLogin();
    if (quitRequested_) return {false, 0};
    return {true, 0};
}

void CQVOXProgram::MainWindowShown() {
    if (plugins_) plugins_->NotifyPlugins(1, nullptr);
}

std::string CQVOXProgram::GetLastServerList() { return CRegistrySettings::ReadString("Settings", "LastServerList"); }
std::string CQVOXProgram::GetLastServer() { return CRegistrySettings::ReadString("Settings", "LastServer"); }

void CQVOXProgram::SelectStartServer(bool returnFromServer) {
    std::string listName = GetLastServerList();
    std::string link;
    const uint32_t selLast = CRegistrySettings::ReadDword("Settings", "SelLastServer", 0);
    if (selLast == 1 || returnFromServer) {
        link = GetLastServer();
    } else if (selLast == 2) {
        listName = CRegistrySettings::ReadString("Settings", "SelServerList");
        link = CRegistrySettings::ReadString("Settings", "SelServer");
    }

    const int index = lists_.Find(listName);
    if (index < 0) return;
    controller_.SelectServerList(index);
    if (link.empty()) return;

    // Host names are not looked up here: the loop thread never waits on one.
    CServerURL url;
    if (!url.Parse(link, 0, true)) return;
    const CHostAddress& target = url.address;
    if (target.endpoint.port == 0 || target.host.empty()) return;

    CServerList& list = controller_.GetCurrentServerList();
    const CServerEntry* found = nullptr;
    const uint32_t ip = target.endpoint.ip;
    if (ip != 0 && ip != kIpNone) {
        found = list.FindServer(ip, target.endpoint.port, url.queryPort);
    } else {
        // A host name: the list's entry of that name, whose address the
        // resolver found in an earlier run.
        for (size_t i = 0; i < list.Size() && !found; ++i) {
            const CServerEntry& e = list.At(i);
            if (e.Address().endpoint.port == target.endpoint.port &&
                EqualsNoCase(e.Address().host, target.host))
                found = &e;
        }
        if (!found) return;
    }
    if (found) {
        controller_.SetCurrentServer(*found, kServerReplaced, nullptr);
        return;
    }
    CServerEntry entry(stateRegistry_, target, 0, CServerUserData());
    controller_.SetCurrentServer(entry, kServerReplaced, nullptr);
}

std::vector<std::string> CQVOXProgram::SaveAtEnd() {
    if (saved_) return {};
    saved_ = true;
    // A later start is taken over no more: it waits for the lock and runs
    // on what this one saves, with both sockets its own.
    handOver_.reset();
    folderHandOver_.reset();
    platform::SettingsStore& settings = platform::CurrentRegistry().Settings();
    // A settings save that failed earlier was logged then.
    settings.TakeSaveFailure();
    if (saveWindow) saveWindow();
    std::vector<std::string> failures;
    const auto note = [&failures](std::string text) {
        if (!text.empty()) failures.push_back(std::move(text));
    };
    // Lists that were never loaded are not written over their files.
    if (listsLoaded_)
        for (std::string& text : controller_.SaveServerLists()) note(std::move(text));
    std::string filters;
    filterList_.Save(&filters);
    note(std::move(filters));
    controller_.FlushState();
    note(g_WONIDDatabase.SaveOnExit());
    note(masterUdp_.SaveRanges());
    // Changes made while another copy held the settings file.
    if (!settings.SavePending(true)) note(settings.File().string() + ": locked by another program");
    note(settings.TakeSaveFailure());
    for (const std::string& text : failures) {
        g_DebugLog.Write("Cannot save %s\n", text.c_str());
        fprintf(stderr, "qvox: cannot save %s\n", text.c_str());
    }
    // Nothing is saved after this: no tick runs a save or a flush again
    // (a box about the failures may still run the loop), and a later start
    // may hold the folder.
    timers_.Stop();
    folderLock_.reset();
    return failures;
}

void CQVOXProgram::ExitInstance() {
    if (exited_) return;
    exited_ = true;
    SaveAtEnd();
    answers_.Services().plugins = nullptr;
    masterConnection_.Close();
    g_DebugLog.Write("QVOX End\n");
}

// --- places that other parts of the program join ---

void CQVOXProgram::InstallCrashHandler() {
    if (!context_.crashFiles) return;
    std::string error;
    if (!platform::InstallCrashHandler({context_.workingDir, app_.GetVersionText(), BuildTimeText()}, &error))
        ConsoleTrace("%s\n", error.c_str());
}

void CQVOXProgram::OpenDebugLog() {
    if (!context_.debugLog) return;
    const std::filesystem::path file = context_.workingDir / "debug.log";
    if (!g_DebugLog.Open(file.string())) ConsoleTrace("Cannot open %s\n", file.c_str());
}

bool CQVOXProgram::PassToRunningInstance(HandOverKind kind, const std::string& text) {
    return !context_.handOverSocket.empty() &&
           PassToRunningInstance(context_.handOverSocket, kind, text, kHandOverAnswerMs);
}

bool CQVOXProgram::PassToRunningInstance(const std::filesystem::path& socket, HandOverKind kind,
                                         const std::string& text, int timeoutMs) {
    const bool taken = ::PassToRunningInstance(socket, kind, text, timeoutMs);
    if (taken) ConsoleTrace("Handed over to the running instance: %s\n", HandOverText(kind, text).c_str());
    return taken;
}

void CQVOXProgram::RegisterDesktopTypes() {
    if (context_.desktopDataDir.empty()) return;
    platform::DesktopRegistrationResult result = platform::RegisterDesktopIntegration(
        {context_.desktopDataDir, platform::CurrentExecutable(), context_.workingDir.string()});
    // Failures are not reported to the user; the console says why.
    if (!result.ok) ConsoleTrace("Desktop registration: %s\n", result.error.c_str());
}

CQVOXProgram::FolderStart CQVOXProgram::HoldFolder() {
    if (context_.handOverSocket.empty()) return FolderStart::Runs;
    const std::filesystem::path socket =
        FolderHandOverSocketPath(context_.handOverSocket.parent_path(), context_.workingDir);
    // What a link or list start could not hand to the user's instance goes
    // to the folder's; a plain start shows it.
    HandOverKind kind = HandOverKind::Show;
    std::string text = context_.workingDir.string();
    if (!options_.url.empty()) {
        kind = HandOverKind::Link;
        text = options_.url;
    } else if (!options_.serverList.empty()) {
        kind = HandOverKind::ListFile;
        text = options_.serverList;
    }

    // The lock file in the folder holds it against copies of any session;
    // its holder names its socket there, reachable from another runtime
    // folder too. A holder that just took the lock names it a moment later,
    // and one that ends lets go after its last save: both are waited for.
    folderLock_ = std::make_unique<platform::FolderLock>();
    const auto deadline = std::chrono::steady_clock::now() + kFolderHolderWait;
    for (;;) {
        std::string error;
        switch (folderLock_->Take(context_.workingDir, &error)) {
            case platform::FolderLock::Result::Held: {
                std::string listenError;
                const bool listening = ListenOnFolderSocket(socket, &listenError);
                if (!listening) ConsoleTrace("Hand-over: %s\n", listenError.c_str());
                if (!folderLock_->SetNote(listening ? socket.string() : std::string(), &error))
                    ConsoleTrace("Working folder lock: %s\n", error.c_str());
                return FolderStart::Runs;
            }
            case platform::FolderLock::Result::HeldElsewhere: break;
            case platform::FolderLock::Result::NoLocks:
                // Held by the socket alone, as far as it goes.
                ConsoleTrace("Working folder lock: %s\n", error.c_str());
                folderLock_.reset();
                return PassToFolderSocket(socket, kind, text) ? FolderStart::HandedOver : FolderStart::Runs;
            case platform::FolderLock::Result::Failed: {
                // A lock file this user cannot use (a run as root left it,
                // say) guards nothing: this copy does not run unguarded.
                folderLock_.reset();
                const std::string message = CStringEx::FormatTranslated(kStrLockFileUnusable, error.c_str());
                fprintf(stderr, "qvox: %s\n", message.c_str());
                context_.ui.ShowMessage(message, "", MessageIcon::Error);
                return FolderStart::Refused;
            }
        }
        const std::filesystem::path holder(platform::FolderLock::ReadNote(context_.workingDir));
        // Each try gets what is left of the wait, however its holder answers.
        if (holder.is_absolute() && PassToRunningInstance(holder, kind, text, MsLeft(deadline)))
            return FolderStart::HandedOver;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    folderLock_.reset();
    const std::string message = CStringEx::FormatTranslated(kStrFolderInUse, context_.workingDir.c_str());
    ConsoleTrace("%s\n", message.c_str());
    context_.ui.ShowMessage(message, "", MessageIcon::Error);
    return FolderStart::Refused;
}

bool CQVOXProgram::ListenOnFolderSocket(const std::filesystem::path& socket, std::string* error) {
    folderHandOver_ = std::make_unique<HandOverListener>(context_.loop, HandOverTakers());
    if (folderHandOver_->Listen(socket, error)) return true;
    folderHandOver_.reset();
    return false;
}

bool CQVOXProgram::PassToFolderSocket(const std::filesystem::path& socket, HandOverKind kind,
                                      const std::string& text) {
    std::string error;
    const auto deadline = std::chrono::steady_clock::now() + kFolderHolderWait;
    // A second round: a copy that started at the same moment may have
    // taken the socket between the hand-over and the listen.
    for (int round = 0; round < 2; ++round) {
        if (PassToRunningInstance(socket, kind, text, MsLeft(deadline))) return true;
        if (ListenOnFolderSocket(socket, &error)) return false;
    }
    // A copy holds the folder but does not answer: this one runs as well.
    ConsoleTrace("Hand-over: %s\n", error.c_str());
    return false;
}

void CQVOXProgram::AcceptHandOvers() {
    if (context_.handOverSocket.empty()) return;
    handOver_ = std::make_unique<HandOverListener>(context_.loop, HandOverTakers());
    std::string error;
    if (!handOver_->Listen(context_.handOverSocket, &error)) {
        ConsoleTrace("Hand-over: %s\n", error.c_str());
        handOver_.reset();
    }
}

HandOverHandlers CQVOXProgram::HandOverTakers() {
    return {[this](const std::string& link) { return TakeHandOver(HandOverKind::Link, link); },
            [this](const std::string& path) { return TakeHandOver(HandOverKind::ListFile, path); },
            [this](const std::string& folder) { return TakeHandOver(HandOverKind::Show, folder); }};
}

bool CQVOXProgram::TakeHandOver(HandOverKind kind, const std::string& text) {
    // The folder's socket name is a hash: another folder's start may come.
    if (kind == HandOverKind::Show && platform::ResolvedPath(text) != platform::ResolvedPath(context_.workingDir)) return false;
    ConsoleTrace("Handed over: %s\n", HandOverText(kind, text).c_str());
    if (kind == HandOverKind::Show) return !openHandedOver || openHandedOver(kind, text);
    if (openHandedOver) return openHandedOver(kind, text);
    (kind == HandOverKind::Link ? options_.url : options_.serverList) = text;
    return true;
}

}  // namespace core
