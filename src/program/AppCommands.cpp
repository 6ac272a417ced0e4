/*
 * Holds the table of the program's commands, each with an action and optional tests for enabled
 * and checked, and carries out those that open or create server lists, import RCON logs, join a
 * server or open a web link. Update evaluates the tests afresh at each call, and Run goes through
 * Update first, so a disabled command does nothing. Dialogs, launcher and window are reached
 * through ports. Joining runs in callbacks from OnConnect by way of PrepareAndJoin to Joined, with
 * connecting_ set during the checks and the wait.
 */
#include "program/AppCommands.h"

#include <stdexcept>
#include <system_error>

#include "config/games/GameConfig.h"
#include "config/games/GameDef.h"
#include "engine/ServerController.h"
#include "engine/ServerListQuery.h"
#include "model/AllServerLists.h"
#include "model/ServerChange.h"
#include "model/ServerEntry.h"
#include "model/ServerList.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"
#include "query/ServerQuery.h"

using namespace std::string_view_literals;

namespace core {

namespace {
constexpr const char* kSettings = "Settings";
// Ids for LoadTranslated and FormatTranslated. The texts for kStrFileExists and kStrCannotOpenLink
// take one string argument, the file name or the address.
constexpr unsigned kStrFileExists = 154;
constexpr unsigned kStrAllFiles = 61217;
constexpr unsigned kStrSelectOneServer = 64565, kStrNoLogImport = 64566;
constexpr unsigned kStrCannotOpenLink = 64595;
constexpr unsigned kStrServerListFiles = 61218;
constexpr unsigned kStrLogFiles = 61377;
// The stand-ins' texts: each says its part of the program is missing.
constexpr unsigned kStrNoFileDialog = 62600;
constexpr unsigned kStrNoNewListDialog = 62601;
constexpr unsigned kStrNoListImport = 62602;
constexpr unsigned kStrNoPlayerDatabaseEditor = 62603;
constexpr unsigned kStrNoCapture = 62604;
constexpr unsigned kStrNoLanServer = 62605;
constexpr unsigned kStrNoAboutDialog = 62606;
constexpr unsigned kStrNoListProperties = 62607;
constexpr unsigned kStrNoGameLauncher = 62608;
}  // namespace

// Pairs each link command with the setting that holds its address; the constructor makes one table
// entry per row. The size is fixed, so a new row also needs a larger number.
const WebLink kWebLinks[6] = {
    {kCmdHomePage, "UrlHomePage"},         {kCmdHomePageEnglish, "UrlHomePageEnglish"},
    {kCmdReadmeGerman, "UrlReadmeGerman"}, {kCmdReadmeEnglish, "UrlReadmeEnglish"},
    {kCmdIrcChannel, "UrlIrcChannel"},     {kCmdPlayerSearch, "UrlPlayerSearch"},
};

// ---- stand-ins -------------------------------------------------------------

void CMissingAppDialogs::Missing(unsigned textId) {
    ui_.ShowMessage(CStringEx::LoadTranslated(textId), CQVOXApp::GetProductName(), MessageIcon::Information);
}

// Gives the same answer as a cancelled dialog, so callers need no extra case.
std::optional<std::string> CMissingAppDialogs::ChooseFileToOpen(const std::vector<FileFilter>&) {
    Missing(kStrNoFileDialog);
    return std::nullopt;
}
std::optional<IAppDialogs::NewList> CMissingAppDialogs::AskNewServerList(std::string_view) {
    Missing(kStrNoNewListDialog);
    return std::nullopt;
}
void CMissingAppDialogs::ImportServerList(ImportKind, const std::filesystem::path&) { Missing(kStrNoListImport); }
void CMissingAppDialogs::ShowPlayerDatabaseEditor() { Missing(kStrNoPlayerDatabaseEditor); }
void CMissingAppDialogs::ShowCaptureDialog() { Missing(kStrNoCapture); }
void CMissingAppDialogs::ShowLanServerDialog() { Missing(kStrNoLanServer); }
void CMissingAppDialogs::ShowAboutDialog() { Missing(kStrNoAboutDialog); }
void CMissingAppDialogs::ShowServerListProperties(CServerList&, bool) { Missing(kStrNoListProperties); }
// Answers true without a message, because PrepareAndJoin takes false as the user cancelling.
bool CMissingAppDialogs::WaitForFreeSlot(CServerEntry&) { return true; }
// Counts as Cancel until the game settings dialog exists.
bool CMissingAppDialogs::ShowGameSettings(CServerEntry&) { return false; }

// Calls ready even though nothing can be launched: PrepareAndJoin clears connecting_ in that
// callback, and without the call later Connects would be ignored.
void CMissingGameLauncher::PrepareConnect(CServerEntry&, std::function<void(bool)> ready) {
    ui_.ShowMessage(CStringEx::LoadTranslated(kStrNoGameLauncher), CQVOXApp::GetProductName(),
                    MessageIcon::Information);
    ready(false);
}

// The returned function refers to services and does not copy it, so services must outlive the
// function. The queries are built only when it is called.
std::function<std::unique_ptr<CServerQuery>(CServerEntry&)> ListQueryFactory(const ServerListQueryServices& services) {
    return [&services](CServerEntry& server) -> std::unique_ptr<CServerQuery> {
        return std::make_unique<CServerListQuery>(services, server);
    };
}

// ---- the table -------------------------------------------------------------

CAppCommands::CAppCommands(const AppContext& context, CQVOXApp& app, CServerController& controller,
                           CAllServerLists& lists, AppCommandPorts ports)
    : context_(context), app_(app), controller_(controller), lists_(lists), ports_(std::move(ports)) {
    // Reads the setting whenever a command's state is asked for, so a change of SecureMode takes
    // effect at the next Update.
    const auto open = [] { return !SecureMode(); };
    // Relies on the five sort command ids being consecutive: kind 3 is kCmdSortUnsorted + 3 and
    // writes 3. The checked test compares with the stored value, so at most one of the five is
    // checked, and with nothing stored it is kind 0.
    for (int kind = 0; kind <= 4; ++kind) {
        // Written even when unchanged: the list view sorts again on the write.
        Add(kCmdSortUnsorted + kind,
            [kind] { CRegistrySettings::WriteDword(kSettings, "ServerListSortType", uint32_t(kind)); }, {},
            [kind] { return CRegistrySettings::ReadDword(kSettings, "ServerListSortType", 0) == uint32_t(kind); });
    }
    Add(kCmdOpenList, [this] { OpenServerList(); }, open);
    Add(kCmdNewList, [this] { NewServerList(); }, open);
    Add(kCmdImportHL, [this] { ports_.dialogs.ImportServerList(kImportHLFavourites, {}); }, open);
    Add(kCmdImportSSLF, [this] { ports_.dialogs.ImportServerList(kImportSSLF, {}); }, open);
    Add(kCmdImportSteam, [this] {
        // The dialog starts in the Half-Life folder's "config"; the program's
        // current directory stays where it is.
        const std::string gameDir = g_GameDefs[GameKind::HL].GetGameDir();
        // An empty folder is passed on as an empty path; appending to it would give the relative
        // path "config".
        ports_.dialogs.ImportServerList(kImportSteam,
                                        gameDir.empty() ? std::filesystem::path() : std::filesystem::path(gameDir) / "config");
    });
    // IsJoining() covers a launch in progress; the checks and the wait before it are covered by
    // connecting_ in OnConnect.
    Add(kCmdConnect, [this] { OnConnect(); },
        [this] { return CurrentServerIsValid() && !ports_.launcher.IsJoining(); });
    Add(kCmdPlayerDatabase, [this] { ports_.dialogs.ShowPlayerDatabaseEditor(); });
    Add(kCmdResolveHosts, [this] { lists_.StartResolving(); }, [this] { return !lists_.IsResolving(); });
    Add(kCmdImportRconLog, [this] { ImportRconLogFile(); });
    Add(kCmdCapture, [this] { ports_.dialogs.ShowCaptureDialog(); });
    Add(kCmdLanServer, [this] { ports_.dialogs.ShowLanServerDialog(); });
    Add(kCmdReloadConfig, [this] { ReloadGameConfig(); });
    Add(kCmdAbout, [this] { ports_.dialogs.ShowAboutDialog(); });
    for (const WebLink& link : kWebLinks) {
        // The lambdas copy this pointer, not the loop variable. It points to a string literal, so
        // it remains valid after the loop.
        const char* setting = link.setting;
        // A link whose setting is empty is shown as disabled.
        Add(link.command, [this, setting] { OpenWebLink(setting); },
            [setting] { return !CRegistrySettings::ReadString(kSettings, setting).empty(); });
    }
}

void CAppCommands::Add(int id, std::function<void()> run, std::function<bool()> enabled,
                       std::function<bool()> checked) {
    // Stores a position, not a pointer, since entries_ may move its elements as it grows. It has
    // to be taken before the push_back. Ids should be unique: a second Add with the same id would
    // take over the lookup, while Ids() would list both.
    index_[id] = entries_.size();
    entries_.push_back({id, std::move(run), std::move(enabled), std::move(checked)});
}

// An unknown id returns false and leaves state as it was.
bool CAppCommands::Update(int id, AppCommandState& state) const {
    const auto it = index_.find(id);
    if (it == index_.end()) return false;
    const Entry& entry = entries_[it->second];
    // A missing test means enabled here, but not checked on the next line.
    state.enabled = !entry.enabled || entry.enabled();
    state.checked = entry.checked && entry.checked();
    return true;
}

// True means that the action was run, not that it succeeded; an unknown or disabled id gives
// false.
bool CAppCommands::Run(int id) {
    AppCommandState state;
    if (!Update(id, state) || !state.enabled) return false;
    entries_[index_.at(id)].run();
    return true;
}

// Gives the ids in the order in which the constructor added them.
std::vector<int> CAppCommands::Ids() const {
    std::vector<int> ids;
    for (const Entry& entry : entries_) ids.push_back(entry.id);
    return ids;
}

bool CAppCommands::SecureMode() { return CRegistrySettings::ReadDword(kSettings, "SecureMode", 0) != 0; }

bool CAppCommands::CurrentServerIsValid() const { return controller_.GetCurrentServer().IsValid(); }

// ---- server lists ----------------------------------------------------------

void CAppCommands::OpenServerList() {
    const std::optional<std::string> path = ports_.dialogs.ChooseFileToOpen(
        {{CStringEx::LoadTranslated(kStrServerListFiles), "*.sl??"}, {CStringEx::LoadTranslated(kStrAllFiles), "*.*"}});
    // A cancelled dialog, an empty path and a list already in use all end here, so a file in use
    // is not loaded a second time.
    if (!path || path->empty() || lists_.BringForwardIfInUse(*path, CServerList::kNative)) return;
    const int index = lists_.LoadList({*path}, &*path, nullptr, false, false, CServerList::kNative);
    // A negative index means that no list was loaded; the current list then stays selected.
    if (index < 0) return;
    lists_.StartResolving();
    controller_.SelectServerList(index);
}

void CAppCommands::NewServerList() {
    const std::string extension = StrFormat(".sl%02d", int(app_.GetListFileVersion()));
    const std::optional<IAppDialogs::NewList> chosen = ports_.dialogs.AskNewServerList(extension);
    if (!chosen || chosen->fileName.empty()) return;
    // The dialog's file name is taken as having no extension: "clan" becomes "clan.sl07" for
    // version 7.
    const std::string fileName = chosen->fileName + extension;
    std::error_code ec;
    // With ec given, exists() does not throw; an error counts as "not there" and the command goes
    // on.
    if (std::filesystem::exists(app_.GetProgramDir() / fileName, ec)) {
        context_.ui.ShowMessage(CStringEx::FormatTranslated(kStrFileExists, fileName.c_str()),
                                CQVOXApp::GetProductName(), MessageIcon::Error);
        return;
    }
    // A list read from an older file of that name saves there.
    const std::string path = (app_.GetProgramDir() / fileName).string();
    // A list can be in use under this path even though the check above found no such file.
    if (lists_.BringForwardIfInUse(path, CServerList::kNative)) return;
    const int index = lists_.LoadList({path}, &fileName, &chosen->displayName, true, false, CServerList::kNative);
    if (index < 0) return;
    controller_.SelectServerList(index);
    lists_.StartResolving();
}

void CAppCommands::ShowServerListProperties(bool filterPage) {
    // A pointer, so that the dialog can be called outside the try: an invalid_argument thrown by
    // the dialog itself is not swallowed.
    CServerList* list = nullptr;
    try {
        list = &controller_.GetCurrentServerList();
    } catch (const std::invalid_argument&) {
        return;  // no list is current (start-up or shutdown): nothing to show
    }
    ports_.dialogs.ShowServerListProperties(*list, filterPage);
}

// The leading :: selects the free function; without it the name would mean this method. The
// callback shows a message box for each error reported to it.
void CAppCommands::ReloadGameConfig() {
    ::ReloadGameConfig(app_.GetConfigDir().string(), [this](const std::string& error) {
        context_.ui.ShowMessage(error, CQVOXApp::GetProductName(), MessageIcon::Error);
    });
}

// ---- RCON log import -------------------------------------------------------

void CAppCommands::ImportRconLogFile() {
    // Checked before a file is asked for, because the lines are credited to the current server.
    if (!CurrentServerIsValid()) {
        context_.ui.ShowMessage(CStringEx::LoadTranslated(kStrSelectOneServer), CQVOXApp::GetProductName(),
                                MessageIcon::Error);
        return;
    }
    const std::optional<std::string> path = ports_.dialogs.ChooseFileToOpen(
        {{CStringEx::LoadTranslated(kStrLogFiles), "*.log"}, {CStringEx::LoadTranslated(kStrAllFiles), "*.*"}});
    if (!path) return;
    StringList lines;
    // A file that cannot be loaded ends the import without a message.
    if (!CStringArrayEx::LoadFromFile(lines, *path)) return;
    ImportRconLogLines(lines);
}

void CAppCommands::ImportRconLogLines(const std::vector<std::string>& lines) {
    // An empty makeLogQuery means log import is not available, and calling it would throw.
    if (!ports_.makeLogQuery) {
        context_.ui.ShowMessage(CStringEx::LoadTranslated(kStrNoLogImport), CQVOXApp::GetProductName(),
                                MessageIcon::Information);
        return;
    }
    CServerEntry& server = controller_.GetCurrentServer();
    for (const std::string& line : lines) {
        // Only lines that begin with "L " get the prefix: "L abc" becomes "og L abc", and "abc" is
        // passed on as it is.
        const std::string text = line.starts_with("L "sv) ? "og " + line : line;
        // Each line gets its own query object; if none is made, that line is skipped.
        std::unique_ptr<CServerQuery> query = ports_.makeLogQuery(server);
        if (query) query->Query_HLPrint(text);
    }
}

// ---- joining ---------------------------------------------------------------

void CAppCommands::OnConnect() {
    // One "Connecting..." window at a time: a Connect while it (or a question
    // before it) is open, as from a link handed over meanwhile, opens no
    // other. The link made its server current, and the open wait goes on
    // with that one.
    if (connecting_) return;
    // Set before the call, since a launcher may invoke the callback at once. Setting it afterwards
    // would leave it true for good.
    connecting_ = true;
    PrepareAndJoin(false);
}

// waited tells whether the wait for a free slot is already over. If a link makes B current while A
// is being checked, the callback finds B's address differs from A's and starts again for B; after
// a completed wait it passes true, so the user does not wait twice.
void CAppCommands::PrepareAndJoin(bool waited) {
    CServerEntry& current = controller_.GetCurrentServer();
    // Kept as text, so the old address is still there to compare when another server has become
    // current.
    const std::string prepared = current.Address().Format();
    // The checks may ask the user; the answer comes from the loop.
    const std::weak_ptr<bool> alive = alive_;
    ports_.launcher.PrepareConnect(current, [this, alive, prepared, waited](bool ready) {
        // This object may be gone when the answer arrives, so the weak pointer is tested before
        // any member is used.
        if (alive.expired()) return;
        CServerEntry& server = controller_.GetCurrentServer();
        // The checks belong to the server joined: one made current meanwhile
        // is checked in turn (the wait, once done, goes on with it).
        if (ready && server.Address().Format() != prepared) return PrepareAndJoin(waited);
        // The wait starts only when the checks succeeded and no earlier round has already waited.
        const bool go = ready && (waited || ports_.dialogs.WaitForFreeSlot(server));
        // Compared again because the current server can also change during the wait. connecting_
        // stays set for the new round, as it does in the restart above.
        if (go && server.Address().Format() != prepared) return PrepareAndJoin(true);
        // Cleared on success and on cancel alike, so the next Connect is accepted again.
        connecting_ = false;
        if (!go) return;
        ports_.launcher.ConnectToServer(server, [this](bool started) {
            if (started) Joined();
        });
    });
}

void CAppCommands::Joined() {
    // The time is set on a copy, which is then handed to SetCurrentServer, so the change goes
    // through the controller.
    CServerEntry joined = controller_.GetCurrentServer();
    joined.lastConnected = CTimeMs(context_.clock.NowMs1601());
    controller_.SetCurrentServer(joined, kServerChangeAll, nullptr);
    // With nothing stored the value is 0: minimise to the tray and save the lists. 1 and 2 both
    // close the program, and any other value leaves the window as it is.
    switch (CRegistrySettings::ReadDword(kSettings, "ConnectionExit", 0)) {
        case 0:
            ports_.window.MinimizeToTray(false);
            controller_.SaveServerLists();
            break;
        case 1:
        case 2: ports_.window.PostClose(); break;
        default: break;
    }
}

// ---- links -----------------------------------------------------------------

void CAppCommands::OpenWebLink(const char* setting) {
    const std::string url = CRegistrySettings::ReadString(kSettings, setting);
    // The empty test comes first, so OpenUrl never gets an empty address. The message below
    // appears only when OpenUrl reports failure.
    if (url.empty() || context_.ui.OpenUrl(url)) return;
    context_.ui.ShowMessage(CStringEx::FormatTranslated(kStrCannotOpenLink, url.c_str()), CQVOXApp::GetProductName(),
                            MessageIcon::Error);
}

}  // namespace core
