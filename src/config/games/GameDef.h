#pragma once
// The game table: what the program knows about each game it can query, join
// and administer. A game is named everywhere by its kind, the index of its
// record in g_GameDefs. Kinds 0 to 55 are the official games, compiled in by
// id; custom games that the configuration adds follow from 56 on. A kind never
// changes during a run and the records in use never move, so pointers to
// them (and to the texts, dialects, add-on groups and parameter lists they
// point at) stay valid for the whole run, across reloads of the configuration.
//
// Everything but the ids comes from the games.cfg family (GameConfig.h).
// Records hold only what the files say: state of the program's own belongs
// elsewhere, since a reload replaces whole records.
#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <memory>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/lang/ConfigValue.h"
#include "foundation/files/Processes.h"

// The official kinds, as the rest of the program names them.
namespace GameKind {
enum : int32_t {
    Unknown, HL, Q1, Q2, Q3Comp, UT, Q3, EF, RtCW, GSProt, CCR, MoHAA, JK2, SoF2,
    UT2003, AAO, BF1942, AvP2, Rune, IGI2, NWN, MoHAAS, OPF, OPFR, DVS, ET, EF2, JK3,
    MoHAAB, Tribes2, HALO, CoD, Sav, UT2004, HLWON, BFV, GS2Prot, PK, D3, OGPProt, HL2, TribesV,
    CoDUO, SWBF, SWAT4, BF2, D3Prot, Q4, CoD2, ROO, FEAR, WSW, Ventrilo, PREY, BF2142, DarkMessiah,
};
}  // namespace GameKind

inline constexpr int kOfficialGameDefs = 56;
inline constexpr int kMaxCustomGameDefs = 100;
inline constexpr int kMaxGameDefs = kOfficialGameDefs + kMaxCustomGameDefs;

// Capacities of the lists inside the records, not counting their end marker.
inline constexpr int kMaxGameMods = 24;
inline constexpr int kMaxInstallPathKeys = 4;
inline constexpr int kMaxQuerySteps = 2;
inline constexpr int kMaxLaunchPieces = 6;
inline constexpr int kMaxParamValues = 4;
inline constexpr int kMaxTeamColors = 4;
inline constexpr int kMaxRconCommandTexts = 99;

// --- enumerations; each value is the position of its name in the files ---

enum class LanQueryFamily : int32_t { HL, Q2, Q3, GS, GS2, UT2003, Tribes2, Savage, HL2, D3, Q2b, None };
enum class MapArchiveType : int32_t { None, PAK, PK3, VL2, GCF, PK4, IWD, Arch00 };
enum class RconProtocol : int32_t { None, HL, HL2, BF, BF2, Q3, MoHAA, D3 };
enum class GameQueryProtocol : int32_t {
    None, HL, Q3, GS, GS_NOSPLIT, GS2, Tribes2, UT2003, UT2004, MoHAA, Quake, Q2b, Savage, Doom3, OGP, HL2, Ventrilo
};
// None: always; OnePort: the server has no separate query port; TwoPort: it
// has one; TwoPortDiffMore1: the query port differs from the game port by
// more than 1.
enum class QueryPortCondition : int32_t { None, OnePort, TwoPort, TwoPortDiffMore1 };
enum class GameManager : int32_t { None, Steam };
enum class ConnectType : int32_t { None, Parameter, UT, HL, BF };
enum class TeamColor : int32_t { Red, Blue, Yellow, Green };
enum class AddOnType : int32_t { None = -1, Plugin, AntiCheatTool, Ranking };

// The names as the files spell them (case-sensitive), by value.
extern const std::span<const char* const> LanQueryFamilyNames;
extern const std::span<const char* const> MapArchiveTypeNames;
extern const std::span<const char* const> RconProtocolNames;
extern const std::span<const char* const> GameQueryProtocolNames;
extern const std::span<const char* const> QueryPortConditionNames;
extern const std::span<const char* const> GameManagerNames;
extern const std::span<const char* const> ConnectTypeNames;
extern const std::span<const char* const> TeamColorNames;
extern const std::span<const char* const> AddOnTypeNames;

// The name of value in names; null when it has none.
const char* EnumName(std::span<const char* const> names, int32_t value);

// --- generic RCON commands, which each dialect binds to its own texts ---

enum class RconCommandId : int32_t {
    None = 0,
    Connect = 1,
    Disconnect = 2,
    Test = 3,
    Say = 4,
    ListPlayers = 5,
    ListMaps = 6,
    ChangeMap = 7,
    ChangeMapKick = 8,
    Kick = 9,
    ListBans = 10,
    ListIpBans = 11,
    ListIdBans = 12,
    Ban = 13,
    BanIp = 14,
    BanId = 15,
    RemoveBan = 16,
    RemoveBanIp = 17,
    RemoveBanId = 18,
    BanIpWrite = 19,
    BanIdWrite = 20,
    BanIpLoad = 21,
    BanIdLoad = 22,
    ConnectPasswordGet = 23,
    ConnectPasswordSet = 24,
    RconPasswordGet = 25,
    RconPasswordSet = 26,
};

struct RconCommandInfo {
    RconCommandId Id;
    const char* Name;
    const char* SubName;  // null when none
    int32_t ArgumentCount;
    const char* Arguments;  // null when none

    // Name, or Name + ":" + SubName.
    std::string GetFullName() const;
};

// In table order, ending with a row of id None.
extern const RconCommandInfo g_RconCommands[];
// The rows without the end row.
std::span<const RconCommandInfo> RconCommandRows();

// --- LAN probes, by LanQueryFamily (HL to Q2b) ---

extern const std::string_view g_LanQueryPackets[11];
std::string_view GetLanQueryPacket(LanQueryFamily family);

// --- records the game records point into ---

// Option bits of an RCON dialect, in the order of their keys.
enum RconDataOption : uint32_t {
    kRconQueue = 0x01,       // bRconQueue
    kRconSecondPort = 0x02,  // bSecondPortRcon
    kRconBanIP = 0x04,       // bBanIP
    kRconBanID = 0x08,       // bBanID
    kRconBanTime = 0x10,     // bBanTime
    kRconBanSave = 0x20,     // bBanSave
    kRconUsername = 0x40,    // bUsername
    kRconExtraPort = 0x80,   // bExtraPort
};
// The keys of the option bits, bit 0 first.
extern const std::span<const char* const> RconDataOptionKeys;

struct RconCommandText {
    RconCommandId Id;  // None ends the list
    const char* Text;
};

// One RCON dialect (['RconData'][name]).
struct RconDataDef {
    const char* Name;
    ::RconProtocol RconProtocol;
    uint32_t Options;  // RconDataOption bits
    const char* PermBanTime;
    int32_t BanTimeMult;
    RconCommandText Commands[kMaxRconCommandTexts + 1];
};

struct AddOnDef {
    AddOnType Type;
    const char* Name;  // null ends a group
    const char* LongName;
    const char* ParamRule;
    const char* ParamFormat;
    const char* ActiveRule;
    const char* Mutator;
    const char* URL;
};

struct AddOnGroup {
    const char* Name;
    std::vector<AddOnDef> AddOns;  // ends with a record without Name
};

struct ParamListEntry {
    const char* Name;
    const char* Values[kMaxParamValues + 1];  // up to the first null
    int32_t Incompatible;  // entry of the same group it cannot go with; -1 none
    int32_t ChangeTo;      // entry it stands for; -1 none
    const char* Desc;
};

struct ParamListGroup {
    const char* Name;
    std::vector<ParamListEntry> Entries;  // ends with an entry without Name and Values[0]
};

// --- records inside a game record ---

struct ModDef {
    const char* Key;  // the mod's folder name; null ends the list
    const char* Name;
    const char* Acronym;
    int32_t Icon;
    const char* IconName;
};

struct InstallPathKey {
    const char* RegKey;  // key path and value name after its last backslash; null ends the list
    const char* FileName;
};

struct QueryStep {
    GameQueryProtocol Protocol;  // None ends the list
    QueryPortCondition Condition;
};

struct TeamColorEntry {
    const char* Name;  // null ends the list
    ::TeamColor Color;
};

// Bits of CGameDef::Flags.
enum GameDefFlag : uint32_t {
    kGameConnect = 0x01,        // can be joined
    kGameVantor = 0x02,         // offered in the branded search
    kGameSimpleExec = 0x04,     // started without the pre-launch actions
    kGameNotDetectable = 0x08,  // kept and written back only
    kGameProtocol = 0x10,       // kept and written back only
};
// The keys under ['Flags'], bit 0 first.
extern const std::span<const char* const> GameDefFlagKeys;

// The user's values of a game live in this section of the settings, each
// named by the game's setting prefix and one of these suffixes.
inline constexpr const char* kGameSettingsSection = "Settings";
namespace GameSetting {
inline constexpr std::string_view Dir = "Dir";
inline constexpr std::string_view ExeFile = "EXEFile";
inline constexpr std::string_view Param = "Param";
inline constexpr std::string_view Priority = "Priority";
inline constexpr std::string_view AccountName = "AccountName";
inline constexpr std::string_view AccountPassword = "AccountPassword";  // stored protected
inline constexpr std::string_view AccountPlayer = "AccountPlayer";
inline constexpr std::string_view Maps = "Maps";
}  // namespace GameSetting

// One game. Texts are null where the configuration gives none.
struct CGameDef {
    const char* Id{};
    uint8_t reportToMaster{};  // compiled in: answers of its servers go to the master server
    const char* RegAcronym{};  // prefix of the game's settings; the id when null
    const char* Name{};
    const char* DefaultFileName{};
    const char* FileNameSubDir{};
    const char* NoModGameDir{};
    const char* AddFileFilter{};
    const char* ParamDefault{};
    const char* ParamDisplay{};
    GameManager Manager{};
    ::ConnectType ConnectType{};
    const char* RunningFileName{};
    int32_t ParamAccountValues{};
    const char* ParamGame[kMaxLaunchPieces + 1]{};
    const char* ParamPassword[kMaxLaunchPieces + 1]{};
    const char* ParamName[kMaxLaunchPieces + 1]{};
    const char* ParamConnect[kMaxLaunchPieces + 1]{};
    const char* ParamAccount[kMaxLaunchPieces + 1]{};
    const ParamListEntry* ParamList{};  // first entry of a group, or null
    const char* MapListExtension{};
    MapArchiveType MapListType{};
    const char* MapListFileDetection{};
    const char* MapListUnrealCache{};
    uint16_t LanDefaultQueryPort{};
    LanQueryFamily LanProtocol{};
    const RconDataDef* RconData{};  // the game's dialect, or null
    InstallPathKey InstallPathKeys[kMaxInstallPathKeys + 1]{};
    ModDef Mods[kMaxGameMods + 2]{};
    const AddOnDef* AddOns{};  // first add-on of a group
    uint32_t Flags{};          // GameDefFlag bits
    QueryStep QuerySteps[kMaxQuerySteps + 1]{};
    int32_t Icon{};
    const char* IconName{};
    TeamColorEntry TeamColors[kMaxTeamColors + 1]{};

    bool HasFlag(GameDefFlag flag) const { return (Flags & flag) != 0; }
    // The position of id in the dialect's command list; -1 when the game has
    // no dialect or its dialect does not bind the command.
    int FindRconCommand(RconCommandId id) const;
    // The dialect's text for id; null when it does not bind it.
    const char* GetRconCommandText(RconCommandId id) const;

    // Converts a configuration tree of the games.cfg family into the table
    // and puts it in place; false, with error replaced by the reason and the
    // table unchanged, when the tree says something the table cannot hold.
    static bool FromConfig(CConfigValue tree, std::string& error);
    // The table in place as a configuration tree (GameConfig.h).
    static CConfigValue ToConfig();

    // --- the user's values of the game, read and written at each call ---
    // RegAcronym (the id when there is none) followed by suffix.
    std::string GetSettingName(std::string_view suffix) const;
    // The install folder.
    std::string GetGameDir() const;
    void SetGameDir(std::string_view dir) const;
    // The executable's file name; DefaultFileName until one is stored.
    std::string GetExeFile() const;
    void SetExeFile(std::string_view fileName) const;
    // Extra words for the command line, as a command-line list.
    std::string GetParam() const;
    void SetParam(std::string_view param) const;
    CProcessPriority GetPriority() const;
    void SetPriority(CProcessPriority priority) const;
    // The game account; the password is kept protected.
    void GetAccount(std::string& name, std::string& password, std::string& player) const;
    void SetAccount(std::string_view name, std::string_view password, std::string_view player) const;
    // Whether an account name is stored.
    bool HasAccount() const;

    // The maps installed (MapList.h): the stored list for a game with a
    // MapListType, else a quick scan of the game's folder.
    std::vector<std::string> GetMapList() const;
    // Stores the list for a game with a MapListType; nothing otherwise.
    void SetMapList(const std::vector<std::string>& maps) const;
    // Finds the maps below gameDir; empty without MapListType or MapListExtension.
    std::vector<std::string> ScanMapList(std::string_view gameDir) const;
    // Whether an entry of GetMapList ends with map, ignoring case.
    bool HasMap(std::string_view map) const;

    // Cuts an executable's path down to the game folder: drops the file name
    // (compared without case), then one final backslash or slash, then a final
    // FileNameSubDir.
    void ExePathToGameDir(std::string& path, std::string_view exeFileName) const;
    // The mod whose folder name equals gameDir turned to lower case; null
    // when none.
    const ModDef* FindMod(std::string_view gameDir) const;
    // The long name of the add-on called name (case-sensitive); name itself
    // when there is none.
    std::string GetAddOnLongName(std::string_view name) const;
    // Its web address; empty when there is none.
    std::string GetAddOnURL(std::string_view name) const;
};

// --- the table as one object ---

// The texts a table's records point at. Strings never move once made, so a
// pointer taken from a record lives as long as its pool.
class StringPool {
public:
    // A new empty text; its characters stay where they are.
    std::string& New();
    const char* Copy(std::string_view text);
    // A copy of a string value; null for undef and for any other kind.
    const char* Copy(const CConfigValue& value);
    // out[i] = Copy(element i) for each element of a vector value (none for
    // other kinds), then null. False, with out holding as many as fit before
    // the null, when out has no room for all of them and the null.
    bool CopyArray(const CConfigValue& value, std::span<const char*> out);
    size_t Count() const { return count_; }

private:
    std::forward_list<std::string> strings_;
    size_t count_ = 0;
};

// Everything one load of the games.cfg family gives: the records of every
// used kind, what they point into and the texts of both. A table owns all
// of it, so two tables live side by side without sharing anything.
class GameTable {
public:
    // The official kinds, holding their ids and nothing else.
    GameTable();
    GameTable(const GameTable&) = delete;
    GameTable& operator=(const GameTable&) = delete;

    // A table to load into: the ids of every kind this one uses.
    std::unique_ptr<GameTable> StartNext() const;
    // Exchanges every part with other (the table in use stays where it is).
    void Swap(GameTable& other);

    std::span<const CGameDef> Defs() const { return {defs.data(), size_t(count)}; }
    // The first kind whose Id or Name equals text exactly; 0 when none.
    int Find(std::string_view text) const;
    // The named section of queryConfig; undef when absent.
    CConfigValue QuerySection(std::string_view section) const;

    std::array<CGameDef, kMaxGameDefs> defs{};
    int32_t count = 0;
    std::vector<RconDataDef> rconDataDefs;
    std::vector<AddOnGroup> addOnGroups;
    std::vector<ParamListGroup> paramListGroups;
    // The ['Query'] section as loaded, which the query parsers consult.
    CConfigValue queryConfig;
    StringPool strings;
};

// The table in use. It stays at one address for the run: a commit exchanges
// its parts with the new table's, so a record of a kind always shows the
// latest load, and the parts it had go to a retired list that keeps them
// alive, so pointers taken from them stay valid.
const GameTable& CurrentGameTable();
// Puts table in use (GameConfig.h loads and checks one first).
void CommitGameTable(std::unique_ptr<GameTable> table);

// Puts a table of the official ids only in use for its lifetime, then the
// one before back: tests that load the table start alike and leave no trace.
class ScopedGameTable {
public:
    ScopedGameTable();
    ~ScopedGameTable();
    ScopedGameTable(const ScopedGameTable&) = delete;
    ScopedGameTable& operator=(const ScopedGameTable&) = delete;

private:
    std::unique_ptr<GameTable> saved_;
};

// The names the rest of the program uses, as views of the table in use:
// g_GameDefs[kind] is its record, g_nGameDefs its number of used kinds.
struct GameDefsView {
    const CGameDef& operator[](int kind) const { return CurrentGameTable().defs[size_t(kind)]; }
};
struct GameDefCountView {
    operator int32_t() const { return CurrentGameTable().count; }
};
inline constexpr GameDefsView g_GameDefs{};
inline constexpr GameDefCountView g_nGameDefs{};

// The first kind whose Id or Name equals text exactly; 0 when none.
int FindGameDef(std::string_view text);
// The named section of the ['Query'] section in use; undef when absent.
CConfigValue GetQueryConfig(std::string_view section);
