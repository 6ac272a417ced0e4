#pragma once
// The argument vector that starts a game connected to a server, and the small
// configuration files written into the game's mod folder for it. Arguments
// stay a vector from the game table to the system call: placeholders are
// substituted argument by argument, so no server text can add an argument.
#include <filesystem>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "config/games/GameDef.h"
#include "foundation/text/StringEx.h"

class CServerEntry;
class CVariableList;

// What decides a game's arguments: the game's table entry and settings, the
// server's last answer and the entry's own values.
struct GameLaunchFacts {
    ConnectType type = ConnectType::None;
    int steamAppId = 0;  // 0: none
    StringList game, password, name, connect, account;  // the table's launch pieces
    bool useAccount = false;         // "AccountValues" set and an account stored
    std::string gameParam;           // the game's extra parameters, a command-line list
    std::string entryParam;          // the entry's extra parameters, a command-line list
    bool serverHasGameDir = false;   // the server reports a game directory
    bool serverPassworded = false;   // the server reports password protection
    bool entryHasPassword = false;
    bool playerNameOption = false;   // pass the chosen player name
    std::string adminModKey, adminModPassword;
    bool wonIdDbQuery = false;       // "WONIDDBInGameQuery"

    static GameLaunchFacts From(const CServerEntry& entry, bool playerNameOption);
};

// The game-folder file names.
inline constexpr const char* kAdminModCfg = "qvoxadminmod.cfg";
inline constexpr const char* kWonIdDbCfg = "woniddb.cfg";

// Builds the arguments by connect type (a Steam game starts with "-applaunch"
// and its id). Connect type "HL" writes the game-folder files into modDir
// (the admin-mod file 0600). False with error set to the message to show
// for an unknown type or a file that could not be created.
bool BuildGameArguments(const GameLaunchFacts& facts, const std::filesystem::path& modDir, StringList& args,
                        std::string& error);

// Replaces the placeholders of every argument.
void SubstituteArguments(StringList& args, const CVariableList& vars);

// Connect type "HL": a group ("+word" and the arguments up to the next one
// beginning with "+" or "-") that holds an at sign, or a "-" after an
// argument's first character, would be split by the game's own parser; it
// goes into "qvoxtmp<n>.cfg" in modDir and is replaced by "+exec" and the
// file ("+connect" stays in front). False with error set when a file could
// not be created.
bool PassOptionGroups(StringList& args, const std::filesystem::path& modDir, std::string& error);

// Creates modDir/name anew with content; false with error set to the message
// "Can't create file '<path>'" when that fails (or there is no mod folder).
bool WriteGameFolderFile(const std::filesystem::path& modDir, std::string_view name, std::string_view content,
                         mode_t mode, std::string& error);
