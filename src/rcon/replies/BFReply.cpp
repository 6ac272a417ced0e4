// Replies of the Battlefield consoles. They do not name the command they
// answer, so the newest command in the line cache decides how a reply is read;
// a reply that comes after a newer command is read as that command's.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "model/LogLine.h"
#include "model/ServerChange.h"
#include "model/ServerState.h"
#include "foundation/text/Str.h"
#include "rcon/RconQuery.h"
#include "rcon/replies/RconReply.h"
#include "rcon/RconTypes.h"

namespace {

// The newest command, lower case, without the "exec " that a Battlefield 2
// console needs in front of every command but its own few.
std::string NewestCommand(const CServerRconData& rcon) {
    constexpr std::string_view kExec = "exec ";
    for (size_t i = rcon.GetCount(); i-- > 0;) {
        const CServerLogLine& l = rcon.ElementAt(i);
        if (!l.IsCommand()) continue;
        std::string command = CStr(l.text).ToLower();
        if (command.starts_with(kExec)) command.erase(0, kExec.size());
        return command;
    }
    return {};
}

// «Map: 'strike_at_karkand' Mod:bf2 GPM:gpm_cq» as "strike_at_karkand bf2 gpm_cq".
void ReadMaps(CServerState& state, const RconLines& lines, CServerLogLine& line) {
    CServerRconData& rcon = state.Rcon();
    for (const std::string_view text : lines) {
        std::string quoted(text);
        std::replace(quoted.begin(), quoted.end(), '\'', '"');
        CStrVector words;
        words.ParseCommandLine(quoted, false);
        if (words.size() != 4 || words[0] != "Map:" || !words[2].starts_with("Mod:") || !words[3].starts_with("GPM:"))
            continue;
        const std::string map = words[1] + " " + words[2].substr(4) + " " + words[3].substr(4);
        rcon.AddMap(map, map);
    }
    rcon.mapsTime = state.Context().Now();
    line.kind = RLK_MAPS;
}

// «IP: 1.2.3.4 perm» or «Key: <32 hex digits> perm»; the list is emptied first.
void ReadBans(CServerState& state, const RconLines& lines, CServerLogLine& line, bool keys) {
    CServerRconData& rcon = state.Rcon();
    std::vector<RconBanRecord>& list = keys ? rcon.idBans : rcon.ipBans;
    list.clear();
    for (const std::string_view text : lines) {
        CStrVector words;
        words.ParseCommandLine(text, false, 3);
        if (words.size() != 3 || words[0] != (keys ? "Key:" : "IP:")) continue;
        // An address is read numerically only; what is none keeps its text.
        list.push_back({keys ? CGlobalPlayerID::FromBF1942(words[1]) : CGlobalPlayerID::FromIP(words[1]), words[2],
                        words[1]});
    }
    rcon.SortBanLists();
    (keys ? rcon.idBansTime : rcon.ipBansTime) = state.Context().Now();
    line.kind = keys ? RLK_LISTID : RLK_LISTIP;
}

// "Id:%d - " as sscanf reads it: the literal, blanks, a signed number.
bool ReadPlayerId(std::string_view text, int& number) {
    if (!text.starts_with("Id:")) return false;
    size_t at = 3;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    size_t digits = at + (at < text.size() && (text[at] == '-' || text[at] == '+'));
    if (digits >= text.size() || text[digits] < '0' || text[digits] > '9') return false;
    number = CStr(text.substr(at)).ToInt();
    return true;
}

// «Id: 3 - Al Bo is remote ip: 10.0.0.1:1234 hash: <32 hex digits>».
void ReadPlayers(IRconQuery& query, const RconLines& lines) {
    constexpr std::string_view kRemote = " is remote ip: ";
    constexpr std::string_view kHash = " hash:";
    CPlayerList players = query.BoundState().players.ToList();  // packed again below
    for (const std::string_view text : lines) {
        int number = 0;
        const size_t dash = text.find('-');
        const size_t remote = text.find(kRemote);
        if (!ReadPlayerId(text, number) || dash == std::string_view::npos || text.size() < 15 ||
            remote == std::string_view::npos || dash + 2 > remote)
            continue;
        const int p = players.FindByName(text.substr(dash + 2, remote - dash - 2));
        if (p < 0) continue;
        CPlayerInfo& player = players[size_t(p)];
        player.number = uint8_t(number);
        // Kicks go by slot, which these consoles number as they list.
        player.slot = player.number;
        const size_t addressAt = remote + kRemote.size();
        const size_t hash = text.find(kHash, addressAt);
        player.address = text.substr(addressAt, hash == std::string_view::npos ? std::string_view::npos : hash - addressAt);
        if (hash != std::string_view::npos) player.globalId = CGlobalPlayerID::FromBF1942(text.substr(hash + kHash.size()));
        query.ChangeMask() |= kServerChangePlayers;
    }
    query.BoundState().players.Assign(players);
}

}  // namespace

void ProcessBFReply(IRconQuery& query, const RconLines& lines, CServerLogLine& line) {
    CServerState& state = query.BoundState();
    const std::string command = NewestCommand(state.Rcon());
    if (command == "game.listmaps")
        ReadMaps(state, lines, line);
    else if (command == "admin.listbannedaddresses")
        ReadBans(state, lines, line, false);
    else if (command == "admin.listbannedkeys")
        ReadBans(state, lines, line, true);
    else if (command == "game.listplayers")
        ReadPlayers(query, lines);
}
