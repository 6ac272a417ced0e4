#pragma once
// The league rule sets of the rules view: files "<league>.<mod>.<game>.cfg"
// in the working folder's "Rules" folder, each line a rule name, the value
// the league prescribes and "TRUE" (a differing value is tolerated) or
// "FALSE". Bad lines are skipped with a warning; warnings are collected so
// that one box can show them once the main window is up.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class GameTable;

struct RuleDescription {
    std::string name;
    std::string value;
    bool tolerant = false;
};

struct RuleDescriptionFile {
    std::vector<RuleDescription> entries;
    int gameKind = 1;  // the game table's kind; 1 (Half-Life) when the name gives none
    std::string mod;   // compared with the server's game folder, without case
    std::string name;  // the league: the column's title
    std::string fileName;  // the column's key in the stored layout

    // The first entry of the rule's name (without case); null when none.
    const RuleDescription* Find(std::string_view rule) const;
};

class RuleDescriptions {
public:
    // The warnings one box shows; the rest are counted.
    static constexpr size_t kWarningsShown = 10;

    // League, mod and game of a file name; none when the name has no dot
    // before ".cfg" or names a game the table does not know.
    static std::optional<RuleDescriptionFile> ParseFileName(std::string_view fileName, const GameTable& games);
    // Adds the entries of a file's bytes; each bad line adds a warning that
    // names path and line.
    static void ParseContent(std::string_view bytes, const std::string& path, RuleDescriptionFile& file,
                             std::vector<std::string>& warnings);
    // Every "*.cfg" file of folder (in name order) that yields entries.
    static std::vector<RuleDescriptionFile> LoadFolder(const std::string& folder, const GameTable& games,
                                                       std::vector<std::string>& warnings);
    // The text of the one box: the first warnings and the number of the rest.
    static std::string WarningsText(const std::vector<std::string>& warnings);

    // A name the server can be sent back as a command's first word: not
    // empty, without blanks, '"', ';' or control bytes.
    static bool IsSafeRuleName(std::string_view name);
    // A value that can stand inside double quotes: without '"' or control bytes.
    static bool IsSafeRuleValue(std::string_view value);
};
