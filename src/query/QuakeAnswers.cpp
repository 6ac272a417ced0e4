// The text answers of the Quake family: Quake 3 information and status
// answers (and the engines built on it), Quake 2 and QuakeWorld status
// answers, console text, the 0x01 form of some Quake 3 derivatives, and the
// rule interpretation they share.
#include <algorithm>
#include <climits>
#include <cstring>

#include "config/games/GameDef.h"
#include "foundation/text/ByteScan.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"
#include "query/GameDetection.h"
#include "query/QuakeColors.h"
#include "query/ServerQuery.h"

using namespace std::string_view_literals;

namespace {

constexpr uint32_t kQuakeAnswerFlags =
    QF_RULES | QF_INFO_VALUES | QF_PLAYERS | QF_INFO | QF_GAME_PORT | QF_ANSWERED | QF_GAME;

uint16_t ClampU16(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535)); }

int32_t Saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Whether text holds part anywhere, ignoring ASCII case; part begins with a
// lower-case letter, which only its two cases match once 0x20 is set.
bool ContainsNoCase(std::string_view text, std::string_view part) {
    if (part.empty()) return true;
    for (size_t i = 0; i + part.size() <= text.size(); ++i) {
        if ((text[i] | 0x20) != part[0]) continue;
        size_t k = 1;
        while (k < part.size() && AsciiToLower(text[i + k]) == AsciiToLower(part[k])) ++k;
        if (k == part.size()) return true;
    }
    return false;
}

// Line 0 of an answer, "\\name\\value\\name\\value...", without its first
// character; a last name without a value is dropped. Empty values count.
void ParseRuleLine(std::string_view line, CRuleList& rules) {
    if (!line.empty()) rules.AddSeparated(line.substr(1), '\\');
}

// The player lines of a status text, cut as CStringArrayEx::NextLine cuts
// them. One pass finds the line feeds of the first kBatch lines, which also
// counts them; the lines after those are cut one at a time.
class StatusLines {
public:
    static constexpr size_t kBatch = 64;

    explicit StatusLines(std::string_view text) : text_(text), rest_(text), start_(text.data()) {
        size_t count = 0;
        ForEachByte(text, '\n', [&](size_t at) {
            if (count < kBatch) ends_[count++] = text.data() + at;
        });
        count_ = count;
        if (count > 0) rest_ = text.substr(size_t(ends_[count - 1] - text.data()) + 1);
    }
    std::string_view Text() const { return text_; }
    // The lines, counted up to kBatch + 1.
    size_t Count() const { return count_ + (count_ < kBatch && !rest_.empty() ? 1 : 0); }
    bool Next(std::string_view& line) {
        if (next_ == count_) return CStringArrayEx::NextLine(rest_, line);
        const char* const start = start_;
        const char* const end = ends_[next_++];
        start_ = end + 1;
        line = std::string_view(start, size_t(end - start) - (end > start && end[-1] == '\r' ? 1 : 0));
        return true;
    }

private:
    std::string_view text_;
    std::string_view rest_;  // after the last line feed found
    const char* ends_[kBatch];
    size_t count_ = 0;
    size_t next_ = 0;
    const char* start_;  // where the next line of the batch begins
};

// The rule line of a status text into rules, and its player lines; room for
// the players is reserved once (bounded against hostile answers).
StatusLines SplitStatusText(std::string_view bytes, CRuleList& rules, CPlayerList& players) {
    std::string_view first;
    const bool any = CStringArrayEx::NextLine(bytes, first);
    if (any) ParseRuleLine(first, rules);
    StatusLines lines(bytes);
    if (any) players.reserve(players.size() + std::min<size_t>(1 + lines.Count(), 64));
    return lines;
}

// The usual player line, frags, ping and a quoted name with single blanks
// between, read in one pass as the word splitting and ParseIntWrapping would
// read it; false for any other form, which the general reader takes.
// mayHoldBackslash: false when the caller knows the line holds none;
// readable: up to where the bytes after the line may be read.
bool ReadPlainPlayerLine(std::string_view line, bool mayHoldBackslash, const char* readable, int32_t& frags,
                         int32_t& ping, std::string_view& name) {
    // The closing quote ends the line; it stops every scan before the end,
    // so that the bytes are read without a check of the end each.
    if (line.size() < 2 || line.back() != '"') return false;
    const char* p = line.data();
    const char* const closing = p + line.size() - 1;
    const auto number = [&p](int32_t& out) {
        bool negative = false;
        if (*p == '-' || *p == '+') negative = *p++ == '-';
        const char* const start = p;
        const auto digit = [](char c) { return uint32_t(static_cast<unsigned char>(c - '0')); };
        // Two digits a step; a digit is never the closing quote, so the byte
        // after it may be read.
        uint32_t v = 0;
        for (uint32_t high; (high = digit(p[0])) < 10;) {
            const uint32_t low = digit(p[1]);
            if (low >= 10) {
                v = v * 10u + high;
                ++p;
                break;
            }
            v = v * 100u + high * 10u + low;
            p += 2;
        }
        out = int32_t(negative ? 0u - v : v);
        return p > start && *p++ == ' ';
    };
    if (!number(frags) || !number(ping) || p >= closing || *p != '"') return false;
    name = std::string_view(p + 1, size_t(closing - p - 1));
    // The quoted name holds no other quote.
    return !ContainsByte(name, '"', readable) && !(mayHoldBackslash && ContainsByte(name, '\\', readable));
}

// The rules that the parse of a Quake 3 answer reads, then those that the
// limits and the friendly fire are read from once the query is finished: the
// parse finds both in one walk.
enum Q3Rule : uint8_t {
    kMaxClients, kClients, kGameName, kFsGame, kMapName, kSvHostname, kHostname, kProtocol,
    kPswrd, kNeedPass, kGameTypeString, kGameType, kPrivateClients, kVersion, kShortVersion,
    kFirstLimitRule,
};
enum Q3LimitRule : uint8_t {
    kFriendlyFire, kScrFriendlyFire, kTimeLimit, kFragLimit, kRoundLimit, kCaptureLimit,
    kTimeRemaining, kScoreTime, kMatchTime,
};
constexpr std::string_view kQ3RuleNames[] = {
    "sv_maxclients", "clients",    "gamename",         "fs_game",    "mapname",
    "sv_hostname",   "hostname",   "protocol",         "pswrd",      "g_needpass",
    "g_gametypestring", "g_gametype", "sv_privateClients", "version", "shortversion",
    // from kFirstLimitRule on, in the order of Q3LimitRule
    "g_friendlyfire", "scr_friendlyfire", "timelimit", "fraglimit", "roundlimit",
    "capturelimit",   "time_remaining",   "Score_Time", "g_match_time",
};
static_assert(std::size(kQ3RuleNames) == kFirstLimitRule + CServerQuery::kQ3LimitRules);
const CRuleNames kQ3RuleSet(kQ3RuleNames);
const CRuleNames kQ3LimitRuleSet(std::span<const std::string_view>(kQ3RuleNames).subspan(kFirstLimitRule));

// Removes the first rule of that name; false when there is none.
bool TakeRule(CRuleList& rules, std::string_view name, std::string& value) {
    const int i = rules.Find(name);
    if (i < 0) return false;
    value = rules[size_t(i)].value;
    rules.RemoveAt(size_t(i));
    return true;
}

const char* Q3InfoTeam(std::string_view word) {
    static constexpr const char* kTeams[] = {"Spectator", "", "Red", "Blue", "Green", "Yellow"};
    if (word.size() == 1 && word[0] >= '0' && word[0] <= '5') return kTeams[word[0] - '0'];
    return nullptr;
}

bool EndsWithQuote(std::string_view line) {
    const size_t last = line.find_last_not_of(" \t");
    return last != std::string_view::npos && line[last] == '"';
}

// "%d" as sscanf reads it: blanks, one sign, digits; saturated far beyond
// int so that the arithmetic after it cannot overflow.
bool ScanInt(std::string_view text, size_t& pos, int64_t& value) {
    while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
    const size_t start = pos;
    value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        value = std::min<int64_t>(value * 10 + (text[pos] - '0'), int64_t(1) << 40);
        ++pos;
    }
    if (negative) value = -value;
    return pos > start;
}

bool ScanLiteral(std::string_view text, size_t& pos, char c, bool skipBlanks) {
    if (skipBlanks)
        while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) ++pos;
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

// "%d:%d / %d:%d": the time left and the time limit of a match.
bool ScanMatchTime(std::string_view text, int64_t (&n)[4]) {
    size_t pos = 0;
    return ScanInt(text, pos, n[0]) && ScanLiteral(text, pos, ':', false) && ScanInt(text, pos, n[1]) &&
           ScanLiteral(text, pos, '/', true) && ScanInt(text, pos, n[2]) && ScanLiteral(text, pos, ':', false) &&
           ScanInt(text, pos, n[3]);
}

}  // namespace

bool CServerQuery::Query_Q3(std::string_view bytes, QueryParseFamily family) {
    parseFamily = family;
    flags |= kQuakeAnswerFlags;
    StatusLines lines = SplitStatusText(bytes, rules, players);
    // A backslash anywhere sends its line to the general reader; most
    // answers hold none after the rule line.
    const bool mayHoldBackslash = lines.Text().find('\\') != std::string_view::npos;
    const char* const readable = lines.Text().data() + lines.Text().size();
    // Most lines are plain words and a quoted name, read without copies; the
    // rest go through the full list parser.
    CStrVector parsed;
    std::string_view words[4];
    std::string_view line;
    for (size_t k = 1; lines.Next(line); ++k) {
        int32_t frags, ping;
        std::string_view plainName;
        if (ReadPlainPlayerLine(line, mayHoldBackslash, readable, frags, ping, plainName)) {
            CPlayerInfo& player = players.emplace_back();
            player.number = static_cast<uint8_t>(k);
            player.frags = frags;
            player.ping = static_cast<int16_t>(ping);
            ParseQuakeColors(plainName, player.name, &player.nameColors);
            continue;
        }
        int count = CStringArrayEx::SplitPlainCommandLine(line, words);
        if (count < 0) {
            parsed.ParseCommandLine(line, true);
            count = int(std::min<size_t>(parsed.size(), 5));
            for (size_t i = 0; i < std::size(words) && i < parsed.size(); ++i) words[i] = parsed[i];
        }
        if (count < 2 || count > 4) continue;
        CPlayerInfo& player = players.emplace_back();
        std::string_view name;
        player.number = static_cast<uint8_t>(k);
        switch (count) {
            case 3:
                player.frags = ParseIntWrapping(words[0]);
                player.ping = static_cast<int16_t>(ParseIntWrapping(words[1]));
                name = words[2];
                break;
            case 2:
                player.ping = static_cast<int16_t>(ParseIntWrapping(words[0]));
                name = words[1];
                break;
            default:
                player.frags = ParseIntWrapping(words[0]);
                player.ping = static_cast<int16_t>(ParseIntWrapping(words[1]));
                // Status answers come in two orders: team then quoted name,
                // or (Warsow) the quoted name then the team; the closing
                // quote at the end of the line tells them apart.
                if (family == PF_Q3STATUS && EndsWithQuote(line)) {
                    player.team = words[2];
                    name = words[3];
                } else {
                    name = words[2];
                    if (player.frags == -9999) player.frags = CPlayerInfo::kNoValue;
                    const char* team = Q3InfoTeam(words[3]);
                    player.team = team ? std::string_view(team) : words[3];
                }
                break;
        }
        ParseQuakeColors(name, player.name, &player.nameColors);
    }

    for (const CServerRule& rule : rules) {
        if (rule.name.size() <= 8 || rule.name[0] != 'P' || !rule.name.starts_with("Players_"sv)) continue;
        const std::string_view team = rule.name.substr(8);
        CStrVector numbers;
        numbers.ParseCommandLine(rule.value, false);
        for (const std::string& word : numbers) {
            const int32_t n = ParseIntWrapping(word);
            if (n >= 1 && size_t(n) <= players.size()) players[size_t(n) - 1].team = team;
        }
    }

    CRuleFinder find(rules, kQ3RuleSet);
    info.maxPlayers = ClampU16(find.IntOr(kMaxClients, 0));
    info.players = ClampU16(int64_t(players.size()));
    // An information answer of a Quake 3 server lists no players, it counts
    // them in "clients".
    if (family == PF_Q3INFO && players.empty()) info.players = ClampU16(find.IntOr(kClients, 0));
    info.gameDir = find.StringOr(kGameName);
    if (info.gameDir.empty()) info.gameDir = find.StringOr(kFsGame);
    info.map = find.StringOr(kMapName);
    if (!find.Take(rules, kSvHostname, info.name)) find.Take(rules, kHostname, info.name);
    ParseQuakeColors(info.name, &info.nameColors);
    info.protocol = static_cast<uint16_t>(find.IntOr(kProtocol, 0));
    bool password = false;
    find.GetBool(kPswrd, password);
    find.GetBool(kNeedPass, password);
    info.password = password;
    info.gameType = find.StringOr(kGameTypeString);
    if (info.gameType.empty()) info.gameType = find.StringOr(kGameType);
    info.reservedSlots = ClampU16(find.IntOr(kPrivateClients, 0));
    gamePort = 0;

    const std::string_view version = find.StringOr(kVersion);
    if (ContainsNoCase(version, "linux"))
        info.os = 2;
    else if (ContainsNoCase(version, "win"))
        info.os = 1;

    IdentifyQ3Game(version);
    if (info.version.empty()) info.version = MakeVersionText(find.StringOr(kShortVersion));
    info.description = info.gameDir;

    for (size_t k = 0; k < kQ3LimitRules; ++k) q3LimitRules_[k] = find.Find(kFirstLimitRule + k);
    q3LimitRulesEdits_ = rules.Edits();
    q3LimitRulesKnown_ = true;
    return true;
}

void CServerQuery::IdentifyQ3Game(std::string_view version) {
    const CConfigValue section = GetQueryConfig("Q3");
    if (ApplyVersionMap(section.GetEntry("Version"), version)) return;
    const CConfigValue& dirs = section.GetEntry("GameDir");
    if (dirs.HasKey(info.gameDir, true)) {
        const CConfigValue& dirEntry = dirs.GetEntry(info.gameDir);
        game = FindGameDef(dirEntry.GetEntry("Game").StringView());
        info.gameDir.clear();
        if (dirEntry.HasKey("GameDirVar")) {
            info.gameDir = rules.GetStringOr(dirEntry.GetEntry("GameDirVar").GetString(), "");
            const CConfigValue& changeDir = dirEntry.GetEntry("ChangeDir");
            if (changeDir.HasKey(info.gameDir, true)) info.gameDir = changeDir.GetEntry(info.gameDir).GetString();
        }
        if (!version.empty()) info.version = MakeVersionText(version);
        return;
    }
    if (version.empty() && ApplyDetectedGame()) return;
    game = 4;  // "Q3Comp"
    info.version.clear();
}

bool CServerQuery::Query_Q2(std::string_view bytes, int form) {
    parseFamily = PF_Q2;
    flags |= kQuakeAnswerFlags;
    game = form;
    gamePort = 0;
    StatusLines lines = SplitStatusText(bytes, rules, players);
    CStrVector words;
    std::string_view line;
    for (size_t k = 1; lines.Next(line); ++k) {
        words.ParseCommandLine(line, true);
        CPlayerInfo player;
        player.number = static_cast<uint8_t>(k);
        if (words.size() == 3) {
            player.frags = ParseIntWrapping(words[0]);
            player.ping = static_cast<int16_t>(ParseIntWrapping(words[1]));
            player.name = std::move(words[2]);
            player.time = 0;
        } else if (words.size() == 8) {
            player.name = std::move(words[4]);
            for (char& c : player.name) c = static_cast<char>(c & 0x7F);
            player.frags = ParseIntWrapping(words[1]);
            player.time = static_cast<int32_t>(std::clamp<int64_t>(int64_t(ParseIntWrapping(words[2])) * 60, 0, INT32_MAX));
            player.ping = static_cast<int16_t>(ParseIntWrapping(words[3]));
            player.model = std::move(words[5]);
        } else {
            continue;
        }
        players.push_back(std::move(player));
    }

    info.maxPlayers = ClampU16(rules.GetIntOr("maxclients", 0));
    info.players = ClampU16(int64_t(players.size()));
    for (const char* name : {"gamedir", "gamename", "*gamedir"}) {
        info.gameDir = rules.GetStringOr(name, "");
        if (!info.gameDir.empty()) break;
    }
    info.map = rules.GetStringOr("mapname", "");
    if (info.map.empty()) info.map = rules.GetStringOr("map", "");
    if (info.gameDir == "baseq2"sv) info.gameDir.clear();
    if (!rules.GetString("gamename", info.description)) info.description = info.gameDir;
    info.name.clear();
    TakeRule(rules, "hostname", info.name);
    info.protocol = static_cast<uint16_t>(rules.GetIntOr("protocol", 0));
    bool password = false;
    rules.GetBool("needpass", password);
    info.password = password;

    std::string version = rules.GetStringOr("version", "");
    if (version.empty()) version = rules.GetStringOr("*version", "");
    if (version.size() >= 5 && version.find("Linux") != std::string::npos)
        info.os = 2;
    else if (version.size() >= 3 && version.find("win") != std::string::npos)
        info.os = 1;
    // The whole first word, however long.
    const size_t start = version.find_first_not_of(' ');
    if (start != std::string::npos) info.version = version.substr(start, version.find(' ', start) - start);
    return true;
}

bool CServerQuery::Query_QuakePrint(std::string_view bytes) {
    if (bytes == "You have been banned from this server.\n"sv) {
        flags |= QF_BANNED;
        return true;
    }
    return OnPrintAnswer(std::string(bytes));
}

bool CServerQuery::Query_MoHAA(std::string_view bytes) {
    if (bytes.starts_with("print\n"sv)) return Query_QuakePrint(bytes.substr(6));
    if (bytes.starts_with("statusResponse\n"sv)) return Query_Q3(bytes.substr(15), PF_Q3STATUS);
    // The server wants the status asked for in its own 0x02 form.
    if (bytes.starts_with("disconnect"sv)) SendReply(std::string("\xff\xff\xff\xff\x02getstatus", 14), address);
    return false;
}

void CServerQuery::Apply_Parse_Q3() {
    if (!(flags & QF_RULES)) return;
    // Where the rules stand: as the parse found them while the list is
    // unchanged, else from a walk of their own.
    int at[kQ3LimitRules];
    if (q3LimitRulesKnown_ && q3LimitRulesEdits_ == rules.Edits()) {
        std::copy(std::begin(q3LimitRules_), std::end(q3LimitRules_), at);
    } else {
        const CRuleFinder find(rules, kQ3LimitRuleSet);
        for (size_t k = 0; k < kQ3LimitRules; ++k) at[k] = find.Find(k);
    }
    const auto text = [&](Q3LimitRule k) { return at[k] < 0 ? std::string_view() : rules[size_t(at[k])].value; };
    const auto number = [&](Q3LimitRule k, int32_t def) {
        return at[k] < 0 ? def : ParseIntWrapping(rules[size_t(at[k])].value);
    };
    const int32_t friendlyFire = number(kScrFriendlyFire, number(kFriendlyFire, -1));
    info.friendlyFire = friendlyFire == 0 ? 0 : friendlyFire < 0 ? 255 : 100;

    flags |= QF_LIMITS;
    limits.timeLimit = number(kTimeLimit, 0);
    limits.fragLimit = number(kFragLimit, 0);
    limits.roundLimit = number(kRoundLimit, 0);
    limits.scoreLimit = number(kCaptureLimit, 0);
    limits.timeLeft = ParseDurationText(text(kTimeRemaining));
    if (limits.timeLeft == -1) limits.timeLeft = ParseDurationText(text(kScoreTime));

    int64_t n[4];
    if (ScanMatchTime(text(kMatchTime), n)) {
        // Saturated: a server's numbers must not overflow the arithmetic.
        limits.timeLimit = Saturate((n[2] * 60 + n[3]) / 60);
        limits.timeLeft = Saturate(n[0] * 60 + n[1]);
    }
    DetectAddOns();
}
