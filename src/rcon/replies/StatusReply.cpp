#include "rcon/replies/StatusReply.h"

#include "model/LogLine.h"
#include "model/ServerChange.h"
#include "model/ServerState.h"
#include "foundation/text/Str.h"
#include "query/GameDetection.h"
#include "query/QuakeColors.h"
#include "rcon/RconTypes.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// atoi over a view: optional sign, then digits; whatever follows is ignored.
long ReadInt(std::string_view text) {
    return std::strtol(std::string(text).c_str(), nullptr, 10);
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The name column: blanks, then every double quote at both ends removed.
std::string_view StripName(std::string_view name) {
    while (!name.empty() && IsSpace(name.front())) name.remove_prefix(1);
    while (!name.empty() && IsSpace(name.back())) name.remove_suffix(1);
    while (!name.empty() && name.front() == '"') name.remove_prefix(1);
    while (!name.empty() && name.back() == '"') name.remove_suffix(1);
    return name;
}

// Splits text into at most maxWords words counted from its end, so that the
// first word (the rest of the line, untouched) may hold blanks and quotes.
// The result runs from the last word of the line to the first.
CStrVector SplitFromEnd(std::string_view text, int maxWords) {
    std::string reversed(text.rbegin(), text.rend());
    CStrVector words;
    words.ParseCommandLine(reversed, false, maxWords);
    for (auto& w : words) std::reverse(w.begin(), w.end());
    return words;
}

constexpr std::string_view kHLHeaderSteam = "#      name userid uniqueid frag time ping loss adr";
constexpr std::string_view kHLHeaderWon = "#      name id wonid frag time ping loss adr";
constexpr std::string_view kHLVersion = "version :  ";
constexpr std::string_view kSourceHeader = "# userid name uniqueid connected ping loss state adr";

struct Q3StatusForm {
    std::string_view header;
    std::string_view dashes;
    int headWords;  // number, score, ping (and guid), then the rest
    int tailWords;  // the rest split from its end: rate (qport) address (lastmsg) name
    bool newer;     // no lastmsg or qport, and a colour reset opens the address
};
constexpr Q3StatusForm kQ3Forms[] = {
    {"num score ping name            lastmsg address               qport rate",
     "--- ----- ---- --------------- ------- --------------------- ----- -----", 4, 5, false},
    {"num score ping guid   name            lastmsg address               qport rate",
     "--- ----- ---- ------ --------------- ------- --------------------- ----- -----", 5, 5, false},
    {"cl score ping name            address                                 rate ",
     "-- ----- ---- --------------- --------------------------------------- -----", 4, 3, true},
};

// A port printed as a negative 16-bit number ("1.2.3.4:-12345") back to
// the unsigned port.
std::string RepairNegativePort(std::string address) {
    const size_t at = address.find(":-");
    if (at == std::string::npos) return address;
    const int port = CStr(std::string_view(address).substr(at + 1)).ToInt();
    return address.substr(0, at) + ":" + std::to_string(uint16_t(port));
}

}  // namespace

bool ParseHLStatus(CServerState& state, const RconLines& lines, CServerLogLine& line,
                   uint32_t& changeMask) {
    if (lines.size() <= 6 || (lines[6] != kHLHeaderSteam && lines[6] != kHLHeaderWon)) return false;
    if (StartsWith(lines[1], kHLVersion)) {
        const size_t slash = lines[1].find('/', kHLVersion.size());
        if (slash != std::string_view::npos) state.Rcon().rconVersion = "v" + std::string(lines[1].substr(slash + 1));
    }
    CPlayerList players = state.players.ToList();  // packed again below
    bool changed = false;
    for (size_t i = 7; i < lines.size(); ++i) {
        const std::string_view text = lines[i];
        if (text.size() < 5 || text[0] != '#' || !(text[1] == ' ' || IsDigit(text[1])) || !IsDigit(text[2])) break;
        CStrVector head;
        head.ParseCommandLine(text.substr(text[1] == ' ' ? 2 : 1), false, 2);
        if (head.size() != 2) break;
        const int number = int(ReadInt(head[0]));
        CStrVector words = SplitFromEnd(head[1], 8);
        if (words.size() == 7 && StartsWith(words[3], "hltv:")) {
            // address, time, delay, "hltv:spectators/slots", unique id, user id, name
            const int p = players.FindByName(StripName(words[6]), false);
            if (p < 0) continue;
            CPlayerInfo& player = players[size_t(p)];
            player.time = int32_t(ParseDurationText(words[1]));
            player.number = uint8_t(number);
            player.address = words[0];
            player.relay = 1;
            player.userId = uint32_t(ReadInt(words[5]));
            player.globalId = CGlobalPlayerID::Parse(words[4]);
            const std::string_view counts = std::string_view(words[3]).substr(5);
            const size_t slash = counts.find('/');
            if (slash != std::string_view::npos) {
                player.relayNumbers[0] = int16_t(ReadInt(counts.substr(0, slash)));
                player.relayNumbers[1] = int16_t(ReadInt(counts.substr(slash + 1)));
            }
            if (StartsWith(words[2], "delay:")) player.relayNumbers[2] = int16_t(ReadInt(words[2].substr(6)));
            changed = true;
            continue;
        }
        if (words.size() == 7) {
            if (words[4] != "0") break;
            words.insert(words.begin(), std::string());  // a bot: no address
        }
        if (words.size() != 8) break;
        // address, loss, ping, time, frag, unique id, user id, name
        const int p = players.FindByName(StripName(words[7]), false);
        if (p < 0) continue;
        CPlayerInfo& player = players[size_t(p)];
        player.score = int32_t(ReadInt(words[4]));
        player.time = int32_t(ParseDurationText(words[3]));
        player.number = uint8_t(number);
        player.userId = uint32_t(ReadInt(words[6]));
        player.globalId = CGlobalPlayerID::Parse(words[5]);
        player.ping = int16_t(ReadInt(words[2]));
        player.loss = int16_t(ReadInt(words[1]));
        player.address = words[0];
        changed = true;
    }
    if (changed) state.players.Assign(players);
    line.kind = RLK_STATUS;
    if (changed) changeMask |= kServerChangePlayers;
    return true;
}

bool ParseSourceStatus(CServerState& state, const RconLines& lines, CServerLogLine& line,
                       uint32_t& changeMask) {
    if (lines.size() < 7 || !lines[5].empty() || lines[6] != kSourceHeader) return false;
    static constexpr std::string_view kKeys[5] = {"hostname", "version", "udp/ip", "map", "players"};
    for (size_t i = 0; i < 5; ++i) {
        std::string_view text = lines[i];
        const size_t colon = text.find(':');
        if (colon == std::string_view::npos) return false;
        std::string_view key = text.substr(0, colon);
        while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
        if (key != kKeys[i]) return false;
    }
    line.kind = RLK_STATUS;
    CPlayerList players = state.players.ToList();  // packed again below
    bool changed = false;
    for (size_t i = 7; i < lines.size(); ++i) {
        const std::string_view text = lines[i];
        if (text.size() < 5 || text[0] != '#') break;
        CStrVector words;
        words.ParseCommandLine(text.substr(1), false);
        if (words.size() < 2) continue;
        const int p = players.FindByName(words[1], false);
        if (p < 0) continue;
        CPlayerInfo& player = players[size_t(p)];
        if (words.size() == 8) {
            player.userId = uint32_t(ReadInt(words[0]));
            player.globalId = CGlobalPlayerID::Parse(words[2]);
            player.time = int32_t(ParseDurationText(words[3]));
            player.ping = int16_t(ReadInt(words[4]));
            player.loss = int16_t(ReadInt(words[5]));
            player.address = words[7];
            changed = true;
        } else if (words.size() == 4 && words[2] == "BOT") {
            // Bots are not worth a redraw of the player view.
            player.ping = 0;
            player.loss = 0;
            player.address = "none";
        }
    }
    state.players.Assign(players);
    if (changed) changeMask |= kServerChangePlayers;
    return true;
}

bool ParseQ3Status(CServerState& state, const RconLines& lines, CServerLogLine& line,
                   uint32_t& changeMask) {
    // The map, the header and its rule: a server without players sends no more.
    if (lines.size() < 3 || !StartsWith(lines[0], "map: ")) return false;
    const Q3StatusForm* form = nullptr;
    for (const Q3StatusForm& f : kQ3Forms)
        if (lines[1] == f.header && lines[2] == f.dashes) form = &f;
    if (!form) return false;
    line.kind = RLK_STATUS;
    CPlayerList players = state.players.ToList();  // packed again below
    for (size_t i = 3; i < lines.size(); ++i) {
        CStrVector head;
        head.ParseCommandLine(lines[i], false, form->headWords);
        if (head.size() != size_t(form->headWords)) continue;
        const CStrVector tail = SplitFromEnd(head.back(), form->tailWords);
        if (tail.size() != size_t(form->tailWords)) continue;
        // Blanks at the ends only; quotes are part of a Quake name.
        std::string name = tail.back();
        while (!name.empty() && IsSpace(name.front())) name.erase(0, 1);
        while (!name.empty() && IsSpace(name.back())) name.pop_back();
        ParseQuakeColors(name, nullptr);
        const int p = players.FindByName(name, true);
        if (p < 0) continue;
        CPlayerInfo& player = players[size_t(p)];
        player.number = uint8_t(CStr(head[0]).ToInt());
        player.slot = player.number;
        std::string address = tail[form->newer ? 1 : 2];
        if (form->newer) ParseQuakeColors(address, nullptr);
        player.address = RepairNegativePort(std::move(address));
        // The server lists its bots with the address "bot".
        if (player.address.view() == "bot") player.bot = 1;
        player.rate = uint32_t(CStr(tail[0]).ToInt());
        if (!form->newer) player.qport = uint32_t(CStr(tail[1]).ToInt());
        changeMask |= kServerChangePlayers;
    }
    state.players.Assign(players);
    return true;
}
