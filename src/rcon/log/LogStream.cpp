/*
 * Takes in server log text, from the log stream or the console, and turns it into stored, parsed
 * log lines. OnLogAnswer joins split datagrams through CPendingLogText, which holds text per
 * sender, and ProcessConsoleText parts log lines from reply text by the date prefix.
 * ProcessLogLine handles a single line: it removes RCON passwords, drops a quick repeat, reads the
 * event by fixed forms or the pattern table, lets the bookkeeping update the players, and adds the
 * line to the cache and, for stream lines, to the log files. Password removal must stay ahead of
 * all storing and parsing.
 */
#include "rcon/log/LogStream.h"

#include <algorithm>
#include <memory>

#include "model/LogLine.h"
#include "model/ServerChange.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"
#include "rcon/log/LogBookkeeping.h"
#include "rcon/RconQuery.h"
#include "rcon/replies/RconReply.h"
#include "rcon/log/ServerLogFiles.h"

using namespace std::string_view_literals;

// ---- CPendingLogText --------------------------------------------------------

bool CPendingLogText::Join(const CEndpoint& address, std::string_view piece, uint32_t tick, std::string& whole) {
    // A piece of kSplitSize bytes or more counts as cut off, so it is held under its sender until
    // a shorter piece ends it. True means that whole has the joined text; false means that more is
    // awaited and whole is untouched.
    Entry* entry = held_.Find(address);
    if (piece.size() >= kSplitSize) {
        if (!entry) {
            entry = &held_.FindOrInsert(address);
            // Set by the first piece only: later pieces do not extend the time the text may be
            // held.
            entry->since = tick;
        }
        entry->text += piece;
        // At kMaxHeld the text is given out even without a closing piece, which bounds what is
        // held for one sender.
        if (entry->text.size() < kMaxHeld) return false;
    } else if (entry) {
        entry->text += piece;
    } else {
        whole.assign(piece);
        return true;
    }
    whole = std::move(entry->text);
    held_.Remove(address);
    return true;
}

// Returns the overdue texts oldest first. The addresses are gathered before any removal, so held_
// is not changed while it is being walked.
std::vector<std::pair<CEndpoint, std::string>> CPendingLogText::TakeExpired(uint32_t tick) {
    std::vector<std::pair<CEndpoint, std::string>> out;
    std::vector<std::pair<uint32_t, CEndpoint>> due;  // age, address
    // The unsigned difference stays right when the tick counter wraps: since 0xFFFFFFF0 and tick
    // 0x10 give an age of 32.
    for (const auto& [address, entry] : held_)
        if (tick - entry.since > uint32_t(kHoldMs)) due.emplace_back(tick - entry.since, address);
    std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [age, address] : due) {
        out.emplace_back(address, std::move(held_.Find(address)->text));
        held_.Remove(address);
    }
    return out;
}

const std::string* CPendingLogText::Held(const CEndpoint& address) const {
    const Entry* entry = held_.Find(address);
    return entry ? &entry->text : nullptr;
}

// ---- prefix, answers and console text ---------------------------------------

size_t MatchLogLinePrefix(std::string_view text, bool& logDatagram) {
    // The form has 25 characters, so the result is 25, or 28 after "og ", and 0 for no match. A
    // star stands for one digit; the values are not checked, so 99/99/9999 passes. logDatagram is
    // only ever set, even when the match then fails, so the caller must clear it first.
    static constexpr std::string_view kForm = "L **/**/**** - **:**:**: ";
    size_t skip = 0;
    if (text.starts_with("og "sv)) {
        logDatagram = true;
        skip = 3;
    }
    if (text.size() - skip < kForm.size()) return 0;
    for (size_t i = 0; i < kForm.size(); ++i) {
        const char c = text[skip + i];
        if (kForm[i] == '*' ? (c < '0' || c > '9') : c != kForm[i]) return 0;
    }
    return skip + kForm.size();
}

std::string LogModDatagram(std::string_view command) {
    std::string datagram = "\xff\xff\xff\xffLogMod: ";
    datagram += command;
    return datagram;
}

std::optional<CEndpoint> LogModTarget(const CServerState& state, bool followAddressRule) {
    int32_t port = 0;
    // Checked as a full integer before the casts below, which would turn 65537 into port 1.
    if (!state.rules.GetInt("lm_port", port) || port <= 0 || port > 0xffff) return std::nullopt;
    CEndpoint target = state.Address();
    // The rule is the server's own text: a numeric address only, never a
    // name to look up.
    std::string named;
    if (followAddressRule && state.rules.GetString("lm_addr", named) && !named.empty()) {
        CEndpoint rule;
        if (rule.ParseNumeric(named, static_cast<uint16_t>(port))) target = rule;
    }
    // Needed for the server's address too, which still has its own port at this point.
    target.port = static_cast<uint16_t>(port);
    if (!target.IsValid()) return std::nullopt;
    return target;
}

void SendLogModCommand(IRconQuery& query, const CServerState& state, std::string_view command) {
    // The plug-in's own address rule may name any host: an answer to a
    // datagram goes to the server alone, so a datagram cannot make us send
    // elsewhere.
    if (const std::optional<CEndpoint> target = LogModTarget(state, false))
        query.SendDatagram(LogModDatagram(command), *target);
}

bool OnLogAnswer(IRconQuery& query, CPendingLogText& pending, std::string_view text, bool sourceForm) {
    CServerState& state = query.BoundState();
    // 28 is the "og " start plus the 25 characters of the date prefix; what follows must be this
    // request and nothing more. It is answered here and not stored as a log line.
    if (text.starts_with("og L "sv) && text.size() >= 28 && text.substr(28) == "[LogMod] Heartbeat?"sv) {
        SendLogModCommand(query, state, "Heartbeat");
        return true;
    }
    // The text is taken as one whole line, with no joining or splitting, and always counts as
    // coming from the stream.
    if (sourceForm) {
        // The line keeps the bytes the server sent, as the player names of
        // its query answers do, so that both spell a name alike.
        bool logDatagram = false;
        const size_t prefix = MatchLogLinePrefix(text, logDatagram);
        return ProcessLogLine(query, text, prefix, true);
    }
    std::string whole;
    if (!pending.Join(state.Address(), text, state.Context().Tick(), whole)) return false;
    return ProcessConsoleText(query, whole);
}

// text begins at the first byte not yet handed on, and p is where a log line is looked for; what
// lies before p is reply text. For "a", a log line and "b" on three lines, the first pass moves p
// to the second line, the next hands on "a" as a reply and then the log line, and the last hands
// on "b" as a reply.
bool ProcessConsoleText(IRconQuery& query, std::string_view text) {
    size_t p = 0;
    for (;;) {
        bool logDatagram = false;
        const size_t prefix = MatchLogLinePrefix(text.substr(p), logDatagram);
        const size_t feed = text.find('\n', p);
        if (prefix == 0) {
            std::string_view rest = feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
            // No log line begins with a line break: a run of empty lines is passed at once.
            CStringArrayEx::SkipEmptyLines(rest);
            if (rest.empty()) {
                ProcessRconReply(query, text);
                break;
            }
            p = text.size() - rest.size();
            continue;
        }
        if (p > 0) ProcessRconReply(query, text.substr(0, p));
        if (feed == std::string_view::npos) {
            ProcessLogLine(query, text.substr(p), prefix, logDatagram);
            break;
        }
        ProcessLogLine(query, text.substr(p, feed + 1 - p), prefix, logDatagram);
        // A closing line break ends the work here; going on would hand on an empty reply.
        if (feed + 1 == text.size()) break;
        text.remove_prefix(feed + 1);
        p = 0;
    }
    return true;
}

// ---- reading one line -------------------------------------------------------

namespace {

// LPI_END is 0 so that the items a row leaves out, which are zero, mark its end.
enum LogPatternItem : int { LPI_END = 0, LPI_WORD = 1, LPI_PLAYER = 2, LPI_PLAYER_NO_TEAM = 3, LPI_TEXT = 4 };

// A row that fills all eight items has no end mark, so whoever reads it must also stop at the
// count.
struct LogPatternRow {
    int kind;
    int modFilter;  // 1 every game, else the server's mod number
    struct {
        int type;
        const char* word;
    } items[8];
};

constexpr auto P = LPI_PLAYER;
constexpr auto PN = LPI_PLAYER_NO_TEAM;
constexpr auto T = LPI_TEXT;
constexpr auto W = LPI_WORD;

// Tried in this order; the first row that passes names the event.
const LogPatternRow g_LogLinePatterns[44] = {
    {LOGEVENT_CVARS_START, 1, {{W, "Server"}, {W, "cvars"}, {W, "start"}}},
    {LOGEVENT_CVAR, 1, {{W, "Server"}, {W, "cvar"}, {T, ""}, {W, "="}, {T, ""}}},
    {LOGEVENT_CVAR, 1, {{W, "server_cvar:"}, {T, ""}, {T, ""}}},
    {LOGEVENT_CVARS_END, 1, {{W, "Server"}, {W, "cvars"}, {W, "end"}}},
    {LOGEVENT_LOG_STARTED, 1, {{W, "Log"}, {W, "file"}, {W, "started"}}},
    {LOGEVENT_LOG_CLOSED, 1, {{W, "Log"}, {W, "file"}, {W, "closed"}}},
    {LOGEVENT_LOADING_MAP, 1, {{W, "Loading"}, {W, "map"}, {T, ""}}},
    {LOGEVENT_STARTED_MAP, 1, {{W, "Started"}, {W, "map"}, {T, ""}}},
    {LOGEVENT_SERVER_NAME, 1, {{W, "Server"}, {W, "name"}, {W, "is"}, {T, ""}}},
    {LOGEVENT_SERVER_SAY, 1, {{W, "Server"}, {W, "say"}, {T, ""}}},
    {LOGEVENT_CONNECTED, 1, {{P, ""}, {W, "connected,"}, {W, "address"}, {T, ""}}},
    {LOGEVENT_ENTERED_GAME, 1, {{P, ""}, {W, "entered"}, {W, "the"}, {W, "game"}}},
    {LOGEVENT_DISCONNECTED, 1, {{PN, ""}, {W, "disconnected"}}},
    {LOGEVENT_SUICIDE, 1, {{P, ""}, {W, "committed"}, {W, "suicide"}, {W, "with"}, {T, ""}}},
    {LOGEVENT_JOINED_TEAM, 1, {{P, ""}, {W, "joined"}, {W, "team"}, {T, ""}}},
    {LOGEVENT_CHANGED_ROLE, 1, {{P, ""}, {W, "changed"}, {W, "role"}, {W, "to"}, {T, ""}}},
    {LOGEVENT_CHANGED_NAME, 1, {{P, ""}, {W, "changed"}, {W, "name"}, {W, "to"}, {T, ""}}},
    {LOGEVENT_KILLED, 1, {{P, ""}, {W, "killed"}, {P, ""}, {W, "with"}, {T, ""}}},
    {LOGEVENT_ATTACKED, 1, {{P, ""}, {W, "attacked"}, {P, ""}, {W, "with"}, {T, ""}}},
    {LOGEVENT_TRIGGERED_AGAINST, 1, {{P, ""}, {W, "triggered"}, {T, ""}, {W, "against"}, {P, ""}}},
    {LOGEVENT_WORLD_TRIGGERED, 1, {{W, "World"}, {W, "triggered"}, {T, ""}}},
    {LOGEVENT_PLAYER_TRIGGERED, 1, {{P, ""}, {W, "triggered"}, {T, ""}}},
    {LOGEVENT_TEAM_TRIGGERED, 1, {{W, "Team"}, {T, ""}, {W, "triggered"}, {T, ""}}},
    {LOGEVENT_SAY, 1, {{P, ""}, {W, "say"}, {T, ""}}},
    {LOGEVENT_SAY_TEAM, 1, {{P, ""}, {W, "say_team"}, {T, ""}}},
    {LOGEVENT_TEAM_ALLIANCE, 1,
     {{W, "Team"}, {T, ""}, {W, "formed"}, {W, "alliance"}, {W, "with"}, {W, "team"}, {T, ""}}},
    {LOGEVENT_TEAM_SCORED, 1, {{W, "Team"}, {T, ""}, {W, "scored"}, {T, ""}, {W, "with"}, {T, ""}, {W, "players"}}},
    {LOGEVENT_TELL, 1, {{P, ""}, {W, "tell"}, {P, ""}, {W, "message"}, {T, ""}}},
    {LOGEVENT_PLAYER_SCORED, 1, {{W, "Player"}, {T, ""}, {W, "scored"}, {T, ""}}},
    {LOGEVENT_SELECTED_WEAPON, 1, {{P, ""}, {W, "selected"}, {W, "weapon"}, {T, ""}}},
    {LOGEVENT_ACQUIRED_WEAPON, 1, {{P, ""}, {W, "acquired"}, {W, "weapon"}, {T, ""}}},
    {LOGEVENT_SUICIDE, kModFrontline, {{P, ""}, {W, "killed"}, {W, "self"}, {W, "with"}, {T, ""}}},
    {LOGEVENT_ENTERED_GAME, kModFrontline, {{PN, ""}, {W, "has"}, {W, "entered"}, {W, "the"}, {W, "game"}}},
    {LOGEVENT_CAPTURING_POINT, kModFrontline, {{P, ""}, {W, "is"}, {W, "capturing"}, {W, "point"}, {T, ""}}},
    {LOGEVENT_STOPPED_CAPTURING, kModFrontline, {{P, ""}, {W, "stopped"}, {W, "capturing"}, {W, "point"}, {T, ""}}},
    {LOGEVENT_CAPTURED_POINT, kModFrontline, {{P, ""}, {W, "captured"}, {W, "point"}, {T, ""}}},
    {LOGEVENT_KILLED_BY_WORLD, kModFrontline, {{P, ""}, {W, "killed"}, {W, "by"}, {W, "world"}, {W, "with"}, {T, ""}}},
    {LOGEVENT_LOADED, kModFrontline, {{T, ""}, {W, "loaded"}}},
    {LOGEVENT_ALL_POINTS_CAPTURED, kModFrontline,
     {{T, ""}, {W, "Win"}, {W, "-"}, {W, "All"}, {W, "points"}, {W, "were"}, {W, "Captured"}}},
    {LOGEVENT_POINTS_NOT_CAPTURED, kModFrontline,
     {{T, ""}, {W, "Win"}, {W, "-"}, {T, ""}, {W, "points"}, {W, "were"}, {W, "NOT"}, {W, "Captured"}}},
    {LOGEVENT_TEAM_SCORED, kModDod, {{T, ""}, {W, "scored"}, {T, ""}, {W, "with"}, {T, ""}, {W, "players"}}},
    {LOGEVENT_TRIGGERED_A, kModDod, {{P, ""}, {W, "triggered"}, {W, "a"}, {T, ""}, {W, "-"}, {T, ""}}},
    {LOGEVENT_TEAM_TRIGGERED_A, kModDod,
     {{W, "Team"}, {T, ""}, {W, "triggered"}, {W, "a"}, {T, ""}, {W, "-"}, {T, ""}}},
    {LOGEVENT_TRIGGERED_AGAINST_WITH, kModTfc,
     {{P, ""}, {W, "triggered"}, {T, ""}, {W, "against"}, {P, ""}, {W, "with"}, {T, ""}}},
};

// The trailing groups "(name)" and "(name value)" after a pattern; false when
// another word follows the pattern.
bool ReadProperties(const CStrVector& words, size_t from, CRuleList& properties) {
    properties.clear();
    for (size_t i = from; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word.size() < 2 || word[0] != '(') return false;
        // A group closed within the same word is a flag: (headshot) is stored as headshot with the
        // value 1.
        if (word.back() == ')') {
            properties.Add(word.substr(1, word.size() - 2), "1");
        } else {
            if (i + 1 == words.size()) return false;
            const std::string& value = words[++i];
            // The value is the next word without its last character, the closing bracket:
            // "(health" and "73)" give health with the value 73. The test for an empty word keeps
            // the length from wrapping.
            properties.Add(word.substr(1), value.substr(0, value.empty() ? 0 : value.size() - 1));
        }
    }
    return true;
}

// Names the event by the first row that passes. Rejected rows leave what
// they wrote into the event: the views read it.
void MatchPatterns(std::string_view text, int modId, CServerLogLine& line) {
    CLogEvent& event = *line.event;
    CStrVector words;
    words.ParseCommandLine(text, false);
    std::vector<LogSpan> spans(words.size());
    // The search moves on past each word found, so a repeated word gets its own place: in "team
    // red team" the second team spans 9 to 13. A word that does not occur in the text as parsed
    // keeps its default span.
    size_t searchFrom = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        const size_t at = text.find(words[i], searchFrom);
        if (at == std::string_view::npos) continue;
        spans[i] = {int32_t(at), int32_t(at + words[i].size()), 0};
        searchFrom = at + words[i].size();
    }

    for (const LogPatternRow& row : g_LogLinePatterns) {
        if (row.modFilter != 1 && row.modFilter != modId) continue;
        // Unlike the event's texts, the marked ranges must not survive a rejected row.
        line.ranges.clear();
        int players = 0;
        int texts = 0;
        bool passed = true;
        size_t i = 0;
        for (; i < 8 && row.items[i].type != LPI_END && passed; ++i) {
            if (i >= words.size()) {
                passed = false;
                break;
            }
            const std::string& word = words[i];
            switch (row.items[i].type) {
                case LPI_WORD: passed = word == row.items[i].word; break;
                case LPI_PLAYER:
                case LPI_PLAYER_NO_TEAM: {
                    CLogPlayer& player = players == 0 ? event.player1 : event.player2;
                    // For the form without a team, a word that fails is tried again with an empty
                    // pair of angle brackets added, which stands for an empty team.
                    passed = player.Parse(word) || (row.items[i].type == LPI_PLAYER_NO_TEAM && player.Parse(word + "<>"));
                    line.ranges.push_back({spans[i].start, spans[i].end, ++players});
                    break;
                }
                default:
                    event.args[texts++] = word;
                    line.ranges.push_back({spans[i].start, spans[i].end, 0});
                    break;
            }
        }
        // i now stands behind the last pattern word, so only bracketed groups may follow; any
        // other word sends the search on to the next row. When no row passes, the kind stays as it
        // was.
        if (passed && ReadProperties(words, i, event.properties)) {
            event.kind = row.kind;
            return;
        }
    }
}

bool IsBlank(char c) { return c == ' '; }

// The parts of an "Rcon:" or "Bad Rcon:" event text: «Rcon: "rcon 123
// "password" command" from "1.2.3.4:27005"».
struct RconFormA {
    // commandEnd is filled in even when this is false, and RedactRconLine relies on that.
    bool ok = false;
    size_t passwordBegin = 0, passwordEnd = 0;  // the password without quotes
    size_t commandBegin = 0;
    size_t commandEnd = 0;  // the " from " quote
};

// start is the place right after the word rcon. From there the text must hold an optional number,
// a password, and the command up to the quote before "from"; a step that does not fit returns with
// ok still false.
RconFormA ReadFormA(std::string_view e, size_t start) {
    RconFormA form;
    const size_t q = e.find("\" from \""sv);
    form.commandEnd = q == std::string_view::npos ? e.size() : q;
    if (q == std::string_view::npos || !e.ends_with('"') || q + 8 >= e.size()) return form;
    const std::string_view head = e.substr(0, q);
    size_t p = start;
    while (p < q && IsBlank(head[p])) ++p;
    const size_t digits = p;
    while (p < q && head[p] >= '0' && head[p] <= '9') ++p;
    // Digits count only as a word of their own: 123 is skipped, while 123abc makes the text
    // unreadable.
    if (p > digits && (p == q || !IsBlank(head[p]))) return form;
    while (p < q && IsBlank(head[p])) ++p;
    // A quoted password may hold blanks and ends at the next quote; a bare one ends at the first
    // blank and must have one after it.
    if (p < q && head[p] == '"') {
        const size_t close = head.find('"', p + 1);
        if (close == std::string_view::npos) return form;
        form.passwordBegin = p + 1;
        form.passwordEnd = close;
        p = close + 1;
    } else {
        form.passwordBegin = p;
        while (p < q && !IsBlank(head[p])) ++p;
        form.passwordEnd = p;
        if (p == q) return form;
    }
    while (p < q && IsBlank(head[p])) ++p;
    form.commandBegin = p;
    form.ok = true;
    return form;
}

// Replaces the value of an "rcon_password" command in [begin, end) of text.
void RedactPasswordCommand(std::string& text, size_t begin, size_t end) {
    // Acts only when a value follows: "rcon_password abc" becomes "rcon_password ***", while the
    // bare name stays as it is. Both offsets count from the start of text.
    static constexpr std::string_view kCommand = "rcon_password"sv;
    const std::string_view command = std::string_view(text).substr(begin, end - begin);
    if (command.size() <= kCommand.size() || !IsBlank(command[kCommand.size()]) ||
        !EqualsNoCase(command.substr(0, kCommand.size()), kCommand))
        return;
    text.replace(begin + kCommand.size() + 1, command.size() - kCommand.size() - 1, "***");
}

// Removes the RCON password (and a new one set by "rcon_password") from the
// line, which begins with the event text at prefix.
void RedactRconLine(std::string& line, size_t prefix) {
    // e looks into line and is not to be used once line has been changed; from then on only the
    // offsets count.
    const std::string_view e = std::string_view(line).substr(prefix);
    // Becomes the place of the blank after the word rcon: 11 in the first form, 15 in the second.
    size_t start = 0;
    if (e.starts_with("Rcon: \"rcon "sv)) {
        start = 11;
    } else if (e.starts_with("Bad Rcon: \"rcon "sv)) {
        start = 15;
    } else if (e.starts_with("rcon from \""sv)) {
        // «rcon from "addr": command "text"»: the command is the rest after
        // the fourth word.
        const size_t open = e.find(": command \""sv);
        if (open == std::string_view::npos) return;
        // 11 is the length of the text searched for, so begin is the first byte within the quotes;
        // end leaves out the closing quote if there is one.
        const size_t begin = open + 11;
        const size_t end = e.ends_with('"') && e.size() > begin ? e.size() - 1 : e.size();
        RedactPasswordCommand(line, prefix + begin, prefix + end);
        return;
    } else {
        return;
    }
    const RconFormA form = ReadFormA(e, start);
    // The cut runs from the blank after rcon to the quote before "from", or to the end of the line
    // if there is none; max keeps the length from wrapping below zero.
    if (!form.ok) {
        // Unreadable: nothing of the command may be kept.
        line.replace(prefix + start, std::max(form.commandEnd, start) - start, " ***");
        return;
    }
    // Done back to front: the command lies behind the password, so changing the password's length
    // first would shift the command's offsets.
    RedactPasswordCommand(line, prefix + form.commandBegin, prefix + form.commandEnd);
    line.replace(prefix + form.passwordBegin, form.passwordEnd - form.passwordBegin, "***");
}

// Reads text that has been redacted, so the password is three stars by now and the form still
// fits. args[0] gets the command, args[1] the sender's address and args[2] the command's name.
void ReadRconEvent(std::string_view e, CLogEvent& event, int kind, size_t start) {
    const RconFormA form = ReadFormA(e, start);
    if (!form.ok) return;
    event.kind = kind;
    event.args[0] = e.substr(form.commandBegin, form.commandEnd - form.commandBegin);
    event.args[1] = e.substr(form.commandEnd + 8, e.size() - 1 - (form.commandEnd + 8));
    // The command's name: its first word.
    CStrVector words;
    words.ParseCommandLine(event.args[0], true, 2);
    if (!words.empty()) event.args[2] = words[0];
}

void ReadRconFromEvent(std::string_view e, CLogEvent& event) {
    CStrVector words;
    words.ParseCommandLine(e, false, 5);
    if (words.size() != 5 || words[3] == "connected") return;
    const std::string& address = words[2];
    const std::string& command = words[4];
    if (!address.ends_with(':') || !(command.starts_with('"') || command.ends_with('"'))) return;
    event.kind = LOGEVENT_RCON;
    // The outer quotes are cut and "rcon " is put in front: a quoted status gives "rcon status" in
    // args[0] and "status" in args[2]. ReadRconEvent, by contrast, stores the command without that
    // word.
    event.args[0] = "rcon " + (command.size() >= 2 ? command.substr(1, command.size() - 2) : std::string());
    event.args[1] = address.substr(0, address.size() - 1);
    words.ParseCommandLine(event.args[0], true);
    if (words.size() >= 2) event.args[2] = words[1];
}

void ReadAdminModEvent(std::string_view e, CLogEvent& event) {
    static constexpr std::pair<std::string_view, int> kForms[] = {
        {"ADMIN Command: Admin used command "sv, LOGEVENT_ADMINMOD_COMMAND},
        {"(typesay) "sv, LOGEVENT_ADMINMOD_TYPESAY},
        {"(say) "sv, LOGEVENT_ADMINMOD_SAY},
        {"(centersay) "sv, LOGEVENT_ADMINMOD_CENTERSAY},
        {"(Admin) "sv, LOGEVENT_ADMINMOD_ADMIN},
    };
    e.remove_prefix(8);
    // Stays the kind when the text fits none of the forms; args[0] is then not set.
    event.kind = LOGEVENT_ADMINMOD;
    for (const auto& [start, kind] : kForms) {
        if (!e.starts_with(start)) continue;
        event.args[0] = e.substr(start.size());
        event.kind = kind;
        return;
    }
}

void ReadClanModEvent(std::string_view e, CLogEvent& event) {
    static constexpr std::pair<std::string_view, int> kForms[] = {
        {"(motd)"sv, LOGEVENT_CLANMOD_MOTD},
        {"(cm_say)"sv, LOGEVENT_CLANMOD_SAY},
        {"(cm_sayadmin)"sv, LOGEVENT_CLANMOD_SAYADMIN},
        {"(cm_saycenter)"sv, LOGEVENT_CLANMOD_SAYCENTER},
    };
    event.kind = LOGEVENT_CLANMOD;
    // The tag comes in two lengths, so the cut goes behind its bracket and one blank.
    e.remove_prefix(std::min(e.find(']') + 2, e.size()));
    CStrVector words;
    words.ParseCommandLine(e, false, 2);
    if (words.size() != 2) return;
    // The cast in the trimming matters for bytes above 0x7f: as signed characters they would count
    // as smaller than a blank, and the end of a non-ASCII text would be lost.
    std::string& rest = words[1];
    while (!rest.empty() && static_cast<unsigned char>(rest.back()) <= ' ') rest.pop_back();
    for (const auto& [first, kind] : kForms) {
        if (words[0] != first) continue;
        event.args[0] = rest;
        event.kind = kind;
        return;
    }
}

// The address that names a server's log folder: the listed entry's with its
// host text, so a server added by name keeps one folder with the
// application's own log files; the dotted address of a state without an entry.
CHostAddress LogFileAddress(IRconQuery& query) {
    if (const CServerEntry* entry = query.BoundEntry()) return entry->Address();
    CHostAddress address;
    address.SetEndpoint(query.BoundState().Address());
    return address;
}

// The cache's copy of a line just added, with what its listeners marked; the
// line itself when a listener already took the copy out.
const CServerLogLine& StoredCopy(const CServerRconData& rcon, const CServerLogLine& line) {
    if (rcon.GetCount() == 0) return line;
    const CServerLogLine& last = rcon.ElementAt(rcon.GetCount() - 1);
    // The last element may be another line by now, so time and text must both agree, and the event
    // must still be there.
    return last.time == line.time && last.text == line.text && last.event ? last : line;
}

}  // namespace

// Takes one line and the length of its prefix; false only for empty input. A dropped repeat also
// gives true.
bool ProcessLogLine(IRconQuery& query, std::string_view given, size_t prefixLength, bool fromLogStream) {
    if (given.empty()) return false;
    query.ChangeMask() |= kServerChangeRconText;
    CServerState& state = query.BoundState();
    CServerRconData& rcon = state.Rcon();
    const CTimeMs now = state.Context().Now();

    std::string text(given);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // The event keeps this length in one byte, hence the limit of 255.
    const size_t prefix = std::min({prefixLength, text.size(), size_t(255)});
    // Comes before the comparison below because the cached lines are redacted too, and before the
    // text is stored, parsed or written to files.
    RedactRconLine(text, prefix);

    if (rcon.GetCount() > 0) {
        // A repeat has the same text, came the same way and follows within 250 ms; a copy that
        // came the other way is not dropped.
        const CServerLogLine& newest = rcon.ElementAt(rcon.GetCount() - 1);
        if (newest.event && newest.text == text &&
            ((newest.event->flags & kEventFromLogStream) != 0) == fromLogStream && now - newest.time <= 250)
            return true;
    }

    CServerLogLine line(now, RLK_LOG, std::move(text), kStateNone, 0);
    line.flags |= kLineSingle;
    line.event = std::make_unique<CLogEvent>();
    CLogEvent& event = *line.event;
    event.prefixLength = uint8_t(prefix);
    if (fromLogStream) event.flags |= kEventFromLogStream;
    const std::string_view e = line.GetText();

    if (e.starts_with("Rcon: \"rcon "sv)) {
        ReadRconEvent(e, event, LOGEVENT_RCON, 11);
    } else if (e.starts_with("Bad Rcon: \"rcon "sv)) {
        ReadRconEvent(e, event, LOGEVENT_BAD_RCON, 15);
    } else if (e.starts_with("rcon from \""sv)) {
        ReadRconFromEvent(e, event);
    } else if (e.starts_with("[ADMIN] "sv)) {
        ReadAdminModEvent(e, event);
    } else if (e.starts_with("[CM] "sv) || e.starts_with("[CLANMOD] "sv)) {
        ReadClanModEvent(e, event);
    } else if (e.starts_with("[META] "sv)) {
        event.kind = LOGEVENT_META;
    } else {
        // Only lines of this last group touch the player records. The new line is not in the cache
        // yet, so the search there for a player's address meets earlier lines only.
        MatchPatterns(e, state.GetModId(), line);
        if (ApplyLogEventToPlayers(state, event)) query.ChangeMask() |= kServerChangePlayers;
    }
    // Appends to the line's text, so it must follow the reading: e may no longer point to valid
    // text afterwards.
    AnnotateRconSender(state, line);

    if (const auto command = LogAddressCommand(state, event))
        if (ILogStreamHost* host = query.LogStreamHost()) host->SendRconText(query, *command, kRconOriginAutomatic);

    if (event.kind == LOGEVENT_NONE) line.relayState = 1;
    if (fromLogStream) {
        // Setting the log address anew restarts the wait for the stream.
        const bool readdressed = event.kind == LOGEVENT_RCON && EqualsNoCase(event.args[2], "logaddress");
        rcon.lastLogTime = readdressed ? CTimeMs() : now;
    }
    // Lines from console text end here, in the cache; only stream lines go on to the log files.
    if (!rcon.AddLine(line, true) || !fromLogStream) return true;
    if (ILogStreamHost* host = query.LogStreamHost())
        if (const CServerLogFiles* files = host->LogFiles())
            WriteLogFiles(*files, state, LogFileAddress(query), StoredCopy(rcon, line));
    return true;
}
