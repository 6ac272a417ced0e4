// The game helpers of a server state: mod, folders, RCON protocol, add-on
// texts and the player name in the Half-Life config file.
#include <sys/stat.h>

#include "config/games/GameDef.h"
#include "config/lang/ConfigValue.h"
#include "model/GameFiles.h"
#include "model/ServerBehaviour.h"
#include "model/ServerState.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"
#include "platform/AtomicFile.h"

// Detected on first use and then kept. 0 stands for not yet detected, so a detection that gives 0
// is repeated at the next call. mod_ is filled in the same step and depends on this call having
// run.
int CServerState::GetModId() const {
    if (modId_ == 0) {
        modId_ = DetectMod();
        const CGameDef* game = GetGameDef();
        mod_ = game ? game->FindMod(info.gameDir) : nullptr;
    }
    return modId_;
}

const ModDef* CServerState::GetMod() const {
    // Called for its side effect of filling mod_.
    GetModId();
    return mod_;
}

bool CServerState::IsModCS() const {
    const int mod = GetModId();
    return mod == kModCStrike || mod == kModCsv15 || mod == kModCzero || mod == kModSourceCStrike;
}

std::string CServerState::GetExeFile() const {
    const CGameDef* game = GetGameDef();
    return game ? game->GetExeFile() : std::string();
}

std::string CServerState::GetExeDir() const {
    const CGameDef* game = GetGameDef();
    std::string dir = GetGameDir();
    if (dir.empty() || !game || !game->FileNameSubDir || !*game->FileNameSubDir) return dir;
    return core::JoinGamePath(dir, game->FileNameSubDir);
}

// Empty when the game has no mod folders or when the server's folder name is not a plain one; the
// game's own default folder when the server names none. The name comes from the server's
// information, so it is checked before it becomes part of a path.
std::string CServerState::GetModFolder() const {
    const CGameDef* game = GetGameDef();
    if (!game || !game->NoModGameDir) return {};
    if (info.gameDir.empty()) return game->NoModGameDir;
    return core::IsPlainFolderName(info.gameDir) ? info.gameDir : std::string();
}

std::string CServerState::GetModDir() const {
    std::string dir = GetGameDir();
    if (dir.empty()) return {};
    const CGameDef* game = GetGameDef();
    // GetModFolder gives an empty string both for a game without mods and for a rejected name.
    // This check tells them apart: the first case yields the game folder itself, the second yields
    // nothing.
    const bool usesMods = game && game->NoModGameDir;
    // A game directory that is no plain folder name counts as no mod at all.
    if (usesMods && !info.gameDir.empty() && !core::IsPlainFolderName(info.gameDir)) return {};
    const std::string folder = GetModFolder();
    if (folder.empty()) return dir;
    if (!core::IsSinglePathComponent(folder)) return {};
    return core::JoinGamePath(dir, folder);
}

std::string CServerState::GameFile(const std::string& base, std::string_view relative) const {
    if (base.empty()) return {};
    std::string path = core::JoinGamePath(base, relative);
    // The joined path is checked, not its parts, because the relative part may climb out with
    // "..". The limit is the game folder, so a file outside base but still within the game is
    // allowed.
    return core::IsInsideFolder(path, GetGameDir()) ? path : std::string();
}

int CServerState::GetRconProtocol() const {
    const CGameDef* game = GetGameDef();
    return game && game->RconData ? int(game->RconData->RconProtocol) : 0;
}

// Asked for every request: most servers have no "lm_port", which one walk
// over the rules settles without a copy.
bool CServerState::HasLogMod() const {
    const int port = rules.Find("lm_port");
    // The log mod counts as present when "lm_port" exists and is not "-". A missing "lm_status" is
    // taken as 1, so only an explicit 0 turns it off.
    return port >= 0 && rules[size_t(port)].value != "-" && rules.GetIntOr("lm_status", 1) != 0;
}

std::string CServerState::GetAddOnsText(int kind, bool shortNames, bool links) const {
    const CGameDef* game = GetGameDef();
    std::string text;
    for (const CAddOnInfo& a : info.addOns) {
        if (a.kind != kind) continue;
        if (!text.empty()) text += ", ";
        std::string link;
        // The add-on's own text comes before the address the game definition knows. The tags
        // enclose name and version, as in "[url=u]Name 1.2[/url], Other"; without a link the tags
        // are left out.
        if (links) link = !a.text.empty() ? a.text : game ? game->GetAddOnURL(a.name) : std::string();
        if (!link.empty()) text += "[url=" + link + "]";
        text += shortNames || !game ? a.name : game->GetAddOnLongName(a.name);
        if (!a.version.empty()) text += " " + a.version;
        if (!link.empty()) text += "[/url]";
    }
    return text;
}

namespace {

constexpr int kGameHL2 = 40;

}  // namespace

// Reads the player name into name, or with write puts name into the file. The first line made of
// exactly the word "name" and one value decides; without such a line the result is false and
// nothing is added.
bool CServerState::ReadPlayerNameFromCfg(std::string& name, bool write) const {
    // The setting names a file in the mod folder, never a path.
    std::string file = CRegistrySettings::ReadString("Settings", "HLNameCfgFile", "config.cfg");
    const size_t slash = file.find_last_of("/\\");
    if (slash != std::string::npos) file.erase(0, slash + 1);
    if (!core::IsSinglePathComponent(file)) return false;
    const std::string path = GameFile(GetModDir(), (kind_ == kGameHL2 ? "cfg/" : "") + file);
    if (path.empty()) return false;

    StringList lines;
    if (!CStringArrayEx::LoadFromFile(lines, path)) return false;
    for (std::string& line : lines) {
        StringList words;
        CStringArrayEx::ParseCommandLine(words, line, false);
        if (words.size() != 2 || words[0] != "name") continue;
        if (!write) {
            name = words[1];
            return true;
        }
        // The file already holds this name, so it is not rewritten.
        if (words[1] == name) return true;
        // Always quoted: the game's console reads "//" outside quotes as a comment.
        const std::optional<std::string> written = core::ConsoleLine({"name", name});
        if (!written) return false;
        line = *written;
        std::string bytes;
        // The whole file is rebuilt from its lines, each ending in CR LF whatever the ending was
        // before.
        for (const std::string& l : lines) bytes += l + "\r\n";
        struct stat info;
        // The new file takes over the permission bits of the old one, or 0644 when they cannot be
        // read.
        const mode_t mode = stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0644;
        return platform::WriteFileAtomically(path, bytes, mode) == 0;
    }
    return false;
}

std::string CServerState::GetSteamAccountName(const std::string& steamDir) {
    // One cache for the whole program: Steam's file rarely changes.
    struct Cache {
        std::string path;
        int64_t written = 0;
        std::string name;
    };
    static Cache cache;
    if (steamDir.empty()) return {};
    const std::string path = core::JoinGamePath(steamDir, "config/SteamAppData.vdf");
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return {};
    // Nanoseconds, so that two changes within the same second still give different times. The
    // cached name is used only while path and time both match; a failed read leaves the cache as
    // it was.
    const int64_t written = int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    if (path == cache.path && written == cache.written) return cache.name;
    CConfigValue tree;
    if (!tree.LoadKeyValuesFile(path)) return {};
    const CConfigValue& user = tree.GetEntry("SteamAppData").GetEntry("AutoLoginUser");
    if (!user.IsString()) return {};
    cache = {path, written, user.GetString()};
    return cache.name;
}
