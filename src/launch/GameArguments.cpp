/*
 * Turns the facts about a server and its game into the argument vector that starts the game.
 * PrepareGameArguments runs the stages in a fixed order: templates with placeholders are built by
 * connect type, then values are put in argument by argument while each argument's origin is noted.
 * For HL, option groups that the game would split then move into cfg files. A stage that fails
 * stops the rest and leaves its message in error. The files written collect in the GameFolder,
 * whatever the outcome, and RemoveGameFolderFiles can delete them from such a list.
 */
#include "launch/GameArguments.h"

#include <cctype>

#include "foundation/events/DebugLog.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Str.h"
#include "foundation/text/VariableList.h"
#include "model/GameFiles.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "platform/AtomicFile.h"

namespace {

constexpr unsigned kStrCannotCreateFile = 173;
constexpr unsigned kStrValueRunsCommands = 64000;
constexpr unsigned kStrAdminModKey = 64001;
constexpr unsigned kStrAdminModPassword = 64002;

// Ends a quoted console value, or a console line.
constexpr std::string_view kCommandBreaks("\";\r\n\0", 5);
// What no argument can carry through the system to the game.
constexpr std::string_view kLineBreaks("\r\n\0", 3);

// Unused slots of the table's fixed arrays are null and are skipped.
void AddPieces(StringList& list, const char* const (&pieces)[kMaxLaunchPieces + 1]) {
    for (const char* piece : pieces)
        if (piece) list.emplace_back(piece);
}

void Append(StringList& args, const StringList& more) { args.insert(args.end(), more.begin(), more.end()); }

void AppendCommandLine(StringList& args, std::string_view text) {
    StringList words;
    CStringArrayEx::ParseCommandLine(words, text, false);
    Append(args, words);
}

// Wider than IsOptionWord: "-5" and a lone "+" count here too.
bool StartsOption(std::string_view arg) { return !arg.empty() && (arg[0] == '+' || arg[0] == '-'); }

// The game would cut the group's text at this argument's inner "+" or "-",
// or read the at sign as its own.
bool NeedsFile(const std::string& arg) {
    // The search starts at the second character, so "+connect" passes while "my-server" and "+a+b"
    // need a file.
    return arg.find('@') != std::string::npos || arg.find_first_of("+-", 1) != std::string::npos;
}

std::string ValueRunsCommands(std::string_view field) {
    return CStringEx::FormatTranslated(kStrValueRunsCommands, std::string(field).c_str());
}

bool UsableGameDir(const GameLaunchFacts& f) {
    if (f.gameDir.empty()) return false;
    // The name comes from the server, so at most 64 bytes of it go into the trace.
    if (core::IsPlainFolderName(f.gameDir)) return true;
    ConsoleTrace("The server's game folder '%s' is no plain folder name: the game starts without it\n",
                 LogText(f.gameDir.substr(0, 64)).c_str());
    return false;
}

// Each wait alias runs the one before it four times, so w64 makes 4 * 4 * 4 = 64 waits between
// "status" and "condump", giving the answer time to reach the console before it is dumped.
constexpr std::string_view kWonIdDbAliases =
    "alias w4 \"wait; wait; wait; wait\"\r\n"
    "alias w16 \"w4; w4; w4; w4\"\r\n"
    "alias w64 \"w16; w16; w16; w16\"\r\n"
    "alias qvoxdb \"status; w64; condump\"\r\n"
    "alias qvoxdb_add \"status; w64; condump\"\r\n";

// The password is passed when the server reports protection, while the other connect types look at
// whether the entry has one. Names in angle brackets stay as they are here and are replaced by
// SubstituteGameArguments.
bool AddHalfLifeArguments(const GameLaunchFacts& f, GameFolder& folder, StringList& args, std::string& error) {
    if (UsableGameDir(f)) Append(args, {"-game", "<GAMEDIR>"});
    if (f.serverPassworded) Append(args, {"+password", "<PASSWORD>"});
    Append(args, {"+connect", "<CONNECTADDRPORT>"});
    AppendCommandLine(args, f.gameParam);
    AppendCommandLine(args, f.entryParam);
    // Both values are needed; with just one of them no admin-mod file is written. They go straight
    // into the file and never pass through SubstituteGameArguments, so they must be checked here.
    if (!f.adminModKey.empty() && !f.adminModPassword.empty()) {
        // The console has no escapes: a quote or ";" would end the value.
        if (!CheckConsoleValue(CStringEx::LoadTranslated(kStrAdminModKey), f.adminModKey, error) ||
            !CheckConsoleValue(CStringEx::LoadTranslated(kStrAdminModPassword), f.adminModPassword, error))
            return false;
        const std::optional<std::string> line = core::ConsoleLine({"setinfo", f.adminModKey, f.adminModPassword});
        if (!line) {
            error = ValueRunsCommands(CStringEx::LoadTranslated(kStrAdminModPassword));
            return false;
        }
        // The file is written first, so "+exec" is added only for a file that exists. Unlike the
        // alias file below, a failure here stops the launch.
        if (!WriteGameFolderFile(folder, kAdminModCfg, *line, error)) return false;
        Append(args, {"+exec", kAdminModCfg});
    }
    if (f.wonIdDbQuery) {
        // Only a file that is there is executed; the launch goes on without it.
        std::string failed;
        // The message goes into its own string, so error stays untouched when the launch goes on.
        if (WriteGameFolderFile(folder, kWonIdDbCfg, kWonIdDbAliases, failed)) {
            Append(args, {"+exec", kWonIdDbCfg});
        } else {
            folder.notices.push_back(std::move(failed));
        }
    }
    return true;
}

}  // namespace

bool IsGameFolderFileName(std::string_view name) {
    if (name == kAdminModCfg || name == kWonIdDbCfg) return true;
    const std::string_view prefix = kTmpCfgPrefix, suffix = ".cfg";
    // The length test demands at least one character between prefix and suffix: "qvoxtmp0.cfg" can
    // pass, "qvoxtmp.cfg" cannot.
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return false;
    // For "qvoxtmp12.cfg" the part checked is 13 - 7 - 4 = 2 characters long, "12". The cast is
    // needed because isdigit is undefined for negative char values.
    for (char c : name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()))
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

bool HoldsCommandBreak(std::string_view value) { return value.find_first_of(kCommandBreaks) != std::string_view::npos; }

bool CheckConsoleValue(std::string_view field, std::string_view value, std::string& error) {
    if (!HoldsCommandBreak(value)) return true;
    error = ValueRunsCommands(field);
    return false;
}

GameLaunchFacts GameLaunchFacts::From(const CServerEntry& entry, bool playerNameOption) {
    GameLaunchFacts f;
    const CServerState& state = entry.State();
    f.steamAppId = state.GetSteamAppID();
    // Without a game definition the type stays None and the piece lists stay empty, so
    // BuildGameArguments ends in its error case.
    if (const CGameDef* def = state.GetGameDef()) {
        f.type = def->ConnectType;
        AddPieces(f.game, def->ParamGame);
        AddPieces(f.password, def->ParamPassword);
        AddPieces(f.name, def->ParamName);
        AddPieces(f.connect, def->ParamConnect);
        AddPieces(f.account, def->ParamAccount);
        f.useAccount = def->ParamAccountValues != 0 && def->HasAccount();
        f.gameParam = def->GetParam();
    }
    f.entryParam = entry.extraParameters;
    f.gameDir = state.info.gameDir;
    f.serverPassworded = state.info.password != 0;
    f.entryHasPassword = !entry.password.empty();
    f.playerNameOption = playerNameOption;
    f.adminModKey = entry.adminModKey;
    f.adminModPassword = entry.adminModPassword;
    f.wonIdDbQuery = CRegistrySettings::ReadDword("Settings", "WONIDDBInGameQuery", 0) != 0;
    return f;
}

bool BuildGameArguments(const GameLaunchFacts& f, GameFolder& folder, StringList& args, std::string& error) {
    args.clear();
    if (f.steamAppId != 0) Append(args, {"-applaunch", std::to_string(f.steamAppId)});
    switch (f.type) {
    case ConnectType::HL:
        return AddHalfLifeArguments(f, folder, args, error);
    // Everything goes into one argument: the first connect piece, then the first password and name
    // pieces glued on without a blank. Later pieces of these lists are not used, and without any
    // piece an empty argument is still added.
    case ConnectType::UT: {
        std::string one = f.connect.empty() ? std::string() : f.connect[0];
        if (!f.password.empty() && f.entryHasPassword) one += f.password[0];
        if (!f.name.empty() && f.playerNameOption) one += f.name[0];
        args.push_back(std::move(one));
        AppendCommandLine(args, f.gameParam);
        return true;
    }
    // BF and Parameter use nearly the same pieces in a different order. Only BF passes the
    // account, and it puts the game directory last, where Parameter puts it before the password.
    case ConnectType::BF:
        if (f.useAccount) Append(args, f.account);
        if (f.entryHasPassword) Append(args, f.password);
        if (f.playerNameOption) Append(args, f.name);
        AppendCommandLine(args, f.gameParam);
        Append(args, f.connect);
        if (UsableGameDir(f)) Append(args, f.game);
        return true;
    case ConnectType::Parameter:
        if (UsableGameDir(f)) Append(args, f.game);
        if (f.entryHasPassword) Append(args, f.password);
        if (f.playerNameOption) Append(args, f.name);
        AppendCommandLine(args, f.gameParam);
        Append(args, f.connect);
        return true;
    default:
        error = "Unknown game type!";
        return false;
    }
}

bool IsOptionWord(std::string_view arg) {
    // A lone "-" is too short to count, while "--" alone does.
    return arg.size() > 1 && arg[0] == '-' && (std::isalpha(static_cast<unsigned char>(arg[1])) || arg[1] == '-');
}

// After false, words is a mix: those before the refused one hold their values, while the rest are
// still templates.
bool ProgramArguments(std::string_view parameters, const CVariableList& vars, StringList& words, std::string& field) {
    // Words first, then placeholders: a value stays one argument.
    CStringArrayEx::ParseCommandLine(words, parameters, false);
    for (std::string& word : words) {
        // Keeps the first placeholder reported for this word; the refusal names that one even if a
        // later one also took part.
        std::string first;
        std::string text = vars.Substitute(word, [&](std::string_view name, std::string_view) {
            if (first.empty()) first = "<" + std::string(name) + ">";
        });
        // Only a value can have put the "-" there; most programs take any
        // word that starts with one ("-1", "-?", "-@file") for an option.
        if (!word.starts_with('-') && text.starts_with('-')) {
            field = first.empty() ? "<?>" : first;
            return false;
        }
        word = std::move(text);
    }
    return true;
}

bool SubstituteGameArguments(ConnectType type, StringList& args, const CVariableList& vars,
                             std::vector<ArgumentOrigin>& origins, std::string& error) {
    // "UT" games take their one argument as an address with options, not as
    // console lines: only what no argument can carry is refused there.
    const bool console = type != ConnectType::UT;
    const bool files = type == ConnectType::HL;
    // One origin for each argument, at the same index; PassOptionGroups relies on that pairing.
    origins.assign(args.size(), {});
    for (size_t i = 0; i < args.size(); ++i) {
        ArgumentOrigin& origin = origins[i];
        // Taken from the template before any value goes in, so a value that begins with "+" cannot
        // open a group of its own.
        origin.option = StartsOption(args[i]);
        std::string refused;
        const std::string text = vars.Substitute(args[i], [&](std::string_view name, std::string_view value) {
            // The first refused placeholder is the one the message names.
            if (!refused.empty()) return;
            const std::string field = "<" + std::string(name) + ">";
            if (value.find_first_of(console ? kCommandBreaks : kLineBreaks) != std::string_view::npos) {
                // A value such as "a;b" is refused here for every type but UT. "a+b" takes the
                // next branch, where HL marks the argument for a file and the other console types
                // refuse it.
                refused = field;
            } else if (console && (value.find('+') != std::string_view::npos ||
                                   value.find("//") != std::string_view::npos)) {
                // "+" starts a console line, "//" a comment: only a quoted value in a file keeps them.
                if (!files) refused = field;
                origin.needsFile = true;
                if (origin.field.empty()) origin.field = field;
            }
            // A value at the argument's start may make it an option.
            if (origin.field.empty() && !value.empty() && StartsOption(value)) origin.field = field;
        });
        if (!refused.empty()) {
            error = ValueRunsCommands(refused);
            return false;
        }
        if (!origin.option && StartsOption(text)) {
            // Only a value can have put the "+" or "-" there. Without files
            // it stays unless it reads as an option word ("-=X=-" does not).
            if (files) {
                // PassOptionGroups settles this case: it moves the argument's group into a file,
                // or stops the launch if there is no group around it.
                origin.needsFile = true;
            } else if (IsOptionWord(text)) {
                error = ValueRunsCommands(origin.field.empty() ? "<?>" : origin.field);
                return false;
            }
        }
        // Arguments are replaced in place, so after a refusal args holds values up to the refused
        // one and templates from there on.
        args[i] = text;
    }
    return true;
}

bool PassOptionGroups(StringList& args, const std::vector<ArgumentOrigin>& origins, GameFolder& folder,
                      std::string& error) {
    // A working copy, edited in step with args. The resize gives arguments without a recorded
    // origin the default one, so the index stays in range.
    std::vector<ArgumentOrigin> from = origins;
    from.resize(args.size());
    // Counts only the groups moved to a file, so the names run qvoxtmp0.cfg, qvoxtmp1.cfg and so
    // on without gaps.
    int counter = 0;
    size_t i = 0;
    while (i < args.size()) {
        // A group opens only where the template already began as an option and the text starts
        // with "+". A "-" option and what follows it are stepped over one at a time.
        if (!from[i].option || args[i].empty() || args[i][0] != '+') {
            // A value the game would cut or take for an option, with no group to carry it.
            if (from[i].needsFile) {
                error = ValueRunsCommands(from[i].field);
                return false;
            }
            ++i;
            continue;
        }
        // end stops one past the group. An argument that begins with "-" only because of its value
        // still belongs to the group, since its origin is not an option.
        size_t end = i + 1;
        while (end < args.size() && !from[end].option) ++end;
        bool needsFile = false;
        // The finished text is tested as well as the mark, so a "-" from the extra parameters or
        // inside a host name also moves the group.
        for (size_t k = i; k < end && !needsFile; ++k) needsFile = from[k].needsFile || NeedsFile(args[k]);
        if (!needsFile) {
            i = end;
            continue;
        }
        // For "+password", "a+b", "+connect" and an address, the first group is arguments 0 and 1.
        // It becomes "+exec" and "qvoxtmp0.cfg", and the walk goes on at index 2 with "+connect".
        StringList group(args.begin() + i, args.begin() + end);
        const bool connect = group[0] == "+connect";
        // The "+" marks a command only on the command line; in the file the line begins with the
        // bare word. The test for "+connect" has to come before this.
        group[0].erase(0, 1);
        const std::optional<std::string> line = core::ConsoleLine(group);
        if (!line) {
            // The field is empty when no value was marked on the group's first argument, so the
            // message then shows "<?>".
            error = ValueRunsCommands(from[i].field.empty() ? "<?>" : from[i].field);
            return false;
        }
        const std::string name = kTmpCfgPrefix + std::to_string(counter++) + ".cfg";
        // Must succeed before args changes, so that no "+exec" names a file that was not created.
        if (!WriteGameFolderFile(folder, name, *line, error)) return false;
        StringList replacement;
        if (connect) replacement.push_back("+connect");
        Append(replacement, {"+exec", name});
        args.erase(args.begin() + i, args.begin() + end);
        args.insert(args.begin() + i, replacement.begin(), replacement.end());
        // The same cut and insertion as in args; without it the later arguments would be paired
        // with the wrong origins.
        from.erase(from.begin() + i, from.begin() + end);
        from.insert(from.begin() + i, replacement.size(), ArgumentOrigin{true, false, {}});
        // Moves on by 3 for a connect group and by 2 for the others, to the first argument after
        // the replacement.
        i += replacement.size();
    }
    return true;
}

bool PrepareGameArguments(const GameLaunchFacts& facts, const CVariableList& vars, GameFolder& folder,
                          StringList& args, std::string& error) {
    if (!BuildGameArguments(facts, folder, args, error)) return false;
    std::vector<ArgumentOrigin> origins;
    if (!SubstituteGameArguments(facts.type, args, vars, origins, error)) return false;
    return facts.type != ConnectType::HL || PassOptionGroups(args, origins, folder, error);
}

bool WriteGameFolderFile(GameFolder& folder, std::string_view name, std::string_view content, std::string& error) {
    const std::filesystem::path path = folder.modDir / name;
    // Without a mod folder the file would land in the program's working folder.
    // The files may hold passwords: the user's alone, whatever they hold.
    if (folder.modDir.empty() || platform::WriteFileAtomically(path, content, 0600) != 0) {
        error = CStringEx::FormatTranslated(kStrCannotCreateFile, path.c_str());
        return false;
    }
    // Reached only after a successful write, so a file this launch failed to write is not listed
    // for removal.
    folder.written.push_back(path);
    return true;
}

// A missing file, a failed removal or a foreign name is skipped without an error, and the
// remaining files are still tried.
size_t RemoveGameFolderFiles(const std::vector<std::filesystem::path>& files) {
    size_t removed = 0;
    for (const std::filesystem::path& file : files) {
        // The name is checked again here, so other files stay even if the list names them. Only
        // the file name is looked at, not its folder.
        if (!IsGameFolderFileName(file.filename().string())) continue;
        std::error_code ec;
        // symlink_status does not follow links, so a symbolic link under one of these names is
        // left alone. With an error code, remove reports failure instead of throwing, and only
        // real removals are counted.
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec)) &&
            std::filesystem::remove(file, ec))
            ++removed;
    }
    return removed;
}
