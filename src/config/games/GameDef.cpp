#include "config/games/GameDef.h"

#include <cstring>
#include <forward_list>
#include <iterator>

#include "foundation/files/Files.h"
#include "foundation/text/Str.h"

namespace {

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
constexpr const char* kRconDataOptionKeys[] = {"bRconQueue", "bSecondPortRcon", "bBanIP",    "bBanID",
                                               "bBanTime",   "bBanSave",        "bUsername", "bExtraPort"};
constexpr const char* kGameDefFlagKeys[] = {"Connect", "Vantor", "SimpleExec", "NotDetectable", "Protocol"};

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

const char* EnumName(std::span<const char* const> names, int32_t value) {
    return value >= 0 && size_t(value) < names.size() ? names[size_t(value)] : nullptr;
}

// --- RCON commands ---

#define RCON_ROW(id, name, sub, count, args) {RconCommandId::id, name, sub, count, args}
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

std::span<const RconCommandInfo> RconCommandRows() { return {g_RconCommands, std::size(g_RconCommands) - 1}; }

std::string RconCommandInfo::GetFullName() const {
    std::string name = Name ? Name : "";
    if (SubName) name.append(":").append(SubName);
    return name;
}

// --- LAN probes ---

using namespace std::string_view_literals;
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

std::string_view GetLanQueryPacket(LanQueryFamily family) {
    const auto index = size_t(family);
    return index < std::size(g_LanQueryPackets) ? g_LanQueryPackets[index] : std::string_view();
}

// --- the table ---

#define OFFICIAL(id, report) {.Id = id, .reportToMaster = report}
CGameDef g_GameDefs[kMaxGameDefs] = {
    OFFICIAL("?", 0),        OFFICIAL("HL", 1),      OFFICIAL("Q1", 1),       OFFICIAL("Q2", 1),
    OFFICIAL("Q3Comp", 0),   OFFICIAL("UT", 1),      OFFICIAL("Q3", 0),       OFFICIAL("EF", 0),
    OFFICIAL("RtCW", 0),     OFFICIAL("GS Prot", 0), OFFICIAL("CCR", 1),      OFFICIAL("MoHAA", 0),
    OFFICIAL("JK2", 0),      OFFICIAL("SoF2", 0),    OFFICIAL("UT2003", 1),   OFFICIAL("AAO", 1),
    OFFICIAL("BF1942", 1),   OFFICIAL("AvP2", 1),    OFFICIAL("Rune", 1),     OFFICIAL("IGI2", 1),
    OFFICIAL("NWN", 1),      OFFICIAL("MoHAAS", 0),  OFFICIAL("OPF", 1),      OFFICIAL("OPFR", 1),
    OFFICIAL("DVS", 1),      OFFICIAL("ET", 0),      OFFICIAL("EF2", 0),      OFFICIAL("JK3", 0),
    OFFICIAL("MoHAAB", 0),   OFFICIAL("Tribes2", 1), OFFICIAL("HALO", 1),     OFFICIAL("CoD", 0),
    OFFICIAL("Sav", 1),      OFFICIAL("UT2004", 1),  OFFICIAL("HLWON", 1),    OFFICIAL("BFV", 1),
    OFFICIAL("GS2 Prot", 0), OFFICIAL("PK", 1),      OFFICIAL("D3", 1),       OFFICIAL("OGP Prot", 0),
    OFFICIAL("HL2", 0),      OFFICIAL("TribesV", 1), OFFICIAL("CoDUO", 0),    OFFICIAL("SWBF", 0),
    OFFICIAL("SWAT4", 1),    OFFICIAL("BF2", 1),     OFFICIAL("D3 Prot", 0),  OFFICIAL("Q4", 1),
    OFFICIAL("CoD2", 0),     OFFICIAL("ROO", 1),     OFFICIAL("FEAR", 1),     OFFICIAL("WSW", 1),
    OFFICIAL("Ventrilo", 1), OFFICIAL("PREY", 1),    OFFICIAL("BF2142", 1),   OFFICIAL("DarkMessiah", 0),
};
#undef OFFICIAL
static_assert(GameKind::DarkMessiah == kOfficialGameDefs - 1);

int32_t g_nGameDefs = kOfficialGameDefs;

std::vector<RconDataDef> g_RconDataDefs;
std::vector<AddOnGroup> g_AddOnGroups;
std::vector<ParamListGroup> g_ParamListGroups;
CConfigValue g_QueryConfig;

int FindGameDef(std::string_view text) {
    for (int kind = 0; kind < g_nGameDefs; ++kind) {
        const CGameDef& def = g_GameDefs[kind];
        if ((def.Id && text == def.Id) || (def.Name && text == def.Name)) return kind;
    }
    return 0;
}

CConfigValue GetQueryConfig(std::string_view section) { return g_QueryConfig.GetEntry(section); }

int CGameDef::FindRconCommand(RconCommandId id) const {
    if (!RconData) return -1;
    for (int i = 0; RconData->Commands[i].Id != RconCommandId::None; ++i) {
        if (RconData->Commands[i].Id == id) return i;
    }
    return -1;
}

const char* CGameDef::GetRconCommandText(RconCommandId id) const {
    const int position = FindRconCommand(id);
    return position < 0 ? nullptr : RconData->Commands[position].Text;
}

namespace {

// Whether text ends with tail, ignoring case and whether folders are
// separated by '\' or '/'.
bool EndsWithPathNoCase(std::string_view text, std::string_view tail) {
    if (tail.size() > text.size()) return false;
    return EqualsNoCase(ToNativePath(text.substr(text.size() - tail.size())), ToNativePath(tail));
}

}  // namespace

void CGameDef::ExePathToGameDir(std::string& path, std::string_view exeFileName) const {
    if (EndsWithPathNoCase(path, exeFileName)) path.resize(path.size() - exeFileName.size());
    if (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    if (FileNameSubDir) {
        const std::string_view subDir = FileNameSubDir;
        if (EndsWithPathNoCase(path, subDir)) path.resize(path.size() - subDir.size());
    }
}

const ModDef* CGameDef::FindMod(std::string_view gameDir) const {
    CStr lower(gameDir);
    lower.ToLower();
    for (const ModDef* mod = Mods; mod->Key; ++mod) {
        if (lower == mod->Key) return mod;
    }
    return nullptr;
}

namespace {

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
    return std::string(addOn && addOn->LongName ? std::string_view(addOn->LongName) : name);
}

std::string CGameDef::GetAddOnURL(std::string_view name) const {
    const AddOnDef* addOn = FindAddOn(AddOns, name);
    return addOn && addOn->URL ? addOn->URL : "";
}

// --- the string pool ---

namespace {

// Nodes of a forward list never move, nor do the characters of the strings
// in them.
std::forward_list<std::string>& Pool() {
    static std::forward_list<std::string> pool;
    return pool;
}
size_t g_poolCount = 0;

}  // namespace

std::string& NewPoolString() {
    ++g_poolCount;
    return Pool().emplace_front();
}

const char* PoolString(const CConfigValue& value) {
    if (!value.IsString()) return nullptr;
    std::string& text = NewPoolString();
    text = value.StringView();
    return text.c_str();
}

bool PoolStringArray(const CConfigValue& value, std::span<const char*> out) {
    if (out.empty()) return false;
    const std::span<const CConfigValue> elements = value.GetVector();
    const size_t n = std::min(elements.size(), out.size() - 1);
    for (size_t i = 0; i < n; ++i) out[i] = PoolString(elements[i]);
    out[n] = nullptr;
    return n == elements.size();
}

size_t PoolStringCount() { return g_poolCount; }
