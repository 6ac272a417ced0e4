#pragma once
// Loading the game table from the games.cfg family in the configuration
// folder: "Games.cfg", "ParamList.cfg", "AddOns.cfg", "Rcon.cfg" and
// "Query.cfg" (required) and "Custom.cfg" (optional, read last), joined into
// one tree, checked against the built-in meta format, converted into the
// table with the checks the meta format cannot express, and proven lossless
// by converting the table back and comparing.
//
// A load builds a new GameTable aside and puts it in place only when every
// step succeeded: a failed load (a reload with a broken file, say) leaves the
// table exactly as it was. What earlier loads built (dialects, add-on
// groups, parameter lists and texts) stays alive for the run, so pointers
// that lists, views and consoles took from the table stay valid.
#include <array>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "config/lang/ConfigValue.h"
#include "config/games/GameDef.h"

// ID_ADVANCED_RELOADCONFIGFILES: menu File, Advanced, "Reload Config Files".
inline constexpr int ID_ADVANCED_RELOADCONFIGFILES = 32910;

// The status of a file as stat gives it.
struct FileStat {
    struct stat st {};

    void Clear() { st = {}; }
    // Clears, then stats path; 0 on success.
    int Read(const std::string& path);
};

struct GameCfgFile {
    const char* fileName;
    const char* section;  // the section it is meant to hold; null: optional file
    bool exists;
    FileStat stat;
};
// The six files in load order.
extern std::array<GameCfgFile, 6> g_GameCfgFiles;

// Thrown by the conversion with the error text of a load.
class GameConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Loads the table from the files in directory (relative to the current
// folder unless absolute), then looks up the install folder of every game
// that has none stored yet. On false, error says why: it begins with
// "Could not load config files in <directory>:\r\n\r\n".
bool LoadGameConfig(const std::string& directory, std::string& error);

// For every game without a stored install folder, the first of its
// InstallPathKeys that names an executable in the registry gives its folder
// and executable settings. Keys that cannot be read are passed over.
void DetectInstallFolders();

// Reads, checks and converts the files and puts the table in place; appends
// the reason of a failure to error. An undef meta skips the meta check.
bool LoadGameConfigFiles(const std::string& directory, const CConfigValue& meta, std::string& error);

// The reload command: loads again and shows the error text of a failure
// through showError (a message box with an OK button). Nothing else happens.
void ReloadGameConfig(const std::string& directory, const std::function<void(const std::string&)>& showError);

// Converts a configuration tree into table (which StartNext made); false
// with error replaced by the reason. Both directions walk one table of
// fields per record type (GameTableConfig.cpp).
bool BuildGameTable(const CConfigValue& tree, GameTable& table, std::string& error);

// The tree that a table says, of the shape the files have, without undef
// entries and empty containers.
CConfigValue GameTableToConfig(const GameTable& table);
// A string value of text; undef for null.
CConfigValue MakeStringValue(const char* text);

// The position of value's text in names (exact, case-sensitive). Undef gives
// defaultValue unless that equals the count of names. Anything else throws
// GameConfigError "Semantic Error: <location> is not a valid type\n" with
// "Possible values: " and the names joined by ", ".
int32_t LookupEnum(std::string_view location, const CConfigValue& value, std::span<const char* const> names,
                   int32_t defaultValue);
// The int of an int value; defaultValue for any other kind.
int32_t IntOrDefault(const CConfigValue& value, int32_t defaultValue);
