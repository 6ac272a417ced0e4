#pragma once
// The argument vector that starts a game connected to a server, and the small
// configuration files written into the game's mod folder for it. Arguments
// stay a vector from the game table to the system call: placeholders are
// substituted argument by argument, so no server text can add an argument.
//
// The game itself does not keep the vector: it joins its command line and
// runs every text from a "+" up to the next "+" or "-" as a console line,
// and a console line (or a line of an executed cfg file) ends at a line
// break and at a ";" outside double quotes, with no escapes; outside quotes
// "//" starts a comment to the end of the line. So a value put
// into an argument (a password, a name, anything a server, a list file or a
// link gave) must not carry those characters where the game reads them.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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
    std::string gameDir;             // the server's game directory; empty: none reported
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
inline constexpr const char* kTmpCfgPrefix = "qvoxtmp";  // qvoxtmp<n>.cfg

// Whether name is one a launch writes into a game folder (so it may remove it).
bool IsGameFolderFileName(std::string_view name);

// The mod folder a launch writes into, and what happened there.
struct GameFolder {
    std::filesystem::path modDir;
    // Every file written (mode 0600), in order; the return removes them.
    std::vector<std::filesystem::path> written{};
    // Failures that did not stop the launch, as messages for the user.
    std::vector<std::string> notices{};
};

// Characters that end a quoted console value or start a new command.
bool HoldsCommandBreak(std::string_view value);
// False, with error set to the message naming field, when value holds a
// character that ends a quoted console value or starts a new command.
bool CheckConsoleValue(std::string_view field, std::string_view value, std::string& error);

// Builds the argument templates by connect type (a Steam game starts with
// "-applaunch" and its id). A game directory that is no plain folder name
// counts as none (traced). Connect type "HL" writes the admin-mod and alias
// files into the folder. False with error set to the message to show for an
// unknown type, an admin-mod value the file cannot hold safely, or a file
// that could not be created; a failed alias file is a notice.
bool BuildGameArguments(const GameLaunchFacts& facts, GameFolder& folder, StringList& args, std::string& error);

// An argument a program takes for an option: "-" and a letter, or "--"
// ("-5" and "-=X=-" are none).
bool IsOptionWord(std::string_view arg);

// An extra program's parameters (a command-line list) as its arguments, the
// placeholders replaced word by word. False, with field set to the
// placeholder, when a value makes a word that did not begin with "-" begin
// with one. For the game's own arguments use PrepareGameArguments.
bool ProgramArguments(std::string_view parameters, const CVariableList& vars, StringList& words, std::string& field);

// How an argument came to be, for the option groups pass.
struct ArgumentOrigin {
    bool option = false;     // its template begins with "+" or "-"
    bool needsFile = false;  // a value put in would be cut or read as an option here
    std::string field;       // the placeholder of that value
};

// Substitutes the variables into the templates, checking each value put in
// against what the game would read: a value holding a double quote, ";",
// CR, LF or NUL stops the join ("UT", whose one argument is an address with
// options, only CR, LF and NUL). A "+" or "//" in a value, or a value that
// makes an argument an option word (IsOptionWord), does so too, except for
// connect type "HL", whose option groups carry such values, and any that
// make an argument begin with "+" or "-", in a file. False with error
// naming the field.
bool SubstituteGameArguments(ConnectType type, StringList& args, const CVariableList& vars,
                             std::vector<ArgumentOrigin>& origins, std::string& error);

// Connect type "HL": a group ("+word" and the arguments up to the next one
// whose template begins with "+" or "-") that holds an at sign, a "+" or "-"
// after an argument's first character, or a value marked needsFile would be
// split by the game's own parser; it goes into "qvoxtmp<n>.cfg" and is
// replaced by "+exec" and the file ("+connect" stays in front). A marked
// value outside any group stops the join. False with error set when a file
// could not be created or a value cannot go anywhere safely.
bool PassOptionGroups(StringList& args, const std::vector<ArgumentOrigin>& origins, GameFolder& folder,
                      std::string& error);

// Build, substitute and (for "HL") the option groups: the whole argument
// vector of a launch.
bool PrepareGameArguments(const GameLaunchFacts& facts, const CVariableList& vars, GameFolder& folder,
                          StringList& args, std::string& error);

// Creates folder.modDir/name anew with content, readable by the user only;
// false with error set to the message "Can't create file '<path>'" when
// that fails (or there is no mod folder).
bool WriteGameFolderFile(GameFolder& folder, std::string_view name, std::string_view content, std::string& error);

// Removes the game-folder files of a launch (only names a launch writes);
// the count removed.
size_t RemoveGameFolderFiles(const std::vector<std::filesystem::path>& files);
