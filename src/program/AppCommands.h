#pragma once
// The menu commands that belong to no window: sorting, opening and creating
// server lists, imports, joining the current server, the tools dialogs, the
// RCON log import and web links. Each command has a numeric id and may have
// an update rule (enabled, checked); the user interface only routes ids here.
// The dialogs and the game launcher are ports; until their subsystems exist
// the stand-ins below say so.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "program/AppServices.h"

class CAllServerLists;
class CServerController;
class CServerEntry;
class CServerList;
class CServerQuery;
struct ServerListQueryServices;

namespace core {

enum AppCommandId : int {
    kCmdSortUnsorted = 40008,
    kCmdSortName = 40009,
    kCmdSortIpPort = 40010,
    kCmdSortGameName = 40011,
    kCmdSortGameIpPort = 40012,
    kCmdOpenList = 40015,
    kCmdNewList = 40018,
    kCmdImportHL = 32829,
    kCmdImportSSLF = 32831,
    kCmdImportSteam = 32905,
    kCmdConnect = 32769,
    kCmdServerProperties = 32878,  // the main frame's; shares the connect rule
    kCmdPlayerDatabase = 32847,
    kCmdResolveHosts = 32863,
    kCmdImportRconLog = 32888,
    kCmdCapture = 32891,
    kCmdLanServer = 32894,
    kCmdUpdater = 32899,  // not served: packages update through the system
    kCmdReloadConfig = 32910,
    kCmdAbout = 57664,
    kCmdHomePage = 32774,
    kCmdHomePageEnglish = 32850,
    kCmdReadmeGerman = 32837,
    kCmdReadmeEnglish = 32838,
    kCmdIrcChannel = 32881,
    kCmdPlayerSearch = 32873,
};

// The kinds of the server list import dialog.
enum ImportKind : int { kImportHLFavourites = 1, kImportSSLF = 2, kImportSteam = 3 };

struct AppCommandState {
    bool enabled = true;
    bool checked = false;
};

struct FileFilter {
    std::string label;    // "QVOX Server List"
    std::string pattern;  // "*.sl??"
    bool executables = false;  // only files the user may run
};

// The dialogs the commands open, run modally.
class IAppDialogs {
public:
    struct NewList {
        std::string fileName;  // without the extension
        std::string displayName;
    };
    virtual ~IAppDialogs() = default;
    // A file to open; none when cancelled.
    virtual std::optional<std::string> ChooseFileToOpen(const std::vector<FileFilter>& filters) = 0;
    // The new-server-list dialog; extension is shown beside the file name.
    virtual std::optional<NewList> AskNewServerList(std::string_view extension) = 0;
    // The import dialog chooses a file (starting in startFolder when given)
    // and loads it as a new server list.
    virtual void ImportServerList(ImportKind kind, const std::filesystem::path& startFolder) = 0;
    virtual void ShowPlayerDatabaseEditor() = 0;
    virtual void ShowCaptureDialog() = 0;
    virtual void ShowLanServerDialog() = 0;
    virtual void ShowAboutDialog() = 0;
    virtual void ShowServerListProperties(CServerList& list, bool filterPage) = 0;
    // The wait-for-a-free-slot dialog; true when it ended with OK.
    virtual bool WaitForFreeSlot(CServerEntry& server) = 0;
    // The settings dialog of the server's game; true when it ended with OK.
    virtual bool ShowGameSettings(CServerEntry& server) = 0;
};

// Switching back what joining a game switched, from the stored join record;
// start-up calls it when the program was started with "RETURNFROMSERVER".
class IGameReturn {
public:
    virtual ~IGameReturn() = default;
    virtual void ReturnFromServer() = 0;
    // A start without "RETURNFROMSERVER": what a stored join left in the
    // game's folder goes.
    virtual void RemoveLeftGameFiles() {}
};

// Starting the game to join a server, and returning from it.
class IGameLauncher : public IGameReturn {
public:
    // What must be settled before joining server; ready runs once with
    // whether to go on, at once or, after a question, from the loop once the
    // user answered (server must outlive that: the current server does).
    virtual void PrepareConnect(CServerEntry& server, std::function<void(bool ready)> ready) = 0;
    // Starts the game; done runs once, from the loop or before the return,
    // with whether the game was started and is watched.
    virtual void ConnectToServer(CServerEntry& server, std::function<void(bool started)> done) = 0;
    // A join is under way (Connect waits for it).
    virtual bool IsJoining() const { return false; }
};

// Stand-ins until the dialogs exist: each says it is missing and is
// cancelled.
class CMissingAppDialogs : public IAppDialogs {
public:
    explicit CMissingAppDialogs(IUserInterface& ui) : ui_(ui) {}
    std::optional<std::string> ChooseFileToOpen(const std::vector<FileFilter>&) override;
    std::optional<NewList> AskNewServerList(std::string_view) override;
    void ImportServerList(ImportKind, const std::filesystem::path&) override;
    void ShowPlayerDatabaseEditor() override;
    void ShowCaptureDialog() override;
    void ShowLanServerDialog() override;
    void ShowAboutDialog() override;
    void ShowServerListProperties(CServerList&, bool) override;
    bool WaitForFreeSlot(CServerEntry&) override;
    bool ShowGameSettings(CServerEntry&) override;

protected:
    // Shows string textId, which says what is missing.
    void Missing(unsigned textId);
    IUserInterface& ui_;
};

// Stand-in until the game launcher exists: joining stops before the game.
class CMissingGameLauncher final : public IGameLauncher {
public:
    explicit CMissingGameLauncher(IUserInterface& ui) : ui_(ui) {}
    void PrepareConnect(CServerEntry& server, std::function<void(bool)> ready) override;
    void ConnectToServer(CServerEntry&, std::function<void(bool)> done) override { done(false); }
    void ReturnFromServer() override {}

private:
    IUserInterface& ui_;
};

// A factory for AppCommandPorts::makeLogQuery: the engine's listed-server
// query, bound to the server, so imported lines are processed as received
// ones.
std::function<std::unique_ptr<CServerQuery>(CServerEntry&)> ListQueryFactory(const ServerListQueryServices& services);

struct AppCommandPorts {
    AppCommandPorts(IAppDialogs& d, IGameLauncher& g, IAppWindow& w) : dialogs(d), launcher(g), window(w) {}
    IAppDialogs& dialogs;
    IGameLauncher& launcher;
    IAppWindow& window;
    // A query object bound to a server, for lines of an imported RCON log
    // (the engine's listed-server query); unset: the import says it is
    // missing.
    std::function<std::unique_ptr<CServerQuery>(CServerEntry&)> makeLogQuery;
};

// The "Settings" values that hold the web links' addresses, by command.
struct WebLink {
    int command;
    const char* setting;
};
extern const WebLink kWebLinks[6];

class CAppCommands {
public:
    CAppCommands(const AppContext& context, CQVOXApp& app, CServerController& controller, CAllServerLists& lists,
                 AppCommandPorts ports);

    // False when id is not an application command; else its state.
    bool Update(int id, AppCommandState& state) const;
    // Runs id when it is served and enabled; true when it ran.
    bool Run(int id);
    // Every id served, in table order.
    std::vector<int> Ids() const;

    // --- the commands that others start as well ---
    void OpenServerList();
    void NewServerList();
    void ImportRconLogFile();
    // The lines of an RCON log, each handed to a query bound to the current
    // server as the text of a print answer; a line beginning "L " gets "og "
    // in front, as the body of a log datagram has.
    void ImportRconLogLines(const std::vector<std::string>& lines);
    void OnConnect();
    void ShowServerListProperties(bool filterPage);
    void ReloadGameConfig();

    // The current server has a valid address (also the rule of the main
    // frame's server properties command).
    bool CurrentServerIsValid() const;
    static bool SecureMode();

private:
    struct Entry {
        int id;
        std::function<void()> run;
        std::function<bool()> enabled;
        std::function<bool()> checked;
    };
    void Add(int id, std::function<void()> run, std::function<bool()> enabled = {},
             std::function<bool()> checked = {});
    void OpenWebLink(const char* setting);
    // PrepareConnect, the wait for a free slot (unless waited) and the join,
    // for the current server.
    void PrepareAndJoin(bool waited);
    // The end of a join that started the game.
    void Joined();

    AppContext context_;
    CQVOXApp& app_;
    CServerController& controller_;
    CAllServerLists& lists_;
    AppCommandPorts ports_;
    std::vector<Entry> entries_;
    std::unordered_map<int, size_t> index_;
    bool connecting_ = false;  // OnConnect's checks or wait are open
    // A join's question holds it weakly: an answer after the commands are gone does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace core
