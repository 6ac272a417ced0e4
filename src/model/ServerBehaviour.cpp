/*
 * Answers what depends on a server's game by picking one shared object per game kind and calling
 * its virtual methods with the server state. ForKind builds the table on first use; kinds without
 * an entry of their own get the base object. The base answers come from the game definition, and a
 * derived class overrides just the questions its game answers differently, mostly where the
 * player's name is kept. The behaviours hold nothing about a server, so what they know of it is
 * read from the state passed in. Unknown games and unreadable files lead to neutral answers such
 * as an empty text or -1, not to errors.
 */
#include "model/ServerBehaviour.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "config/games/GameDef.h"
#include "config/lang/IniReader.h"
#include "config/steam/ClientGameInfo.h"
#include "model/GameFiles.h"
#include "model/ServerState.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"
#include "platform/AtomicFile.h"
#include "platform/Registry.h"

// Any format other than 1 is treated as format 0. The range check must come before the lookup, as
// teamColor indexes both tables directly: team 1 gives 12 in format 1 and 0xFF0000, blue in the
// high byte, in format 0.
int TeamColorValue(int teamColor, int format) {
    static const int kColorRef[] = {0x0000FF, 0xFF0000, 0x008080, 0x00FF00};
    static const int kMirc[] = {4, 12, 8, 3};
    if (teamColor < 0 || teamColor > 3) return -1;
    return format == 1 ? kMirc[teamColor] : kColorRef[teamColor];
}

namespace {

// These values are positions in both tables of TeamColorValue, so their order must match the
// tables there.
enum : int { kRed = 0, kBlue = 1, kYellow = 2, kGreen = 3 };

// Game kinds of the game table that have a behaviour of their own.
enum GameKind : int {
    // Each value is an index into BehaviourTable::byKind, whose size comes from kLastOfficialKind.
    // A kind above 55 that gets a behaviour needs that last value raised too, since the table is
    // filled without a range check.
    kGameHL = 1, kGameQ2 = 3, kGameUT = 5, kGameQ3 = 6, kGameEF = 7, kGameRtCW = 8, kGameJK2 = 12,
    kGameSoF2 = 13, kGameUT2003 = 14, kGameAAO = 15, kGameBF1942 = 16, kGameRune = 18, kGameDVS = 24,
    kGameJK3 = 27, kGameCoD = 31, kGameSav = 32, kGameUT2004 = 33, kGameHLWON = 34, kGameBFV = 35,
    kGamePK = 37, kGameHL2 = 40, kGameCoDUO = 42, kGameSWAT4 = 44, kGameBF2 = 45, kGameQ4 = 47,
    kGameCoD2 = 48, kGameROO = 49, kLastOfficialKind = 55,
};

// Config files are small; anything larger is not the file we look for.
constexpr size_t kMaxConfigFileBytes = 4 << 20;

// The lines of a game file; empty when it cannot be read.
StringList ReadLines(const std::string& path) {
    // The result of the load is not passed on, so callers see an absent file and an empty one
    // alike, as no lines.
    StringList lines;
    if (!path.empty()) CStringArrayEx::LoadFromFile(lines, path);
    return lines;
}

// The third word of the first line of exactly three words that begins with
// first and second.
std::string ReadCommandStyleName(const std::string& path, std::string_view first, std::string_view second) {
    // Words are compared with case. A line with a fourth word is skipped, not cut short, and once
    // a line matches, later ones for the same setting are not looked at.
    for (const std::string& line : ReadLines(path)) {
        StringList words;
        CStringArrayEx::ParseCommandLine(words, line, false);
        if (words.size() == 3 && words[0] == first && words[1] == second) return words[2];
    }
    return {};
}

// The rest of the first line that begins with prefix.
std::string ReadPrefixStyleName(const std::string& path, std::string_view prefix) {
    // The prefix must stand at the very start of the line and is compared with case; nothing is
    // trimmed from the rest. For "Name=" alone the result is empty, which callers cannot tell from
    // no match.
    for (const std::string& line : ReadLines(path))
        if (line.starts_with(prefix)) return line.substr(prefix.size());
    return {};
}

// Maps a Half-Life game folder to a mod id. The folder is put in lower case first, so "CStrike"
// finds "cstrike". An empty folder and an unknown one give different ids.
int HalfLifeMod(std::string_view gameDir) {
    static const struct {
        const char* dir;
        int mod;
    } kMods[] = {{"cstrike", kModCStrike}, {"tfc", kModTfc},           {"dod", kModDod},     {"action", kModAction},
                 {"firearms", kModFirearms}, {"frontline", kModFrontline}, {"gearbox", kModGearbox},
                 {"dmc", kModDmc},           {"aghl", kModAghl},           {"ns", kModNs},       {"ios", kModIos},
                 {"czero", kModCzero},       {"ricochet", kModRicochet},   {"ts", kModTs},       {"csv15", kModCsv15}};
    if (gameDir.empty()) return kModNoGameDir;
    CStr dir(gameDir);
    dir.ToLower();
    for (const auto& m : kMods)
        if (dir == m.dir) return m.mod;
    return kModOther;
}

// "cstrike" and "dod" give other ids here than in HalfLifeMod, so code that switches on the mod
// id, such as GetTeamColor, can tell the Source games from the older ones without asking for the
// variant.
int SourceMod(std::string_view gameDir) {
    if (gameDir.empty()) return kModNoGameDir;
    CStr dir(gameDir);
    dir.ToLower();
    if (dir == "cstrike") return kModSourceCStrike;
    if (dir == "dod") return kModSourceDod;
    if (dir == "hl2mp") return kModHl2mp;
    return kModOther;
}

// Half-Life, its WON version and Source.
class HalfLifeBehaviour final : public CServerBehaviour {
public:
    // The variant decides which folder table DetectMod uses, how the Steam game folder is named
    // and where the application id comes from.
    enum Variant { kSteam, kWon, kSource };
    explicit HalfLifeBehaviour(Variant variant) : variant_(variant) {}

    int DetectMod(const CServerState& state) const override {
        return variant_ == kSource ? SourceMod(state.info.gameDir) : HalfLifeMod(state.info.gameDir);
    }

    std::string GetGameDir(const CServerState& state) const override {
        // The folder from the game definition is the fallback for each step below. It is extended
        // only when the program is steam.exe, because only then does the game lie in a folder
        // below SteamApps named after the account.
        std::string dir = CServerBehaviour::GetGameDir(state);
        if (variant_ == kWon || dir.empty() || !EqualsNoCase(state.GetExeFile(), "steam.exe")) return dir;
        const std::string account = CServerState::GetSteamAccountName(dir);
        // The account becomes one folder of the joined path. A text with separators in it would
        // lead to some other place, so the plain folder is returned instead.
        if (!core::IsSinglePathComponent(account)) return dir;
        std::string game;
        if (variant_ == kSteam) {
            // Here the folder name is looked up by the server's game folder, while Source below
            // derives it from the mod id alone.
            game = g_ClientGameInfo.FindByGameDir(core::JoinGamePath(dir, "SteamApps/platform.gcf"), state.info.gameDir)
                       .serverBrowserName;
        } else {
            switch (state.GetModId()) {
                case kModSourceCStrike: game = "Counter-Strike Source"; break;
                case kModSourceDod: game = "Day of Defeat Source"; break;
                case kModHl2mp: game = "half-life 2 deathmatch"; break;
                default: game = "Half-Life 2"; break;
            }
        }
        // The looked-up name must pass the same test as the account before it is joined. With
        // folder D, account A and the mod kModHl2mp the result is D/SteamApps/A/half-life 2
        // deathmatch.
        if (!core::IsSinglePathComponent(game)) return dir;
        return core::JoinGamePath(dir, "SteamApps/" + account + "/" + game);
    }

    std::string GetPlayerName(const CServerState& state) const override {
        std::string name;
        // When the read fails, whatever it may have left in name is dropped.
        return state.ReadPlayerNameFromCfg(name, false) ? name : std::string();
    }

    int GetTeamColor(const CServerState& state, std::string_view team, int format,
                     const CPlayerInfo* player) const override {
        // Team names are compared exactly, case included; a name not in the list gives -1, meaning
        // no colour.
        auto pick = [&](std::initializer_list<std::pair<const char*, int>> teams) {
            for (const auto& [name, color] : teams)
                if (team == name) return TeamColorValue(color, format);
            return -1;
        };
        switch (state.GetModId()) {
            case kModCStrike:
            case kModCsv15:
            case kModCzero:
            case kModSourceCStrike: {
                int color = pick({{"T", kRed}, {"CT", kBlue}});
                if (!player) return color;
                // These two colours depend on the player alone and come before the team's own, so
                // they apply whatever the team is called. Without a player the plain team colour
                // has already been returned.
                if (player->aliveState == 1 && player->role == 1) return format == 1 ? 5 : 0x0040C0;
                if (player->aliveState == 1 && player->role == 2) return format == 1 ? 11 : 0xC04000;
                // The paler shades exist only in format 0. In format 1 such a player falls through
                // to the normal team colour.
                if (format == 0 && player->aliveState == 2) {
                    if (team == "T") return 0x8080FF;
                    if (team == "CT") return 0xFF8080;
                }
                return color;
            }
            case kModTfc: return pick({{"Red", kRed}, {"Blue", kBlue}, {"Green", kGreen}, {"Yellow", kYellow}});
            case kModDod: return pick({{"Axis", kRed}, {"Allies", kBlue}});
            case kModFirearms: return pick({{"Red Force", kRed}, {"Blue Force", kBlue}});
            case kModFrontline: return pick({{"Rebels", kRed}, {"Commandos", kBlue}});
            // The base version is not called, so the team colours of the game definition have no
            // effect for these three kinds.
            default: return -1;
        }
    }

    int GetSteamAppID(const CServerState& state) const override {
        if (variant_ == kSource) {
            switch (state.GetModId()) {
                case kModSourceCStrike: return 240;
                case kModSourceDod: return 300;
                case kModHl2mp: return 320;
                default: return 220;
            }
        }
        if (variant_ == kWon) return 0;
        // The base folder is asked for explicitly. This class's own GetGameDir may already have
        // added SteamApps, account and game, and platform.gcf would then be sought below the wrong
        // folder.
        const std::string dir = CServerBehaviour::GetGameDir(state);
        return g_ClientGameInfo.FindByGameDir(core::JoinGamePath(dir, "SteamApps/platform.gcf"), state.info.gameDir)
            .appId;
    }

private:
    Variant variant_;
};

// The name is the third word of a "first second name" line of a file in the mod folder.
class CommandCfgBehaviour final : public CServerBehaviour {
public:
    // Only the pointers are kept, so the texts must outlive the object; the table passes string
    // literals.
    CommandCfgBehaviour(const char* first, const char* second, const char* file)
        : first_(first), second_(second), file_(file) {}
    std::string GetPlayerName(const CServerState& state) const override {
        // The file is sought below the mod folder, not the game folder, so the name can differ
        // from mod to mod.
        return ReadCommandStyleName(state.GameFile(state.GetModDir(), file_), first_, second_);
    }

private:
    const char* first_;
    const char* second_;
    const char* file_;
};

// The name is the rest of a "prefix" line; the UT family keeps it in the
// game folder with '_' for blanks.
class PrefixCfgBehaviour final : public CServerBehaviour {
public:
    // The unreal flag switches two things together: the folder the file is sought in and the
    // change of '_' to blanks. As above, the pointers must stay valid for the object's whole life.
    PrefixCfgBehaviour(const char* file, const char* prefix, bool unreal) : file_(file), prefix_(prefix), unreal_(unreal) {}
    std::string GetPlayerName(const CServerState& state) const override {
        const std::string base = unreal_ ? state.GetGameDir() : state.GetModDir();
        std::string name = ReadPrefixStyleName(state.GameFile(base, file_), prefix_);
        if (unreal_) std::replace(name.begin(), name.end(), '_', ' ');
        return name;
    }

private:
    const char* file_;
    const char* prefix_;
    bool unreal_;
};

// For games that differ from the base only in having a fixed Steam application id.
class SteamAppBehaviour final : public CServerBehaviour {
public:
    explicit SteamAppBehaviour(int appId) : appId_(appId) {}
    int GetSteamAppID(const CServerState&) const override { return appId_; }

private:
    int appId_;
};

// byKind points into this same object, at base and at the objects in owned, so the table must stay
// where it was built. Owning through unique_ptr keeps the behaviours in place while the vector
// grows.
struct BehaviourTable {
    CServerBehaviour base;
    std::vector<std::unique_ptr<CServerBehaviour>> owned;
    std::array<const CServerBehaviour*, kLastOfficialKind + 1> byKind{};

    BehaviourTable() {
        // Filling first gives every kind a valid pointer, so ForKind needs no null check for kinds
        // that are not added below.
        byKind.fill(&base);
        auto add = [&](std::initializer_list<int> kinds, std::unique_ptr<CServerBehaviour> b) {
            // The raw pointers must be taken before b is moved into owned, since b is null
            // afterwards. Several kinds may share one object.
            for (int kind : kinds) byKind[size_t(kind)] = b.get();
            owned.push_back(std::move(b));
        };
        add({kGameHL}, std::make_unique<HalfLifeBehaviour>(HalfLifeBehaviour::kSteam));
        add({kGameHLWON}, std::make_unique<HalfLifeBehaviour>(HalfLifeBehaviour::kWon));
        add({kGameHL2}, std::make_unique<HalfLifeBehaviour>(HalfLifeBehaviour::kSource));
        add({kGameQ2}, std::make_unique<CommandCfgBehaviour>("set", "name", "config.cfg"));
        add({kGameQ3}, std::make_unique<CommandCfgBehaviour>("seta", "name", "q3config.cfg"));
        add({kGameRtCW}, std::make_unique<CommandCfgBehaviour>("seta", "name", "wolfconfig_mp.cfg"));
        add({kGameEF}, std::make_unique<CommandCfgBehaviour>("seta", "name", "hmconfig.cfg"));
        add({kGameJK2}, std::make_unique<CommandCfgBehaviour>("seta", "name", "jk2mpconfig.cfg"));
        add({kGameSoF2}, std::make_unique<CommandCfgBehaviour>("seta", "name", "mp/sof2mp.cfg"));
        add({kGameJK3}, std::make_unique<CommandCfgBehaviour>("seta", "name", "jampconfig.cfg"));
        add({kGameCoD}, std::make_unique<CommandCfgBehaviour>("seta", "name", "config_mp.cfg"));
        add({kGameCoD2}, std::make_unique<CommandCfgBehaviour>("seta", "name", "config_mp.cfg"));
        add({kGameCoDUO}, std::make_unique<CommandCfgBehaviour>("seta", "name", "uoconfig_mp.cfg"));
        add({kGameQ4}, std::make_unique<CommandCfgBehaviour>("seta", "ui_name", "Quake4Config.cfg"));
        add({kGameSav}, std::make_unique<CommandCfgBehaviour>("set", "name", "game/settings/profile.cfg"));
        // The equals sign has to be a word of its own for this to match: the three words are
        // Cfg.PlayerName, = and the name.
        add({kGamePK}, std::make_unique<CommandCfgBehaviour>("Cfg.PlayerName", "=", "bin/config.ini"));
        // With false the file is sought in the mod folder and underscores in the name are kept.
        add({kGameSWAT4}, std::make_unique<PrefixCfgBehaviour>("Content/System/SwatGUIState.ini", "MPName=", false));
        add({kGameUT, kGameUT2003, kGameAAO, kGameBF1942, kGameRune, kGameDVS, kGameUT2004, kGameBFV, kGameBF2},
            std::make_unique<PrefixCfgBehaviour>("system/user.ini", "Name=", true));
        add({kGameROO}, std::make_unique<SteamAppBehaviour>(1200));
    }
};

}  // namespace

const CServerBehaviour& CServerBehaviour::ForKind(int kind) {
    // Built once, on the first call, and kept until the program ends, so states may hold on to the
    // reference they get.
    static const BehaviourTable table;
    return kind >= 0 && kind <= kLastOfficialKind ? *table.byKind[size_t(kind)] : table.base;
}

// ---- the base behaviour -----------------------------------------------------

int CServerBehaviour::DetectMod(const CServerState& state) const {
    return state.info.gameDir.empty() ? kModNoGameDir : kModOther;
}

// Looks in up to three places: the file named by the pattern, the download cache, then the map
// archives. Without a game definition or a pattern there is nothing to test by, and the map counts
// as present.
int CServerBehaviour::GetMapStatus(const CServerState& state) const {
    const CGameDef* game = state.GetGameDef();
    if (!game) return 1;
    const std::string& map = state.info.map;
    // A map name that is more than a file name is never looked for.
    if (!map.empty() && !core::IsSinglePathComponent(map)) return 0;
    auto withMap = [&](std::string_view pattern) {
        std::string s(pattern);
        // The search goes on behind the inserted name, so a '%' within the map's name is not
        // replaced again, which would never end. "maps/%.bsp" with map "abc" becomes
        // "maps/abc.bsp".
        for (size_t at = s.find('%'); at != std::string::npos; at = s.find('%', at + map.size()))
            s.replace(at, 1, map);
        return s;
    };
    const char* pattern = game->MapListFileDetection;
    int result = 1;
    const std::string modDir = state.GetModDir();
    if (pattern && *pattern) {
        // From here on the map counts as missing until one of the places has it.
        result = 0;
        if (core::PathExists(state.GameFile(modDir, withMap(pattern)))) return 1;
    }
    if (game->MapListUnrealCache && *game->MapListUnrealCache && pattern && *pattern) {
        const std::string cacheFile = state.GameFile(modDir, game->MapListUnrealCache);
        std::string bytes;
        if (!cacheFile.empty() && platform::ReadWholeFile(cacheFile, bytes, kMaxConfigFileBytes) == 0) {
            CIniReader ini(false, false);
            if (ini.LoadData(bytes) >= 0) {
                std::string_view tail = pattern;
                // Only the file name of the pattern is compared, as the values of the Cache
                // section carry no folders: "maps/%.abc" with map "x" looks for the value "x.abc".
                // The keys are ignored.
                if (size_t slash = tail.find_last_of("\\/"); slash != std::string_view::npos) tail.remove_prefix(slash + 1);
                const std::string expected = withMap(tail);
                if (const CIniReader::Section* cache = ini.GetSection("Cache"))
                    for (const auto& [key, value] : *cache)
                        if (value == expected) return 2;
            }
        }
    }
    // Matters only when a pattern was set and its file not found; without a pattern the result is
    // 1 already.
    if (game->MapListType != MapArchiveType::None && game->HasMap(map)) return 1;
    return result;
}

std::string CServerBehaviour::GetGameDir(const CServerState& state) const {
    const CGameDef* game = state.GetGameDef();
    if (!game) return {};
    return core::NativeGamePath(game->GetGameDir(), platform::CurrentRegistry().Locations().winePrefix);
}

int CServerBehaviour::GetIcon(const CServerState& state) const {
    // An icon of 0 in the mod means it has none, and the game's icon is used.
    if (const ModDef* mod = state.GetMod(); mod && mod->Icon != 0) return mod->Icon;
    const CGameDef* game = state.GetGameDef();
    return game ? game->Icon : 0;
}

bool CServerBehaviour::IsModInstalled(const CServerState& state) const {
    const CGameDef* game = state.GetGameDef();
    // A game without the connect flag counts as installed, and so does an unknown one, without a
    // look at the disk.
    if (!game || !game->HasFlag(kGameConnect)) return true;
    return core::PathExists(state.GetModDir());
}

std::string CServerBehaviour::GetPlayerName(const CServerState&) const { return {}; }

int CServerBehaviour::GetTeamColor(const CServerState& state, std::string_view team, int format,
                                   const CPlayerInfo*) const {
    const CGameDef* game = state.GetGameDef();
    if (!game) return -1;
    // The list ends at the entry with a null name, and the pointer to it must not be null. An
    // entry whose colour is outside 0 to 3 is passed over, so a later one of the same name can
    // still match.
    for (const TeamColorEntry* e = game->TeamColors; e->Name; ++e) {
        const int color = int(e->Color);
        if (team == e->Name && color >= 0 && color <= 3) return TeamColorValue(color, format);
    }
    return -1;
}

const CGameDef* CServerBehaviour::GetGameDef(const CServerState& state) const {
    return state.Context().GameDef(state.GetGameKind());
}

// 0 stands for no Steam application, as for the WON variant of Half-Life.
int CServerBehaviour::GetSteamAppID(const CServerState&) const { return 0; }
