// The Tribes 2 answers: the information answer with the protocol versions
// and the host name, and the status answer with the game, the settings and
// a tab-separated text block of teams and players. The interpretation brings
// the host name, which only the information answer has, into the status.
#include <algorithm>
#include <cstdio>

#include "foundation/data/ByteReader.h"
#include "foundation/text/Str.h"
#include "query/ColorRuns.h"
#include "query/GameDetection.h"
#include "query/ServerQuery.h"

using namespace std::string_view_literals;

namespace {

constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

// A length byte and that many bytes of text, no terminator; empty with the
// reader overrun when the text runs past the end.
std::string_view ReadPascalString(ByteReader& in) {
    const uint8_t length = in.U8();
    return in.View(length);
}

// "VER%d" as sscanf reads it: the letters, blanks, a sign, digits. The number
// is saturated; 0 when it does not read.
int64_t QueryVersionNumber(std::string_view text) {
    if (!text.starts_with("VER"sv)) return 0;
    size_t pos = 3;
    while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) ++pos;
    const bool negative = pos < text.size() && text[pos] == '-';
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) ++pos;
    int64_t n = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos)
        n = std::min<int64_t>(n * 10 + (text[pos] - '0'), int64_t(1) << 40);
    return negative ? -n : n;
}

std::string Unsigned(uint32_t value) { return std::to_string(value); }

CStrVector Fields(std::string_view line) {
    CStrVector fields;
    fields.Split(line, "\t");
    return fields;
}

}  // namespace

bool CServerQuery::Query_Tribes2Info(std::string_view bytes) {
    ByteReader in(bytes);
    const std::string_view version = ReadPascalString(in);
    CRuleList values;
    if (in.Overrun() || QueryVersionNumber(version) == 0) {
        infoValues.clear();
        return false;
    }
    values.Add("Query Version", std::string(version));
    if (QueryVersionNumber(version) != 3) values.Add("Net. Protocol", Unsigned(in.U32LE()));
    values.Add("Min. Net. Protocol", Unsigned(in.U32LE()));
    values.Add("Build Version", Unsigned(in.U32LE()));
    values.Add("hostname", std::string(ReadPascalString(in)));
    if (in.Overrun() || !in.AtEnd()) {
        infoValues.clear();
        return false;
    }
    infoValues = std::move(values);
    parseFamily = PF_TRIBES2;
    game = g_FamilyDefaultGames[PF_TRIBES2];
    flags |= QF_INFO_VALUES | QF_ANSWERED | QF_GAME;
    return true;
}

bool CServerQuery::Query_Tribes2Status(std::string_view bytes) {
    ByteReader in(bytes);
    CServerInfo status;
    CRuleList values;
    status.description = ReadPascalString(in);
    status.gameDir = status.description;
    status.gameType = ReadPascalString(in);
    status.map = ReadPascalString(in);
    const uint8_t bits = in.U8();
    status.players = in.U8();
    status.maxPlayers = in.U8();
    status.bots = in.U8();
    values.Add("gamevariant", status.description);
    values.Add("gametype", status.gameType);
    values.Add("mapname", status.map);
    values.Add("serverstatus", Unsigned(bits));
    if (status.gameDir == "base"sv) {
        status.gameDir.clear();
        status.description.clear();
    }
    status.password = (bits & 0x02) ? 1 : 0;
    status.serverType = (bits & 0x01) ? 2 : 1;
    status.os = (bits & 0x04) ? 2 : 1;
    values.Add("cpu", Unsigned(in.U16LE()));
    values.Add("serverinfo", std::string(ReadPascalString(in)));
    const uint16_t blockLength = in.U16LE();
    const std::string_view block = in.View(blockLength);
    if (in.Overrun() || !in.AtEnd()) {
        rules.clear();
        return false;
    }

    CStrVector lines;
    lines.Split(block, "\n");
    CPlayerList list;
    enum { TeamCount, Teams, PlayerCount, Players } state = TeamCount;
    int64_t teams = 0;
    int64_t team = 0;
    bool logged[0x20] = {};
    for (size_t k = 0; k < lines.size(); ++k) {
        const CStrVector fields = Fields(lines[k]);
        const size_t linesAfter = lines.size() - k - 1;
        bool good = true;
        switch (state) {
            case TeamCount:
                // A negative count, or one the lines left cannot hold, is
                // no count; without teams the player count comes next.
                teams = ParseIntWrapping(fields[0]);
                good = fields.size() == 1 && teams >= 0 && uint64_t(teams) <= linesAfter;
                team = 0;
                state = teams == 0 ? PlayerCount : Teams;
                break;
            case Teams: {
                good = fields.size() == 2;
                char name[32];
                std::snprintf(name, sizeof name, "team_t%u", static_cast<unsigned>(team));
                values.Add(name, fields[0]);
                std::snprintf(name, sizeof name, "score_t%u", static_cast<unsigned>(team));
                values.Add(name, fields.size() > 1 ? fields[1] : std::string());
                if (++team == teams) state = PlayerCount;
                break;
            }
            case PlayerCount: {
                const int64_t count = ParseIntWrapping(fields[0]);
                good = fields.size() == 1 && count >= 0 && uint64_t(count) == linesAfter;
                state = Players;
                break;
            }
            case Players: {
                good = fields.size() == 3;
                if (!good) break;
                CPlayerInfo player;
                player.number = static_cast<uint8_t>(list.size() + 1);
                player.team = fields[1];
                player.score = ParseIntWrapping(fields[2]);
                // The first character is no part of the name; control bytes
                // start colour runs.
                size_t last = 0;
                for (size_t i = 1; i < fields[0].size(); ++i) {
                    const auto c = static_cast<unsigned char>(fields[0][i]);
                    if (c >= 0x20) {
                        player.name += static_cast<char>(c);
                        continue;
                    }
                    uint32_t color = 0;
                    if (c == 0x0E) color = Rgb(0, 0, 255);
                    else if (c == 0x0B) color = Rgb(0, 128, 0);
                    else if (c == 0x08) color = ColorRun::kDefaultColor;
                    else if (c == 0x11) continue;
                    else {
                        char text[48];
                        // One line per byte value and answer: a name of
                        // nothing but such bytes must not flood the log.
                        if (!logged[c]) {
                            std::snprintf(text, sizeof text, "Unknown Tribes 2 name escape code: 0x%02X", c);
                            Log(text);
                            logged[c] = true;
                        }
                        std::snprintf(text, sizeof text, "[%02X]", c);
                        player.name += text;
                        continue;
                    }
                    AppendColorRun(player.nameColors, player.name.size() - last, color);
                    last = player.name.size();
                }
                NormalizeColorRuns(player.nameColors, player.name.size());
                list.push_back(std::move(player));
                break;
            }
        }
        if (!good) {
            rules.clear();
            return false;
        }
    }

    rules = std::move(values);
    players = std::move(list);
    info = std::move(status);
    limits = CServerLimits();
    flags |= QF_RULES | QF_PLAYERS | QF_INFO | QF_GAME_PORT | QF_LIMITS;
    parseFamily = PF_TRIBES2;
    gamePort = 0;
    return true;
}

void CServerQuery::Apply_Parse_Tribes2() {
    if (flags & QF_INFO) info.name = GetInfoValues().GetStringOr("hostname", "");
}
