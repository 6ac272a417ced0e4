/*
 * Holds the game definitions and what they refer to: the names of the enum values, the RCON
 * command rows, the LAN probe packets and the current GameTable with its lookups. A load takes a
 * table from StartNext, fills it aside and hands it to CommitGameTable, which swaps it into the
 * single current object and keeps the old contents alive. Records refer to texts and lists by
 * plain pointers, so a table's StringPool and vectors must travel together with its records.
 */
#include "config/games/GameDef.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "foundation/files/Files.h"
#include "foundation/text/Str.h"

namespace {

// In all these tables the position of a name is the value of its enum, so a new name has to go in
// at the same place as its enumerator. This table has no "None" entry; that value lies just behind
// the last name.
constexpr const char* kLanQueryFamilyNames[] = {"HL",      "Q2",       "Q3",     "GS",  "GS2", "UT2003",
                                                "Tribes 2", "Savage", "HL2", "D3",  "Q2b"};
constexpr const char* kMapArchiveTypeNames[] = {"None", "PAK", "PK3", "VL2", "GCF", "PK4", "IWD", "Arch00"};
constexpr const char* kRconProtocolNames[] = {"None", "HL", "HL2", "BF", "BF2", "Q3", "MoHAA", "D3"};
constexpr const char* kGameQueryProtocolNames[] = {
    "None",  "HL",    "Q3",     "GS",     "GS_NOSPLIT", "GS2",    "Tribes2", "UT2003", "UT2004",
    "MoHAA", "Quake", "Q2b", "Savage", "Doom3",      "OGP", "HL2",     "Ventrilo"};
constexpr const char* kQueryPortConditionNames[] = {"None", "1Port", "2Port", "2PortDiffMore1"};
constexpr const char* kGameManagerNames[] = {"None", "Steam"};
constexpr const char* kConnectTypeNames[] = {"None", "Parameter", "UT", "HL", "BF"};
constexpr const char* kTeamColorNames[] = {"Red", "Blue", "Yellow", "Green"};
constexpr const char* kAddOnTypeNames[] = {"Plugin", "AntiCheatTool", "Ranking"};
// Positions are bit numbers of RconDataDef::Options; reordering the names would change the meaning
// of stored options. The same holds for kGameDefFlagKeys and CGameDef::Flags.
constexpr const char* kRconDataOptionKeys[] = {"bRconQueue", "bSecondPortRcon", "bBanIP",    "bBanID",
                                               "bBanTime",   "bBanSave",        "bUsername", "bExtraPort"};
constexpr const char* kGameDefFlagKeys[] = {"Connect", "Vantor", "SimpleExec", "NotDetectable", "Protocol"};

// These catch a name or enumerator added on one side only. They compare counts, so two swapped
// names go unnoticed.
static_assert(std::size(kLanQueryFamilyNames) == size_t(LanQueryFamily::None));
static_assert(std::size(kGameQueryProtocolNames) == size_t(GameQueryProtocol::Ventrilo) + 1);

}  // namespace

const std::span<const char* const> LanQueryFamilyNames = kLanQueryFamilyNames;
const std::span<const char* const> MapArchiveTypeNames = kMapArchiveTypeNames;
const std::span<const char* const> RconProtocolNames = kRconProtocolNames;
const std::span<const char* const> GameQueryProtocolNames = kGameQueryProtocolNames;
const std::span<const char* const> QueryPortConditionNames = kQueryPortConditionNames;
const std::span<const char* const> GameManagerNames = kGameManagerNames;
const std::span<const char* const> ConnectTypeNames = kConnectTypeNames;
const std::span<const char* const> TeamColorNames = kTeamColorNames;
const std::span<const char* const> AddOnTypeNames = kAddOnTypeNames;
const std::span<const char* const> RconDataOptionKeys = kRconDataOptionKeys;
const std::span<const char* const> GameDefFlagKeys = kGameDefFlagKeys;

// Gives null for a value outside names, among them LanQueryFamily::None, whose value equals the
// number of names.
const char* EnumName(std::span<const char* const> names, int32_t value) {
    return value >= 0 && size_t(value) < names.size() ? names[size_t(value)] : nullptr;
}

// --- RCON commands ---

#define RCON_ROW(id, name, sub, count, args) {RconCommandId::id, name, sub, count, args}
// One row per command and argument count. Commands with an optional time have two rows, and only
// the longer one carries the argument text, with the time in brackets. Rows of one id stand
// together, and the None row closes the table.
const RconCommandInfo g_RconCommands[] = {
    RCON_ROW(Connect, "connect", nullptr, 0, ""),
    RCON_ROW(Disconnect, "disconnect", nullptr, 0, ""),
    RCON_ROW(Test, "test", nullptr, 0, ""),
    RCON_ROW(Say, "say", nullptr, 1, "<TEXT>"),
    RCON_ROW(ListPlayers, "listplayers", nullptr, 0, ""),
    RCON_ROW(ListMaps, "listmaps", nullptr, 0, ""),
    RCON_ROW(ChangeMap, "changemap", nullptr, 1, "<MAP>"),
    RCON_ROW(ChangeMapKick, "changemapkick", nullptr, 1, "<MAP>"),
    RCON_ROW(Kick, "kick", nullptr, 1, "<PLAYER NAME>"),
    RCON_ROW(ListBans, "listbans", nullptr, 0, ""),
    RCON_ROW(ListIpBans, "listipbans", nullptr, 0, ""),
    RCON_ROW(ListIdBans, "listidbans", nullptr, 0, ""),
    RCON_ROW(Ban, "ban", nullptr, 1, nullptr),
    RCON_ROW(Ban, "ban", nullptr, 2, "<BAN> [<TIME>]"),
    RCON_ROW(BanIp, "banip", nullptr, 1, nullptr),
    RCON_ROW(BanIp, "banip", nullptr, 2, "<IP> [<TIME>]"),
    RCON_ROW(BanId, "banid", nullptr, 1, nullptr),
    RCON_ROW(BanId, "banid", nullptr, 2, "<GLOBAL ID> [<TIME>]"),
    RCON_ROW(RemoveBan, "removeban", nullptr, 1, "<BAN>"),
    RCON_ROW(RemoveBanIp, "removebanip", nullptr, 1, "<IP>"),
    RCON_ROW(RemoveBanId, "removebanid", nullptr, 1, "<GLOBAL ID>"),
    RCON_ROW(BanIdWrite, "banidwrite", nullptr, 0, ""),
    RCON_ROW(BanIpWrite, "banipwrite", nullptr, 0, ""),
    RCON_ROW(BanIdLoad, "banidload", nullptr, 0, ""),
    RCON_ROW(BanIpLoad, "banipload", nullptr, 0, ""),
    RCON_ROW(ConnectPasswordGet, "connectpassword", "get", 0, ""),
    RCON_ROW(ConnectPasswordSet, "connectpassword", "set", 1, "<TEXT>"),
    RCON_ROW(RconPasswordGet, "rconpassword", "get", 0, ""),
    RCON_ROW(RconPasswordSet, "rconpassword", "set", 1, "<TEXT>"),
    RCON_ROW(None, nullptr, nullptr, 0, nullptr),
};
#undef RCON_ROW

// The closing None row is not part of the span, which is why the size is reduced by one.
std::span<const RconCommandInfo> RconCommandRows() { return {g_RconCommands, std::size(g_RconCommands) - 1}; }

// Joins the two parts with a colon, so ConnectPasswordGet gives "connectpassword:get".
// Configuration trees use this form as the key of a command.
std::string RconCommandInfo::GetFullName() const {
    std::string name = Name ? Name : "";
    if (SubName) name.append(":").append(SubName);
    return name;
}

// --- LAN probes ---

using namespace std::string_view_literals;
// Indexed by LanQueryFamily. The sv suffix keeps the NUL bytes inside and at the end of a packet,
// which a C string would lose. Literals are split after an escape because a hex escape takes in
// all hex digits that follow: in "\xFFdetails" it would swallow the "de" as well.
const std::string_view g_LanQueryPackets[11] = {
    "\xFF\xFF\xFF\xFF" "details\0"sv,
    "\xFF\xFF\xFF\xFF" "status\0"sv,
    "\xFF\xFF\xFF\xFF" "getstatus\0"sv,
    "\\basic\\\\info\\\\rules\\\0"sv,
    "\xFE\xFD\x00" "QVOX\0\0\0"sv,
    "\x79\0\0\0\0"sv,
    "\x0E\x02\xFF\xFF\xFF\xFF"sv,
    "\x9E\x4C\x23\x00\x00\xCE" "QVOX"sv,
    "\xFF\xFF\xFF\xFF" "TSource Engine Query\0"sv,
    "\xFF\xFF" "getInfo\0\0\0\0\0"sv,
    "\xFF\xFF\xFF\xFF" "getinfo\0"sv,
};

// None and anything beyond the table give an empty view; a negative value turns into a huge index
// and ends up there too.
std::string_view GetLanQueryPacket(LanQueryFamily family) {
    const auto index = size_t(family);
    return index < std::size(g_LanQueryPackets) ? g_LanQueryPackets[index] : std::string_view();
}

// --- the table ---

namespace {

struct OfficialGame {
    const char* id;
    uint8_t reportToMaster;
};
// The position of a row is its GameKind, so rows may be neither reordered nor removed without
// changing the enum to match.
constexpr OfficialGame kOfficialGames[] = {
    {"?", 0},        {"HL", 1},      {"Q1", 1},       {"Q2", 1},      {"Q3Comp", 0},   {"UT", 1},
    {"Q3", 0},       {"EF", 0},      {"RtCW", 0},     {"GS Prot", 0}, {"CCR", 1},      {"MoHAA", 0},
    {"JK2", 0},      {"SoF2", 0},    {"UT2003", 1},   {"AAO", 1},     {"BF1942", 1},   {"AvP2", 1},
    {"Rune", 1},     {"IGI2", 1},    {"NWN", 1},      {"MoHAAS", 0},  {"OPF", 1},      {"OPFR", 1},
    {"DVS", 1},      {"ET", 0},      {"EF2", 0},      {"JK3", 0},     {"MoHAAB", 0},   {"Tribes2", 1},
    {"HALO", 1},     {"CoD", 0},     {"Sav", 1},      {"UT2004", 1},  {"HLWON", 1},    {"BFV", 1},
    {"GS2 Prot", 0}, {"PK", 1},      {"D3", 1},       {"OGP Prot", 0}, {"HL2", 0},     {"TribesV", 1},
    {"CoDUO", 0},    {"SWBF", 0},    {"SWAT4", 1},    {"BF2", 1},     {"D3 Prot", 0},  {"Q4", 1},
    {"CoD2", 0},     {"ROO", 1},     {"FEAR", 1},     {"WSW", 1},     {"Ventrilo", 1}, {"PREY", 1},
    {"BF2142", 1},   {"DarkMessiah", 0},
};
static_assert(std::size(kOfficialGames) == kOfficialGameDefs);
// Together with the size check this ties the last row to the last official kind; the order of the
// rows between is not checked.
static_assert(GameKind::DarkMessiah == kOfficialGameDefs - 1);

GameTable& Current() {
    // Built on first use, so code that runs during static initialization can already ask for the
    // table.
    static GameTable table;
    return table;
}

}  // namespace

GameTable::GameTable() : count(kOfficialGameDefs) {
    for (size_t kind = 0; kind < std::size(kOfficialGames); ++kind) {
        // The ids are string literals and live for the whole run, so they need no copy in the
        // pool.
        defs[kind] = CGameDef{.Id = kOfficialGames[kind].id, .reportToMaster = kOfficialGames[kind].reportToMaster};
    }
}

// Makes an empty table in which custom games keep their kind numbers: with a count of 58, kinds 56
// and 57 keep their ids and stay at those positions. Nothing but the id is carried over; the
// conversion fills in the rest.
std::unique_ptr<GameTable> GameTable::StartNext() const {
    auto next = std::make_unique<GameTable>();
    for (int kind = kOfficialGameDefs; kind < count; ++kind) {
        // The id is copied into the new table's own pool, so that its records do not depend on the
        // lifetime of this table.
        next->defs[size_t(kind)] = CGameDef{.Id = next->strings.Copy(std::string_view(defs[size_t(kind)].Id))};
    }
    next->count = count;
    return next;
}

// Exchanges every part at once. Swapping vectors leaves their elements where they are, so the
// pointers that defs holds into the lists stay valid, but only when the lists move along with
// defs.
void GameTable::Swap(GameTable& other) {
    std::swap(defs, other.defs);
    std::swap(count, other.count);
    rconDataDefs.swap(other.rconDataDefs);
    addOnGroups.swap(other.addOnGroups);
    paramListGroups.swap(other.paramListGroups);
    std::swap(queryConfig, other.queryConfig);
    std::swap(strings, other.strings);
}

namespace {

// Whether the C text equals text.
bool SameText(const char* c, std::string_view text) {
    // Also covers text longer than c: "HL2" against c "HL" stops at the closing NUL and reads
    // nothing behind it. In the other direction, "HL" against c "HL2" fails on the final test.
    if (!c) return false;
    // Byte by byte: the names are short, and a call to measure one costs more.
    for (size_t i = 0; i < text.size(); ++i)
        if (c[i] != text[i] || c[i] == '\0') return false;
    return c[text.size()] == '\0';
}

}  // namespace

// Compares with case and returns the lowest kind whose Id or Name equals text, so an early game's
// Name wins over a later game's Id. Without a match the result is 0, which is also the kind of
// "?", so a caller cannot tell the two apart.
int GameTable::Find(std::string_view text) const {
    // Only the kinds whose Id or Name begins with the text's first byte are
    // compared whole.
    const char head = text.empty() ? '\0' : text[0];
    for (int kind = 0; kind < count; ++kind) {
        const CGameDef& def = defs[size_t(kind)];
        if ((def.Id && def.Id[0] == head && SameText(def.Id, text)) ||
            (def.Name && def.Name[0] == head && SameText(def.Name, text)))
            return kind;
    }
    return 0;
}

CConfigValue GameTable::QuerySection(std::string_view section) const { return queryConfig.GetEntry(section); }

const GameTable& CurrentGameTable() { return Current(); }

// Puts a finished table in place. CurrentGameTable() returns the same object before and after;
// only its contents change.
void CommitGameTable(std::unique_ptr<GameTable> table) {
    // Records and texts of earlier loads may still be pointed at.
    static std::vector<std::unique_ptr<GameTable>> retired;
    Current().Swap(*table);
    // After the swap table holds the previous contents. They are never released, so each reload
    // adds to memory in return for pointers that stay good.
    retired.push_back(std::move(table));
}

// Puts a fresh table in place for the lifetime of the object and keeps the former contents in
// saved_. Nested objects have to end in reverse order, or the wrong contents come back.
ScopedGameTable::ScopedGameTable() : saved_(std::make_unique<GameTable>()) { Current().Swap(*saved_); }

// What was current during the scope moves into saved_ and is destroyed with it, so pointers taken
// from it must not be kept.
ScopedGameTable::~ScopedGameTable() { Current().Swap(*saved_); }

int FindGameDef(std::string_view text) { return CurrentGameTable().Find(text); }

CConfigValue GetQueryConfig(std::string_view section) { return CurrentGameTable().QuerySection(section); }

// Returns a position in RconData->Commands, not an id; -1 when the game has no dialect or the
// dialect lacks the command.
int CGameDef::FindRconCommand(RconCommandId id) const {
    if (!RconData) return -1;
    for (int i = 0; RconData->Commands[i].Id != RconCommandId::None; ++i) {
        if (RconData->Commands[i].Id == id) return i;
    }
    return -1;
}

const char* CGameDef::GetRconCommandText(RconCommandId id) const {
    const int position = FindRconCommand(id);
    // A position that is not negative implies RconData is set, so it needs no second test.
    return position < 0 ? nullptr : RconData->Commands[position].Text;
}

namespace {

// Whether text ends with tail, ignoring case and whether folders are
// separated by '\' or '/'.
bool EndsWithPathNoCase(std::string_view text, std::string_view tail) {
    // Without this test the subtraction below would wrap around for a tail longer than text.
    if (tail.size() > text.size()) return false;
    return EqualsNoCase(ToNativePath(text.substr(text.size() - tail.size())), ToNativePath(tail));
}

}  // namespace

// Shortens path in place, and each step applies only when its part is there. The separator has to
// go before the subfolder is compared: "C:\UT\System\UT.exe" without "UT.exe" ends in "System\",
// which matches a FileNameSubDir of "System" only once the separator is gone.
void CGameDef::ExePathToGameDir(std::string& path, std::string_view exeFileName) const {
    if (EndsWithPathNoCase(path, exeFileName)) path.resize(path.size() - exeFileName.size());
    if (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    if (FileNameSubDir) {
        const std::string_view subDir = FileNameSubDir;
        if (EndsWithPathNoCase(path, subDir)) path.resize(path.size() - subDir.size());
    }
}

const ModDef* CGameDef::FindMod(std::string_view gameDir) const {
    // Only the searched name is lowered, so a Key is found only if it is stored in lower case.
    // Mods must point at a list closed by a null Key.
    CStr lower(gameDir);
    lower.ToLower();
    for (const ModDef* mod = Mods; mod->Key; ++mod) {
        if (lower == mod->Key) return mod;
    }
    return nullptr;
}

namespace {

// Accepts a null list, and compares with case, unlike FindMod.
const AddOnDef* FindAddOn(const AddOnDef* addOns, std::string_view name) {
    if (!addOns) return nullptr;
    for (; addOns->Name; ++addOns) {
        if (name == addOns->Name) return addOns;
    }
    return nullptr;
}

}  // namespace

std::string CGameDef::GetAddOnLongName(std::string_view name) const {
    const AddOnDef* addOn = FindAddOn(AddOns, name);
    // An unknown add-on, or one without a long name, is shown under the name that was asked for.
    return std::string(addOn && addOn->LongName ? std::string_view(addOn->LongName) : name);
}

std::string CGameDef::GetAddOnURL(std::string_view name) const {
    const AddOnDef* addOn = FindAddOn(AddOns, name);
    return addOn && addOn->URL ? addOn->URL : "";
}

// --- the string pool ---

std::string& StringPool::New() {
    ++count_;
    return strings_.emplace_front();
}

const char* StringPool::Copy(std::string_view text) {
    std::string& copy = New();
    copy = text;
    // The pointer stays good as long as the pool keeps this string unchanged and in place. Short
    // texts are stored inside the string object itself, so moving the object would break it.
    return copy.c_str();
}

const char* StringPool::Copy(const CConfigValue& value) {
    // A missing entry becomes null, which MakeStringValue later turns back into undef.
    return value.IsString() ? Copy(value.StringView()) : nullptr;
}

// Fills out with copies and a closing null, and returns false when elements had to be left off.
// With room for 4 and 5 elements, 3 are copied, out[3] is null and the result is false.
bool StringPool::CopyArray(const CConfigValue& value, std::span<const char*> out) {
    if (out.empty()) return false;
    const std::span<const CConfigValue> elements = value.GetVector();
    const size_t n = std::min(elements.size(), out.size() - 1);
    // An element that is not a string is stored as null, and readers that stop at the first null
    // see the list end there.
    for (size_t i = 0; i < n; ++i) out[i] = Copy(elements[i]);
    out[n] = nullptr;
    return n == elements.size();
}
