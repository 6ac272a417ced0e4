// The answers of id Tech 4 servers (Doom 3, Quake 4, Prey): the "getInfo"
// information answer with its rules, players and trailing numbers, the
// remote console's "print" answer, and their rule interpretation.
#include "query/IdTech4.h"

#include <algorithm>

#include "config/games/GameDef.h"
#include "foundation/data/ByteReader.h"
#include "foundation/text/Str.h"
#include "foundation/text/TextConvert.h"
#include "query/GameDetection.h"
#include "query/QuakeColors.h"
#include "query/ServerQuery.h"

using namespace std::string_view_literals;

namespace {

// The games carry several hundred of these; the rows a server's remote
// console is known to send, and a few neighbours, are shipped. Other ids
// are passed on as the server sent them.
constexpr D3Message kMessages[] = {
    {100625, "Your system specifications allow for %d player(s) total."},
    {100626, "Warning"},
    {101991, "Team"},
    {104845, "Server is full.\n"},
    {104846, "No rcon available.\n"},
    {104847, "Bad rcon password.\n"},
    {104848, "rcon command successful.\n"},
    {104849, "No map running.\n"},
    {108023, "Voting disabled on server"},
    {108024, "Press %s to enter follow mode"},
};

// The slot byte that ends the player list.
constexpr uint8_t kEndOfPlayers = 32;
// The smallest player record: slot, ping, rate and one byte of name.
constexpr size_t kMinPlayerRecord = 8;
// Challenge echo and the two version numbers.
constexpr size_t kHeadSize = 8;

// "#str_%6d" as sscanf reads it: blanks, a sign and up to six characters of
// number in all; false without a digit.
bool ScanMessageId(std::string_view text, int32_t& id) {
    constexpr std::string_view prefix = "#str_";
    if (!text.starts_with(prefix)) return false;
    size_t pos = prefix.size();
    while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) ++pos;
    const size_t end = std::min(text.size(), pos + 6);
    bool negative = false;
    if (pos < end && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
    const size_t digits = pos;
    int32_t value = 0;
    while (pos < end && text[pos] >= '0' && text[pos] <= '9') value = value * 10 + (text[pos++] - '0');
    if (pos == digits) return false;
    id = negative ? -value : value;
    return true;
}

// The English text for a message id the table knows, without its line
// feeds; any other text as it is.
std::string TranslateMessage(std::string text) {
    // The servers' password reply names its id in a short form.
    if (text == "#str_04847"sv) return "Bad rcon password.";
    int32_t id = 0;
    if (!ScanMessageId(text, id)) return text;
    const char* message = GetD3MessageText(id);
    if (!message) return text;
    text = message;
    while (text.ends_with('\n')) text.pop_back();
    return text;
}

std::string HexBytes(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += StrFormat("%02X", c);
    }
    return out;
}

}  // namespace

const std::span<const D3Message> g_D3Messages = kMessages;

const char* GetD3MessageText(int32_t id) {
    for (const D3Message& message : g_D3Messages)
        if (message.id == id) return message.text;
    return nullptr;
}

bool CServerQuery::Query_D3Print(std::string_view bytes) {
    // Without its type the answer says nothing we could show.
    if (bytes.size() < 4) return false;
    ByteReader in(bytes);
    const uint32_t type = in.U32LE();
    const std::string text(in.AtEnd() ? std::string_view() : in.NulText());
    std::string result;
    if (type == 0 && text == "#str_04847"sv)
        result = "Bad rcon password.";
    else if (type != 2)
        result = StrFormat("Invalid rcon packet (type %u)\n", type) + HexDump(bytes.substr(4));
    else
        result = TranslateMessage(text);
    OnPrintAnswer(std::move(result));
    return true;
}

bool CServerQuery::Query_D3(std::string_view bytes) {
    parseFamily = PF_D3;
    flags |= QF_RULES | QF_PLAYERS | QF_INFO | QF_GAME_PORT | QF_ANSWERED | QF_GAME | QF_LIMITS;
    gamePort = 0;
    ByteReader head(bytes);
    (void)head.Skip(4);  // our challenge echoed
    const uint16_t minor = head.U16LE();
    const uint16_t major = head.U16LE();
    info.protocol = minor;
    rules.Add("query_protocol", std::to_string(major));

    ByteReader in(bytes.size() > kHeadSize ? bytes.substr(kHeadSize) : std::string_view());
    if (bytes.size() >= 13) {
        do {
            std::string key(in.NulText());
            std::string value(in.NulText());
            if (key.empty() && value.empty()) break;
            rules.Add(std::move(key), std::move(value));
        } while (in.Remaining() >= 5);
    }

    uint16_t count = 0;
    uint8_t slot = 0;
    while (in.PeekU8(slot)) {
        if (slot == kEndOfPlayers) {
            (void)in.Skip(1);
            break;
        }
        if (in.Remaining() < kMinPlayerRecord) break;
        CPlayerInfo player;
        player.number = static_cast<uint8_t>(++count);
        player.slot = in.U8();
        player.ping = in.I16LE();
        player.rate = in.U32LE();
        player.name = in.NulText();
        if (major == 2) {
            // The clan in blue before the name in the default colour.
            const std::string_view clan = in.AtEnd() ? std::string_view() : in.NulText();
            player.name = "^4" + std::string(clan) + "^8 " + player.name;
        }
        ParseQuakeColors(player.name, &player.nameColors);
        players.push_back(std::move(player));
    }
    info.players = static_cast<uint16_t>(std::min<size_t>(players.size(), UINT16_MAX));

    if (int32_t unknown = 0; in.ReadI32LE(unknown)) {
        rules.Add("Unknown1", std::to_string(unknown));
        if (uint32_t port = 0; in.ReadU32LE(port)) rules.Add("Port", std::to_string(port));
    }
    info.description = rules.GetStringOr("fs_game", "");
    info.gameDir = info.description;
    if (!in.AtEnd()) rules.Add("UnknownSuffix", HexBytes(in.Rest()));

    const std::string version = rules.GetStringOr("si_version", "");
    if (version.find("linux") != std::string::npos)
        info.os = 2;
    else if (version.find("win") != std::string::npos)
        info.os = 1;
    if (bool dedicated = false; rules.GetBool("net_serverDedicated", dedicated)) info.serverType = dedicated ? 2 : 1;

    if (!ApplyVersionMap(GetQueryConfig("D3").GetEntry("Version"), version) &&
        !(version.empty() && ApplyDetectedGame())) {
        game = g_FamilyDefaultGames[PF_D3];
        info.version.clear();
    }
    if (game > 0 && game < g_nGameDefs) {
        const char* noMod = g_GameDefs[game].NoModGameDir;
        if (noMod && EqualsNoCase(info.gameDir, noMod)) info.gameDir.clear();
    }
    if (info.gameDir.empty()) info.description.clear();

    info.maxPlayers = static_cast<uint16_t>(rules.GetIntOr("si_maxPlayers", 0));
    info.map = rules.GetStringOr("si_map", "");
    bool password = false;
    rules.GetBool("si_usepass", password);
    info.password = password;
    info.name = rules.GetStringOr("si_name", "");
    ParseQuakeColors(info.name, &info.nameColors);
    return true;
}

void CServerQuery::Apply_Parse_D3() {
    if (!(flags & QF_INFO)) return;
    const uint8_t friendlyFire = static_cast<uint8_t>(rules.GetIntOr("si_teamDamage", -1));
    info.friendlyFire = friendlyFire == 1 ? 100 : friendlyFire;
    info.gameType = rules.GetStringOr("si_gametype", "");
    limits.fragLimit = rules.GetIntOr("si_fragLimit", 0);
    limits.timeLimit = rules.GetIntOr("si_timeLimit", 0);
    limits.scoreLimit = rules.GetIntOr("si_captureLimit", 0);
    DetectAddOns();
}
