/*
 * Turns list-shaped console replies into the map and ban lists of a server's RCON data. Each reply
 * reader first looks for the marks of its form, such as a title or line endings, and returns with
 * nothing changed when they are absent, so a caller can offer it replies of other kinds. On a
 * match it fills the list, stamps the list's time from the state's clock and sets the kind of the
 * reply line. Maps are only added to what is there, while a ban list is emptied before it is
 * filled.
 */
#include "rcon/replies/ListReply.h"

#include "model/LogLine.h"
#include "model/ServerState.h"
#include "foundation/text/Str.h"
#include "rcon/RconTypes.h"

namespace {

// substr clamps the count, so a text shorter than the prefix compares unequal instead of failing.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}
bool EndsWithBsp(std::string_view text) {
    return text.size() >= 4 && CompareNoCase(text.substr(text.size() - 4), ".bsp") == 0;
}

// Works in two passes: one foreign line in the first pass means the reply is no listing, so no map
// is added until every line has passed.
void ParseMapList(CServerState& state, const RconLines& lines, CServerLogLine& line, bool source) {
    if (lines.size() < 6) return;
    for (const std::string_view text : lines)
        if (!text.empty() && text != "-------------" && !EndsWithBsp(text) && !StartsWith(text, "Dir: ")) return;
    CServerRconData& rcon = state.Rcon();
    for (const std::string_view text : lines) {
        if (!EndsWithBsp(text)) continue;
        std::string_view name = text.substr(0, text.size() - 4);
        // The prefixes are cut in the order they stand. With source set, "PENDING:   (fs)
        // cs_office.bsp" has lost its ending above, loses 11 characters here and 5 below, and ends
        // as "cs_office".
        if (source && StartsWith(name, "PENDING:   ")) name.remove_prefix(11);
        if (StartsWith(name, "(fs) ")) name.remove_prefix(5);
        if (StartsWith(name, "(pak) ")) name.remove_prefix(6);
        const size_t slash = name.rfind('/');
        if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
        rcon.AddMap(text, name);
    }
    rcon.mapsTime = state.Context().Now();
    line.kind = RLK_MAPS;
}

// An IP-list entry: four right-aligned three-character numbers, then " : ".
bool IsIpEntry(std::string_view text) {
    // The length test must come first, since the last index read is 17. In "192.168.  0.  1 : "
    // the dots stand at 3, 7 and 11 and the separator at 15 to 17.
    return text.size() >= 18 && text[3] == '.' && text[7] == '.' && text[11] == '.' && text[15] == ' ' &&
           text[16] == ':' && text[17] == ' ';
}

}  // namespace

std::string StringRight(std::string_view text, size_t n) {
    return std::string(text.substr(text.size() > n ? text.size() - n : 0));
}

void ParseHLMapList(CServerState& state, const RconLines& lines, CServerLogLine& line) {
    ParseMapList(state, lines, line, false);
}

void ParseSourceMapList(CServerState& state, const RconLines& lines, CServerLogLine& line) {
    ParseMapList(state, lines, line, true);
}

void ProcessD3Reply(CServerState& state, const RconLines& lines, CServerLogLine& line) {
    if (lines.size() < 3 || lines[0] != "Listing of maps/mp/*.map" || lines[1] != "---------------" ||
        !EndsWith(lines.back(), " files"))
        return;
    CServerRconData& rcon = state.Rcon();
    for (size_t i = 2; i + 1 < lines.size(); ++i) {
        std::string rest;
        int removed = 0;
        std::string_view text = lines[i];
        // Cuts out ".map" wherever it stands and counts the cuts: "d3dm1.map" gives "d3dm1" with
        // one cut and is added as "mp/d3dm1". A line with no cut or with several is passed over.
        for (size_t at; (at = text.find(".map")) != std::string_view::npos;) {
            rest += text.substr(0, at);
            text.remove_prefix(at + 4);
            ++removed;
        }
        if (removed != 1) continue;
        rest += text;
        const std::string name = "mp/" + rest;
        rcon.AddMap(name, name);
    }
    rcon.mapsTime = state.Context().Now();
    line.kind = RLK_MAPS;
}

void ParseHLBanLists(CServerState& state, const RconLines& lines, CServerLogLine& line) {
    int list = 0;  // RLK_LISTIP or RLK_LISTID
    for (const std::string_view text : lines) {
        if (text == "User filter list:" || StartsWith(text, "UserID filter list:")) {
            list = RLK_LISTID;
            break;
        }
        if (text == "Filter list:" || StartsWith(text, "IP filter list:")) {
            list = RLK_LISTIP;
            break;
        }
    }
    if (list == 0) return;
    CServerRconData& rcon = state.Rcon();
    if (list == RLK_LISTIP) {
        rcon.ipBans.clear();
        for (size_t i = 1; i < lines.size(); ++i) {
            if (!IsIpEntry(lines[i])) continue;
            std::string address(lines[i].substr(0, 15));
            std::erase(address, ' ');
            rcon.ipBans.push_back({CGlobalPlayerID::FromIP(address), std::string(lines[i].substr(18)), address});
        }
    } else {
        rcon.idBans.clear();
        for (size_t i = 1; i < lines.size(); ++i) {
            const std::string_view text = lines[i];
            // The ID itself may hold ':' (STEAM_0:1:2), so the last one separates.
            const size_t colon = text.rfind(':');
            // The position tests guard the reads on both sides of the colon. The first line
            // without a blank on each side of its last colon ends the list, whereas the address
            // loop above just skips foreign lines.
            if (colon == std::string_view::npos || colon == 0 || colon + 1 >= text.size() || text[colon - 1] != ' ' ||
                text[colon + 1] != ' ')
                break;
            CStrVector words;
            words.ParseCommandLine(text.substr(0, colon - 1), true);
            // A row may have a word before the ID: "1 STEAM_0:1:2" drops the "1" and keeps the ID.
            if (words.size() == 2) words.erase(words.begin());
            if (words.size() != 1) break;
            rcon.idBans.push_back({CGlobalPlayerID::Parse(words[0]), std::string(text.substr(colon + 2)), words[0]});
        }
    }
    rcon.SortBanLists();
    (list == RLK_LISTIP ? rcon.ipBansTime : rcon.idBansTime) = state.Context().Now();
    line.kind = list;
}

// Every word of a "g_banIPs" value becomes an address ban without a duration text. The ID list is
// emptied too, but only the address list gets a new time. Names are compared with case.
bool ApplyRconVariable(CServerState& state, std::string_view name, std::string_view value) {
    if (name == "g_banIPs") {
        CServerRconData& rcon = state.Rcon();
        CStrVector words;
        words.ParseCommandLine(value, true);
        rcon.ipBans.clear();
        rcon.idBans.clear();
        for (const std::string& word : words) rcon.ipBans.push_back({CGlobalPlayerID::FromIP(word), std::string(), word});
        rcon.SortBanLists();
        rcon.ipBansTime = state.Context().Now();
        return false;
    }
    return name == "sv_privatePassword" || name == "g_password";
}
