// Replies of the Quake 3 family (Quake 3, MoHAA, Call of Duty and their
// kin): plain console text that does not name its command, so each form is
// recognised by its text alone.
#include <string>
#include <string_view>

#include "model/LogLine.h"
#include "model/ServerState.h"
#include "foundation/text/Str.h"
#include "rcon/replies/ListReply.h"
#include "rcon/RconQuery.h"
#include "rcon/replies/RconReply.h"
#include "rcon/RconTypes.h"
#include "rcon/replies/StatusReply.h"

namespace {

bool EndsWithNoCase(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && EqualsNoCase(text.substr(text.size() - end.size()), end);
}

// "fdir *.bsp": dashes, the files, "N files listed".
bool ReadBspListing(CServerState& state, const RconLines& lines, CServerLogLine& line) {
    if (lines.size() < 3 || lines[0] != "---------------" || !lines.back().ends_with(" files listed")) return false;
    for (size_t i = 1; i + 1 < lines.size(); ++i)
        if (!EndsWithNoCase(lines[i], ".bsp")) return false;
    CServerRconData& rcon = state.Rcon();
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::string_view text = lines[i];
        if (text.find("instances") != std::string_view::npos) continue;
        std::string_view name = text;
        const size_t slash = name.find_last_of("/\\");
        if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
        name.remove_suffix(name.size() < 4 ? name.size() : 4);
        rcon.AddMap(text, name);
    }
    rcon.mapsTime = state.Context().Now();
    line.kind = RLK_MAPS;
    return true;
}

// "dir maps/mp d3dbsp" of the Call of Duty engines.
bool ReadD3dbspListing(CServerState& state, const RconLines& lines, CServerLogLine& line) {
    if (lines.size() < 3 || lines[0] != "Directory of maps/mp d3dbsp" || lines[1] != "---------------") return false;
    for (size_t i = 2; i < lines.size(); ++i)
        if (!EndsWithNoCase(lines[i], ".d3dbsp")) return false;
    CServerRconData& rcon = state.Rcon();
    for (size_t i = 2; i < lines.size(); ++i)
        rcon.AddMap(lines[i], lines[i].substr(0, lines[i].size() - 7));
    rcon.mapsTime = state.Context().Now();
    line.kind = RLK_MAPS;
    return true;
}

void ReadBanAnswer(const RconLines& lines, CServerLogLine& line) {
    if (lines.size() != 1) return;
    if (lines[0] == "Removed.")
        line.kind = RLK_REMOVEIP;
    else if (lines[0].starts_with("Added ") && lines[0].ends_with("to the banlist"))
        line.kind = RLK_ADDIP;
}

// A variable's value: «"name" is:"value^7" default:"x^7"», the older engines'
// «"name" is: "value^7" default: "x^7"» over a domain line, or at its default
// «"name" is:"value^7", the default». The value loses its closing colour
// resets; the name and value go to the variable reader, and a join password
// only to a command that asked for it.
void ReadVariable(IRconQuery& query, const RconLines& lines, CServerLogLine& line) {
    bool spaced;
    if (lines.size() == 1)
        spaced = false;
    else if (lines.size() == 2 && lines[1] == "  Domain is any text")
        spaced = true;
    else
        return;
    std::string_view text = lines[0];
    if (text.size() < 2 || text.front() != '"') return;
    const std::string_view isMarker = spaced ? "\" is: \"" : "\" is:\"";
    const std::string_view defaultMarker = spaced ? "\" default: \"" : "\" default:\"";
    constexpr std::string_view kAtDefault = "\", the default";

    const size_t isAt = text.find(isMarker);
    if (isAt == std::string_view::npos || isAt == 0) return;
    size_t valueEnd;
    if (text.back() == '"') {
        valueEnd = text.find(defaultMarker);
        if (valueEnd == std::string_view::npos || valueEnd < isAt) return;
    } else if (!spaced && text.ends_with(kAtDefault) && text.size() - kAtDefault.size() >= isAt + isMarker.size()) {
        valueEnd = text.size() - kAtDefault.size();
    } else {
        return;
    }
    // The two markers can share the quote between them («"a" is:" default:"»).
    const size_t valueAt = isAt + isMarker.size();
    if (valueEnd < valueAt) return;
    const std::string_view name = text.substr(1, isAt - 1);
    std::string_view value = text.substr(valueAt, valueEnd - valueAt);
    while (value.ends_with("^7")) value.remove_suffix(2);

    if (ApplyRconVariable(query.BoundState(), name, value)) ApplyJoinPassword(query, name, value, line);
}

}  // namespace

void ProcessQ3Reply(IRconQuery& query, const RconLines& lines, CServerLogLine& line) {
    CServerState& state = query.BoundState();
    if (ReadBspListing(state, lines, line) || ReadD3dbspListing(state, lines, line)) return;
    if (ParseQ3Status(state, lines, line, query.ChangeMask())) return;
    ReadBanAnswer(lines, line);
    ReadVariable(query, lines, line);
}
