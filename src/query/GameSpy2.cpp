// GameSpy 2 and 3 answers: sections of zero-ended texts for the rules, the
// players and the teams. GameSpy 2 answers in one datagram; GameSpy 3 wants
// a challenge sent back first and splits long answers over numbered
// datagrams whose sections continue where the previous datagram stopped.
#include <algorithm>
#include <cstdio>

#include "foundation/data/ByteReader.h"
#include "foundation/text/Str.h"
#include "query/PendingAnswers.h"
#include "query/QueryPackets.h"
#include "query/ServerQuery.h"

using namespace std::string_view_literals;

namespace {

constexpr int kGameGs2Prot = 36;

// A player or team field of a GameSpy 3 answer and its values by row.
struct Gs3Field {
    std::string name;
    std::vector<std::string> values;
};

bool IsDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The team number a player's team text holds; 0 when it holds none.
size_t TeamNumber(std::string_view team) {
    if (!IsDigits(team) || team.size() > 5) return 0;
    return size_t(ParseIntWrapping(team));
}

// Team rows number from 1: players whose team text is the row's number get
// the row's name.
void NameTeam(CPlayerList& players, size_t row, const std::string& name) {
    for (CPlayerInfo& player : players)
        if (TeamNumber(player.team) == row) player.team = name;
}

// The texts a GameSpy 2 section logs, and the end its field names carry.
struct Gs2SectionKind {
    const char* notNull;
    const char* fieldPastEnd;
    const char* fieldName;
    const char* dataPastEnd;
    std::string_view suffix;
};

constexpr Gs2SectionKind kPlayerSection = {
    "CServerQuery::Query_GS2: PlayerUnknown not null", "CServerQuery::Query_GS2: Invalid player field",
    "CServerQuery::Query_GS2: Invalid player field (2)", "CServerQuery::Query_GS2: Invalid player data", "_"};
constexpr Gs2SectionKind kTeamSection = {
    "CServerQuery::Query_GS2: TeamUnknown not null", "CServerQuery::Query_GS2: Invalid team field",
    "CServerQuery::Query_GS2: Invalid team field (2)", "CServerQuery::Query_GS2: Invalid team data", "_t"};

// A section's field names without their end, and its rows of values.
struct Gs2Section {
    std::vector<std::string> fields;
    std::vector<std::vector<std::string_view>> rows;
};

// Reads a section from its header on; the text to log when it is
// malformed, else null.
const char* ReadGs2Section(ByteReader& in, const Gs2SectionKind& kind, Gs2Section& out) {
    out = Gs2Section();
    if (in.U8() != 0) return kind.notNull;
    const int count = in.U8();
    for (;;) {
        std::string_view name;
        if (!in.ReadCString(name)) return kind.fieldPastEnd;
        if (name.empty()) break;
        // Some servers name player fields "score_p".
        if (kind.suffix == "_"sv && name.ends_with("_p"sv)) name.remove_suffix(1);
        if (!name.ends_with(kind.suffix)) return kind.fieldName;
        name.remove_suffix(kind.suffix.size());
        out.fields.emplace_back(name);
    }
    out.rows.resize(size_t(count));
    for (std::vector<std::string_view>& row : out.rows) {
        row.resize(out.fields.size());
        for (std::string_view& value : row)
            if (!in.ReadCString(value)) return kind.dataPastEnd;
    }
    return nullptr;
}

std::string TeamValueName(std::string_view field, size_t row) {
    return StrFormat("%.*s_t%zu", int(field.size()), field.data(), row);
}

}  // namespace

bool CServerQuery::Query_GS2(std::string_view b) {
    if (b.size() > 8 && b.starts_with("splitnum\0"sv)) return Query_GS2ExSplit(b.substr(9));
    parseFamily = PF_GS2;
    if (b.empty()) {
        // The request that selects no section: the ping answer.
        flags |= QF_ANSWERED;
        return true;
    }

    ByteReader in(b);
    std::string_view key;
    std::string_view value;
    if (b[0] != '\0') {
        for (;;) {
            if (!in.ReadCString(key) || (!key.empty() && !in.ReadCString(value))) {
                Log("CServerQuery::Query_GS2: Invalid rules data");
                return false;
            }
            if (key.empty()) break;
            rules.Add(std::string(key), std::string(value));
        }
    }

    // A section header: a zero byte, the row count, then a field name.
    const auto sectionFollows = [&] {
        const size_t pos = in.Position();
        return pos + 2 < b.size() && b[pos + 2] != '\0';
    };
    Gs2Section section;
    const bool playerSection = sectionFollows();
    if (playerSection) {
        if (const char* fault = ReadGs2Section(in, kPlayerSection, section)) {
            Log(fault);
            return false;
        }
        for (size_t row = 0; row < section.rows.size(); ++row) {
            CPlayerInfo player;
            player.number = static_cast<uint8_t>(row + 1);
            for (size_t f = 0; f < section.fields.size(); ++f)
                (void)Query_GS_PlayerKey(player, section.fields[f], section.rows[row][f]);
            if (!player.name.empty()) players.push_back(std::move(player));
        }
    }
    const bool teamSection = sectionFollows();
    if (teamSection) {
        if (const char* fault = ReadGs2Section(in, kTeamSection, section)) {
            Log(fault);
            return false;
        }
        for (size_t row = 0; row < section.rows.size(); ++row) {
            for (size_t f = 0; f < section.fields.size(); ++f) {
                const std::string& field = section.fields[f];
                const std::string value(section.rows[row][f]);
                if (field == "team"sv || field == "teamname"sv) NameTeam(players, row + 1, value);
                infoValues.Add(TeamValueName(field, row + 1), value);
            }
        }
    }

    flags = !rules.empty() ? flags | QF_RULES : flags & ~QF_RULES;
    flags = teamSection ? flags | QF_INFO_VALUES : flags & ~QF_INFO_VALUES;
    flags = playerSection ? flags | QF_PLAYERS : flags & ~QF_PLAYERS;
    if (!rules.empty()) Query_GS_Info(kGameGs2Prot);
    return true;
}

bool CServerQuery::Query_GS2ExSplit(std::string_view b) {
    if (b.size() < 2) return false;
    const uint8_t first = static_cast<uint8_t>(b[0]);
    const size_t number = first & 0x7F;
    const bool last = (first & 0x80) != 0;
    const std::string_view payload = b.substr(1);
    // The family is the answer's once it is complete: a packet only stored
    // must not make a server of unknown game the protocol's game.
    if (number == 0 && last) {
        parseFamily = PF_GS2;
        return Query_GS2Ex({std::string(payload)});
    }
    if (!pendingAnswers) return false;

    // One collection per address: a server answers one request at a time.
    const PendingAnswerKey key{address.ip, address.port, 0, PF_GS2};
    const uint32_t now = pendingAnswers->Now();
    Gs3PendingAnswer& collected = pendingAnswers->gs3SplitAnswers.FindOrCreate(key, now);
    collected.time = now;
    if (number >= collected.packets.size()) {
        if (collected.flag) return false;
        collected.packets.resize(number + 1);
    }
    if (collected.Bytes() - collected.packets[number].size() + payload.size() > CPendingAnswers::kMaxCollectionBytes) {
        pendingAnswers->gs3SplitAnswers.Erase(key);
        return false;
    }
    collected.packets[number].assign(payload);
    collected.flag = collected.flag || last;
    if (!collected.flag) return true;
    for (const std::string& part : collected.packets)
        if (part.empty()) return true;
    const std::vector<std::string> parts = std::move(collected.packets);
    pendingAnswers->gs3SplitAnswers.Erase(key);
    parseFamily = PF_GS2;
    return Query_GS2Ex(parts);
}

bool CServerQuery::Query_GS2Ex(const std::vector<std::string>& parts) {
    std::vector<Gs3Field> playerFields;
    std::vector<Gs3Field> teamFields;
    for (const std::string& payload : parts) {
        ByteReader in(payload);
        while (!in.AtEnd()) {
            const uint8_t type = in.U8();
            if (type == 0) {
                bool firstPair = true;
                std::string_view key;
                std::string_view value;
                while (!in.AtEnd()) {
                    if (!in.ReadCString(key) || (!key.empty() && !in.ReadCString(value))) {
                        Log("CServerQuery::Query_GS2: Invalid rules data");
                        return false;
                    }
                    if (key.empty()) break;
                    // A rule cut by the end of the previous datagram comes
                    // again whole at the start of this one.
                    if (firstPair) {
                        if (const int i = rules.Find(key); i >= 0) rules.RemoveAt(size_t(i));
                        firstPair = false;
                    }
                    rules.Add(std::string(key), std::string(value));
                }
            } else if (type == 1 || type == 2) {
                std::vector<Gs3Field>& fields = type == 1 ? playerFields : teamFields;
                while (!in.AtEnd()) {
                    std::string_view name;
                    if (!in.ReadCString(name)) {
                        Log("CServerQuery::Query_GS2Ex: Invalid key data");
                        return false;
                    }
                    if (name.empty()) break;
                    // A name at the very end: its values are in the next datagram.
                    if (in.AtEnd()) break;
                    auto field = std::find_if(fields.begin(), fields.end(), [&](const Gs3Field& f) { return f.name == name; });
                    if (field == fields.end()) field = fields.insert(fields.end(), Gs3Field{std::string(name), {}});
                    // A datagram repeats a field's values from where it starts.
                    const size_t start = in.U8();
                    if (start > field->values.size()) {
                        Log("CServerQuery::Query_GS2Ex: Invalid key start position");
                        return false;
                    }
                    field->values.resize(start);
                    while (!in.AtEnd()) {
                        std::string_view value;
                        if (!in.ReadCString(value)) {
                            Log("CServerQuery::Query_GS2Ex: Parser error");
                            return false;
                        }
                        if (value.empty()) break;
                        field->values.emplace_back(value);
                    }
                }
            } else {
                Log("CServerQuery::Query_GS2Ex: Invalid Type");
                return false;
            }
        }
    }

    bool playerSection = false;
    bool teamSection = false;
    if (!playerFields.empty()) {
        for (size_t i = 0; i < playerFields.size(); ++i) {
            Gs3Field& field = playerFields[i];
            if (i > 0 && field.values.size() != playerFields[i - 1].values.size()) {
                Log("CServerQuery::Query_GS2: Player field size differ");
                return false;
            }
            if (!field.name.ends_with('_')) {
                Log("CServerQuery::Query_GS2Ex: Invalid player key");
                return false;
            }
            field.name.pop_back();
        }
        const size_t rows = playerFields[0].values.size();
        for (size_t row = 0; row < rows; ++row) {
            CPlayerInfo player;
            player.number = static_cast<uint8_t>(row + 1);
            for (const Gs3Field& field : playerFields) (void)Query_GS_PlayerKey(player, field.name, field.values[row]);
            players.push_back(std::move(player));
        }
        playerSection = true;
    }
    if (!teamFields.empty()) {
        for (size_t i = 0; i < teamFields.size(); ++i) {
            Gs3Field& field = teamFields[i];
            if (i > 0 && field.values.size() != teamFields[i - 1].values.size()) {
                Log("CServerQuery::Query_GS2Ex: Team field size differ");
                return false;
            }
            if (!field.name.ends_with("_t"sv)) {
                Log("CServerQuery::Query_GS2Ex: Invalid team key");
                return false;
            }
            field.name.resize(field.name.size() - 2);
        }
        for (const Gs3Field& field : teamFields) {
            if (field.name != "team"sv && field.name != "teamname"sv) continue;
            // Names go in one pass, so that a name made of digits is not
            // taken for a later team's number.
            for (CPlayerInfo& player : players) {
                const size_t z = TeamNumber(player.team);
                if (z >= 1 && z <= field.values.size()) player.team = field.values[z - 1];
            }
        }
        const size_t rows = teamFields[0].values.size();
        for (size_t row = 0; row < rows; ++row)
            for (const Gs3Field& field : teamFields)
                infoValues.Add(TeamValueName(field.name, row + 1), field.values[row]);
        teamSection = true;
    }

    parseFamily = PF_GS2;
    flags = !rules.empty() ? flags | QF_RULES : flags & ~QF_RULES;
    flags = teamSection ? flags | QF_INFO_VALUES : flags & ~QF_INFO_VALUES;
    flags = playerSection ? flags | QF_PLAYERS : flags & ~QF_PLAYERS;
    if (!rules.empty()) Query_GS_Info(kGameGs2Prot);
    return true;
}

bool CServerQuery::Query_GS2Challenge(std::string_view b) {
    if (b.empty()) return false;
    const uint8_t idByte = static_cast<uint8_t>(b[0]);
    // Servers send the challenge as decimal text; one above the largest int
    // is meant modulo 2^32.
    ByteReader in(b.substr(1));
    const std::string_view text = in.NulText();
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + uint64_t(text[i] - '0');
    if (negative) value = 0 - value;
    const auto low = static_cast<uint32_t>(value);
    challenge = static_cast<int32_t>(low);
    flags |= QF_CHALLENGE;
    parseFamily = PF_GS2;

    // The id byte names the request the challenge is for; the plain
    // challenge request only stores it.
    const int row = QP_GS2_CHALLENGE + idByte;
    if (row < QP_GS2_RULES || row > QP_GS2_ALL) return true;
    if (row == QP_GS2_RULES || row == QP_GS2_ALL) flags |= QF_ANSWERED;
    std::string reply("\xfe\xfd\0"sv);
    reply += kQueryRequestId;
    for (int shift = 24; shift >= 0; shift -= 8) reply += static_cast<char>((low >> shift) & 0xFF);
    reply += GetQueryPacket(row);
    SendReply(std::move(reply), address);
    return true;
}
