#include "launch/GameArguments.h"

#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/VariableList.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "platform/AtomicFile.h"

namespace {

constexpr unsigned kStrCannotCreateFile = 173;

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

bool StartsOption(const std::string& arg) { return !arg.empty() && (arg[0] == '+' || arg[0] == '-'); }

bool NeedsFile(const std::string& arg) {
    const size_t dash = arg.find('-');
    return arg.find('@') != std::string::npos || (dash != std::string::npos && dash > 0);
}

constexpr std::string_view kWonIdDbAliases =
    "alias w4 \"wait; wait; wait; wait\"\r\n"
    "alias w16 \"w4; w4; w4; w4\"\r\n"
    "alias w64 \"w16; w16; w16; w16\"\r\n"
    "alias qvoxdb \"status; w64; condump\"\r\n"
    "alias qvoxdb_add \"status; w64; condump\"\r\n";

bool AddHalfLifeArguments(const GameLaunchFacts& f, const std::filesystem::path& modDir, StringList& args,
                          std::string& error) {
    if (f.serverHasGameDir) Append(args, {"-game", "<GAMEDIR>"});
    if (f.serverPassworded) Append(args, {"+password", "<PASSWORD>"});
    Append(args, {"+connect", "<CONNECTADDRPORT>"});
    AppendCommandLine(args, f.gameParam);
    AppendCommandLine(args, f.entryParam);
    if (!f.adminModKey.empty() && !f.adminModPassword.empty()) {
        // Holds a password: readable by the user only, and never logged.
        std::string line = "setinfo \"" + f.adminModKey + "\" \"" + f.adminModPassword + "\"";
        if (!WriteGameFolderFile(modDir, kAdminModCfg, line, 0600, error)) return false;
        Append(args, {"+exec", kAdminModCfg});
    }
    if (f.wonIdDbQuery) {
        std::string ignored;
        WriteGameFolderFile(modDir, kWonIdDbCfg, kWonIdDbAliases, 0644, ignored);
        Append(args, {"+exec", kWonIdDbCfg});
    }
    return true;
}

}  // namespace

GameLaunchFacts GameLaunchFacts::From(const CServerEntry& entry, bool playerNameOption) {
    GameLaunchFacts f;
    const CServerState& state = entry.State();
    f.steamAppId = state.GetSteamAppID();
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
    f.serverHasGameDir = !state.info.gameDir.empty();
    f.serverPassworded = state.info.password != 0;
    f.entryHasPassword = !entry.password.empty();
    f.playerNameOption = playerNameOption;
    f.adminModKey = entry.adminModKey;
    f.adminModPassword = entry.adminModPassword;
    f.wonIdDbQuery = CRegistrySettings::ReadDword("Settings", "WONIDDBInGameQuery", 0) != 0;
    return f;
}

bool BuildGameArguments(const GameLaunchFacts& f, const std::filesystem::path& modDir, StringList& args,
                        std::string& error) {
    args.clear();
    if (f.steamAppId != 0) Append(args, {"-applaunch", std::to_string(f.steamAppId)});
    switch (f.type) {
    case ConnectType::HL:
        return AddHalfLifeArguments(f, modDir, args, error);
    case ConnectType::UT: {
        std::string one = f.connect.empty() ? std::string() : f.connect[0];
        if (!f.password.empty() && f.entryHasPassword) one += f.password[0];
        if (!f.name.empty() && f.playerNameOption) one += f.name[0];
        args.push_back(std::move(one));
        AppendCommandLine(args, f.gameParam);
        return true;
    }
    case ConnectType::BF:
        if (f.useAccount) Append(args, f.account);
        if (f.entryHasPassword) Append(args, f.password);
        if (f.playerNameOption) Append(args, f.name);
        AppendCommandLine(args, f.gameParam);
        Append(args, f.connect);
        if (f.serverHasGameDir) Append(args, f.game);
        return true;
    case ConnectType::Parameter:
        if (f.serverHasGameDir) Append(args, f.game);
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

void SubstituteArguments(StringList& args, const CVariableList& vars) {
    for (std::string& arg : args) arg = vars.Substitute(arg);
}

bool PassOptionGroups(StringList& args, const std::filesystem::path& modDir, std::string& error) {
    int counter = 0;
    size_t i = 0;
    while (i < args.size()) {
        if (args[i].empty() || args[i][0] != '+') {
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < args.size() && !StartsOption(args[end])) ++end;
        bool needsFile = false;
        for (size_t k = i; k < end && !needsFile; ++k) needsFile = NeedsFile(args[k]);
        if (!needsFile) {
            i = end;
            continue;
        }
        StringList group(args.begin() + i, args.begin() + end);
        const bool connect = group[0] == "+connect";
        group[0].erase(0, 1);
        const std::string name = "qvoxtmp" + std::to_string(counter++) + ".cfg";
        if (!WriteGameFolderFile(modDir, name, CStringArrayEx::JoinCommandLine(group, true), 0644, error))
            return false;
        StringList replacement;
        if (connect) replacement.push_back("+connect");
        Append(replacement, {"+exec", name});
        args.erase(args.begin() + i, args.begin() + end);
        args.insert(args.begin() + i, replacement.begin(), replacement.end());
        i += replacement.size();
    }
    return true;
}

bool WriteGameFolderFile(const std::filesystem::path& modDir, std::string_view name, std::string_view content,
                         mode_t mode, std::string& error) {
    const std::filesystem::path path = modDir / name;
    // Without a mod folder the file would land in the program's working folder.
    if (modDir.empty() || platform::WriteFileAtomically(path, content, mode) != 0) {
        error = CStringEx::FormatTranslated(kStrCannotCreateFile, path.c_str());
        return false;
    }
    return true;
}
