/*
 * Holds an editable copy of one game's settings and writes it back on request. The constructor
 * fills fields and parameters from the game record, and edits stay in these copies until Apply
 * hands them to the store. The base store forwards the values to the record's setters or the
 * registry; a derived store can override the writes. Code that changes fields or parameters
 * directly has to call MarkModified, because Apply goes by that flag and compares nothing.
 */
#include "dialogs/options/GameSettingsEdit.h"

#include "config/games/GameDef.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/StringEx.h"

namespace options {

namespace {

constexpr const char* kInGameQueryName = "WONIDDBInGameQuery";
enum : unsigned { kExeFilesText = 61216, kAllFilesText = 61217 };
// Bits of ParamAccountValues: 5, for example, means the game uses the account name and player but
// no password.
enum : int { kAccountName = 1, kAccountPassword = 2, kAccountPlayer = 4 };

}  // namespace

void GameSettingsStore::SetGameDir(const CGameDef& game, std::string_view dir) { game.SetGameDir(dir); }
void GameSettingsStore::SetExeFile(const CGameDef& game, std::string_view file) { game.SetExeFile(file); }
void GameSettingsStore::SetParam(const CGameDef& game, std::string_view param) { game.SetParam(param); }
void GameSettingsStore::SetPriority(const CGameDef& game, int priority) {
    game.SetPriority(CProcessPriority(priority));
}
void GameSettingsStore::SetMapList(const CGameDef& game, const std::vector<std::string>& maps) {
    game.SetMapList(maps);
}
void GameSettingsStore::SetAccount(const CGameDef& game, std::string_view name, std::string_view password,
                                   std::string_view player) {
    game.SetAccount(name, password, player);
}
void GameSettingsStore::SetInGameQuery(bool on) {
    CRegistrySettings::WriteDword(kGameSettingsSection, kInGameQueryName, on ? 1 : 0);
}
bool GameSettingsStore::InGameQuery() {
    return CRegistrySettings::ReadDword(kGameSettingsSection, kInGameQueryName, 0) != 0;
}

// kind must be a valid index into g_GameDefs. The store is held by reference and has to outlive
// this object.
GameSettingsEdit::GameSettingsEdit(int kind, GameSettingsStore& store)
    : parameters(g_GameDefs[kind].ParamList, g_GameDefs[kind].GetParam()), kind_(kind), game_(g_GameDefs[kind]), store_(store) {
    fields.dir = game_.GetGameDir();
    fields.file = game_.GetExeFile();
    const CProcessPriority priority = game_.GetPriority();
    // An invalid priority is taken as Unchanged, and the next Apply with a change stores it as
    // such.
    fields.priority = priority.IsValid() ? priority.GetKind() : CProcessPriority::Unchanged;
    fields.maps = game_.GetMapList();
    game_.GetAccount(fields.accountName, fields.accountPassword, fields.accountPlayer);
    fields.inGameQuery = HasInGameQuery() && GameSettingsStore::InGameQuery();
}

GameSettingsEdit::AccountUse GameSettingsEdit::Account() const {
    const int values = game_.ParamAccountValues;
    return {(values & kAccountName) != 0, (values & kAccountPassword) != 0, (values & kAccountPlayer) != 0};
}

bool GameSettingsEdit::HasInGameQuery() const {
    return kind_ == GameKind::HL || kind_ == GameKind::HLWON;
}

bool GameSettingsEdit::CanScanMaps() const { return game_.MapListType != MapArchiveType::None; }

std::string GameSettingsEdit::Preview() const { return CommandPreview(game_, fields.file, parameters.Join()); }

void GameSettingsEdit::ScanMaps() {
    fields.maps = game_.ScanMapList(fields.dir);
    MarkModified();
}

void GameSettingsEdit::TakeExecutable(std::string_view path) {
    // Either kind of slash counts, so "C:/Games\hl.exe" gives the file "hl.exe". Without a slash
    // the whole path is the file name.
    const size_t slash = path.find_last_of("/\\");
    fields.file = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
    fields.dir = std::string(path);
    // fields.dir still holds the full path at this point and is cut in place with the help of the
    // file name, so both have to be set first.
    game_.ExePathToGameDir(fields.dir, fields.file);
    MarkModified();
}

std::vector<core::FileFilter> GameSettingsEdit::BrowseFilters() const {
    const std::string exeFiles = CStringEx::LoadTranslated(kExeFilesText);
    std::vector<core::FileFilter> filters;
    if (game_.DefaultFileName && *game_.DefaultFileName)
        filters.push_back({std::string(game_.Name ? game_.Name : "") + " " + exeFiles, game_.DefaultFileName});
    filters.push_back({exeFiles, "*", true});
    filters.push_back({CStringEx::LoadTranslated(kAllFilesText), "*.*"});
    return filters;
}

bool GameSettingsEdit::Apply() {
    if (!modified_) return false;
    // Cleared before the writes, so a second Apply without a new change returns false.
    modified_ = false;
    store_.SetGameDir(game_, fields.dir);
    store_.SetExeFile(game_, fields.file);
    store_.SetParam(game_, parameters.Join());
    store_.SetPriority(game_, fields.priority);
    store_.SetMapList(game_, fields.maps);
    store_.SetAccount(game_, fields.accountName, fields.accountPassword, fields.accountPlayer);
    // The switch is shared between games. Without this test, applying another game would overwrite
    // it with false.
    if (HasInGameQuery()) store_.SetInGameQuery(fields.inGameQuery);
    return true;
}

}  // namespace options
