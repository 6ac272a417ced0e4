// The Savage answer: every server variable as a name and value pair, the
// player list one multi-line value among them. The parser only collects the
// pairs; the interpretation turns them into players, information and limits.
#include "query/Savage.h"

#include <algorithm>
#include <cstdio>

#include "foundation/data/ByteReader.h"
#include "foundation/text/Str.h"
#include "query/GameDetection.h"
#include "query/QuakeColors.h"
#include "query/ServerQuery.h"

using namespace std::string_view_literals;

namespace {

constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Returns the length of the code and its colour, or an empty CaretCode when the caret starts no
// code. The text must hold at least two characters, because text[1] is read before the length is
// checked.
CaretCode ReadSavageCode(std::string_view text) {
    switch (text[1]) {
        case 'b': return {2, Rgb(0, 0, 255)};
        case 'c': return {2, Rgb(0, 255, 255)};
        case 'g': return {2, Rgb(0, 255, 0)};
        case 'k': return {2, Rgb(0, 0, 0)};
        case 'm': return {2, Rgb(255, 0, 255)};
        case 'r': return {2, Rgb(255, 0, 0)};
        case 'w': return {2, Rgb(255, 255, 255)};
        case 'y': return {2, Rgb(255, 255, 0)};
        default: break;
    }
    if (text.size() < 4 || !IsDigit(text[1]) || !IsDigit(text[2]) || !IsDigit(text[3])) return {};
    // Scales a digit from 0..9 to 0..255 in whole numbers: code ^950 gives 9 * 255 / 9 = 255, 5 *
    // 255 / 9 = 141 and 0.
    const auto ninths = [&](size_t i) { return uint32_t(text[i] - '0') * 255 / 9; };
    return {4, Rgb(ninths(1), ninths(2), ninths(3))};
}

// The team of a header line "Team %d (%32s" as sscanf reads it, whose word
// ends in "):"; false for any other line.
bool ReadTeamHeader(std::string_view line, std::string& team) {
    if (!line.starts_with("Team"sv)) return false;
    size_t pos = 4;
    const auto skipBlanks = [&] {
        while (pos < line.size() && IsSpace(line[pos])) ++pos;
    };
    skipBlanks();
    if (pos < line.size() && (line[pos] == '-' || line[pos] == '+')) ++pos;
    const size_t digits = pos;
    while (pos < line.size() && IsDigit(line[pos])) ++pos;
    if (pos == digits) return false;
    skipBlanks();
    if (pos >= line.size() || line[pos] != '(') return false;
    ++pos;
    skipBlanks();
    // The word stops at a blank or after 32 characters, ending included, so a team name has at
    // most 30; "Team 1 (Red):" gives Red.
    size_t end = pos;
    while (end < line.size() && end - pos < 32 && !IsSpace(line[end])) ++end;
    const std::string_view word = line.substr(pos, end - pos);
    if (word.size() < 2 || !word.ends_with("):"sv)) return false;
    team = word.substr(0, word.size() - 2);
    return true;
}

uint16_t ClampU16(int32_t v) { return static_cast<uint16_t>(std::clamp<int32_t>(v, 0, 0xFFFF)); }

}  // namespace

void ParseSavageColors(std::string& text, ColorRuns* runs) { RemoveCaretCodes(text, runs, ReadSavageCode); }

bool CServerQuery::Query_Savage(std::string_view bytes) {
    ByteReader in(bytes);
    uint8_t kind = 0;
    std::string_view first, second;
    // Nothing in the query changes until the whole layout has matched: the 0xCF byte, five skipped
    // bytes and two zero-terminated strings with nothing after them.
    if (!in.ReadU8(kind) || kind != 0xCF || !in.Skip(5) || !in.ReadCString(first) || !in.ReadCString(second) ||
        !in.AtEnd())
        return false;
    // The strings are joined before the split, so a pair cut off between them comes out whole.
    std::string text(first);
    text.append(second);
    CStrVector pieces;
    pieces.Split(text, "\xff");
    for (const std::string& piece : pieces) {
        // Only the first fe separates: later ones stay in the value, and a piece without one is
        // dropped.
        const size_t separator = piece.find('\xfe');
        if (separator != std::string::npos) rules.Add(piece.substr(0, separator), piece.substr(separator + 1));
    }
    parseFamily = PF_SAVAGE;
    game = g_FamilyDefaultGames[PF_SAVAGE];
    flags |= QF_RULES | QF_ANSWERED | QF_GAME;
    return true;
}

void CServerQuery::Apply_Parse_Savage() {
    if (!(flags & QF_RULES)) return;
    CStrVector lines;
    lines.SplitLines(rules.GetStringOr("players", ""));
    rules.Remove("players");
    std::string team;
    for (std::string& line : lines) {
        ParseSavageColors(line, nullptr);
        // A header only sets the team for the lines after it; colours were removed first because a
        // code inside the header would keep it from matching.
        if (ReadTeamHeader(line, team)) continue;
        // ReadTeamHeader leaves team alone on other lines, so an empty team here means that no
        // named header came before. The player list ends, but the information below is still
        // filled in.
        if (team.empty()) {
            Log("CServerQuery::Apply_Parse_Savage: Invalid player field");
            break;
        }
        if (line == "--empty team--"sv) continue;
        CPlayerInfo player;
        player.number = static_cast<uint8_t>(players.size() + 1);
        player.name = std::move(line);
        player.team = team;
        players.push_back(std::move(player));
    }
    flags |= QF_PLAYERS;

    info.name = rules.GetStringOr("name", "");
    rules.Remove("name");
    ParseSavageColors(info.name, &info.nameColors);
    info.players = ClampU16(rules.GetIntOr("cnum", 0));
    info.maxPlayers = ClampU16(rules.GetIntOr("cmax", 0));
    info.description = rules.GetStringOr("gametype", "");
    info.gameDir = info.description;
    const int32_t t = rules.GetIntOr("time", 0);
    char running[48];
    // 3725 seconds become "(Running 1:02:05)" and 125 become "(Running 2:05)"; a zero, negative or
    // missing time leaves the version alone.
    if (t >= 3600) {
        std::snprintf(running, sizeof running, "(Running %d:%02d:%02d)", t / 3600, (t / 60) % 60, t % 60);
        info.version = running;
    } else if (t > 0) {
        std::snprintf(running, sizeof running, "(Running %d:%02d)", t / 60, t % 60);
        info.version = running;
    }
    rules.GetString("world", info.map);
    // Read after world, so map wins when the answer holds both.
    rules.GetString("map", info.map);
    flags |= QF_INFO;

    // Whole minutes: 1230 becomes 20, and a positive value under 60 becomes 0.
    limits.timeLimit = rules.GetIntOr("timelimit", 0) / 60;
    flags |= QF_LIMITS;
}
