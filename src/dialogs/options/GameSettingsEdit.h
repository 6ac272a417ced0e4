#pragma once
// The per-game settings dialog without Qt: the values of one game read from
// its record, the change flag, and Apply writing them back in a fixed order
// through a store (the game record's setters; tests record the calls).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/options/GameParameters.h"
#include "program/AppCommands.h"

struct CGameDef;

namespace options {

// Where a game's values go. Every write reaches the game record's setters,
// which keep the account password protected.
class GameSettingsStore {
public:
    virtual ~GameSettingsStore() = default;
    virtual void SetGameDir(const CGameDef& game, std::string_view dir);
    virtual void SetExeFile(const CGameDef& game, std::string_view file);
    virtual void SetParam(const CGameDef& game, std::string_view param);
    virtual void SetPriority(const CGameDef& game, int priority);
    virtual void SetMapList(const CGameDef& game, const std::vector<std::string>& maps);
    virtual void SetAccount(const CGameDef& game, std::string_view name, std::string_view password,
                            std::string_view player);
    // "WONIDDBInGameQuery" of "Settings", one switch for the games that offer it.
    virtual void SetInGameQuery(bool on);
    static bool InGameQuery();
};

// The fields of the dialog.
struct GameSettingsFields {
    std::string dir;
    std::string file;
    int priority = 0;  // 0 "Unchanged" to 4 "Realtime"
    std::vector<std::string> maps;
    std::string accountName;
    std::string accountPassword;
    std::string accountPlayer;
    bool inGameQuery = false;
};

class GameSettingsEdit {
public:
    // kind: the game's index in the game table.
    GameSettingsEdit(int kind, GameSettingsStore& store);

    const CGameDef& Game() const { return game_; }
    GameSettingsFields fields;
    GameParameters parameters;

    bool Modified() const { return modified_; }
    void MarkModified() { modified_ = true; }

    // Which account edits the game uses.
    struct AccountUse {
        bool name, password, player;
    };
    AccountUse Account() const;
    // Whether the game offers the in-game player database query.
    bool HasInGameQuery() const;
    // Whether the game keeps a map list that a scan can update.
    bool CanScanMaps() const;

    // The command line as the launcher will build it.
    std::string Preview() const;

    // The maps below the directory field (typed, not yet applied); marks.
    void ScanMaps();
    // An executable chosen by browsing: its file name, and its path cut to
    // the game folder as the directory; marks.
    void TakeExecutable(std::string_view path);
    // The browse dialog's filters: the game's executable, executable files,
    // all files.
    std::vector<core::FileFilter> BrowseFilters() const;

    // Writes every value when there is a change and clears the flag; false,
    // writing nothing, when there is none.
    bool Apply();

private:
    int kind_;
    const CGameDef& game_;
    GameSettingsStore& store_;
    bool modified_ = false;
};

}  // namespace options
