/*
 * Takes a raw RCON answer, files it in the server's line cache and hands it to the readers of the
 * server's protocol. The answer becomes a log line of a general kind, which is checked for
 * refusals and probe answers, split into lines and passed to one protocol's reader. The readers
 * share that log line and may replace its kind, so a later match overrides an earlier one. The
 * line enters the cache only after they have run, so their searches for a waiting command see just
 * what was there before.
 */
#include "rcon/replies/RconReply.h"

#include <algorithm>

#include "model/LogLine.h"
#include "model/ServerChange.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"
#include "rcon/replies/ListReply.h"
#include "rcon/RconQuery.h"
#include "rcon/RconTypes.h"
#include "rcon/replies/StatusReply.h"

namespace {

// Empty text is not a number, hence the separate test: all_of alone would be true for it.
bool IsAllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The RCON status a whole reply gives, and whether it is a refusal line.
int ReplyStatus(std::string_view text, bool& refused) {
    refused = true;
    // The whole raw reply is compared, before any splitting, so the closing line break is part of
    // three of these four messages. Longer output that merely quotes such a message is not taken
    // for a refusal.
    if (text == "Bad rcon_password.\n" || text == "Bad rconpassword.\n" || text == "Bad rcon password." ||
        text == "Invalid password.\n")
        return kRconStatusBadPassword;
    // Current Quake 3 engines without a password say so in their own words.
    if (text == "No rcon available." || text == "No rconpassword set on the server.\n") return kRconStatusFailed;
    refused = false;
    return kRconStatusOk;
}

bool IsProbeAnswer(const RconLines& lines) {
    // One line, or one line followed by an empty one; longer output that opens with the same words
    // is no probe answer.
    if (lines.size() != 1 && !(lines.size() == 2 && lines[1].empty())) return false;
    const std::string_view first = lines[0];
    return StartsWithNoCase(first, "qvox : ") || StartsWithNoCase(first, "qvox: ") ||
           first == "Unknown command \"qvox_test\"";
}

// The one-line replies of the ban files and filters that both dialects give;
// true when the line is one of them. "Writing ... banned.cfg." answers
// "writeid", "Writing ... listip.cfg." "writeip".
bool ReadBanFileReply(std::string_view text, CServerLogLine& line) {
    if (text.starts_with("Writing ")) {
        if (text.ends_with("banned.cfg."))
            line.kind = RLK_WRITEID;
        else if (text.ends_with("listip.cfg."))
            line.kind = RLK_WRITEIP;
        // Also true when neither ending fits. The kind then stays as it was, and the caller does
        // not go on to read the line as something else.
        return true;
    }
    if (text != "Filter removed.") return false;
    line.kind = RLK_REMOVEIP;
    return true;
}

// «sv_password is X»: the join password, "none" for no password.
void ReadPasswordReply(IRconQuery& query, std::string_view text, CServerLogLine& line) {
    CStrVector words;
    words.ParseCommandLine(text, false);
    // Exactly three words are needed, so a value that splits into several words is ignored rather
    // than stored in part.
    if (words.size() != 3 || words[0] != "sv_password" || words[1] != "is") return;
    // «sv_password is none» passes an empty password, which clears the stored one. Otherwise the
    // view points into words, which lives until the call returns.
    ApplyJoinPassword(query, "sv_password", words[2] == "none" ? std::string_view() : words[2], line);
}

void SetLogging(CServerState& state, bool on, CServerLogLine& line) {
    CServerRconData& rcon = state.Rcon();
    rcon.logging = on ? 1 : 0;
    rcon.loggingTime = state.Context().Now();
    line.kind = RLK_LOG_STATE;
}

// The first word of a command line, when there is one.
std::string FirstWord(std::string_view command) {
    CStrVector words;
    // Only the first word is used, so the limit of two spares splitting the rest.
    words.ParseCommandLine(command, true, 2);
    return words.empty() ? std::string() : words[0];
}

}  // namespace

RconLines SplitReply(std::string_view text) {
    RconLines lines;
    for (std::string_view line; CStringArrayEx::NextLine(text, line);) {
        lines.push_back(line);
        // The first empty line is already in the list, so at most kReplyEmptyRun - 1 more are
        // added. A run of any length thus yields no more than kReplyEmptyRun entries, while the
        // rest of the run is skipped in the text.
        if (line.empty())
            lines.insert(lines.end(), std::min(CStringArrayEx::SkipEmptyLines(text), kReplyEmptyRun - 1), line);
    }
    return lines;
}

// Raises the text change for every reply, whether or not a reader knows its form, and returns true
// in every case.
bool ProcessRconReply(IRconQuery& query, std::string_view text) {
    CServerState& state = query.BoundState();
    CServerRconData& rcon = state.Rcon();
    query.ChangeMask() |= kServerChangeRconText;

    CServerLogLine line(state.Context().Now(), RLK_REPLY, std::string(text), kStateNone, 0);
    // An answer without text is marked as a probe by flag; its kind is left alone.
    if (text.empty()) line.flags |= kLineProbe;

    bool refused = false;
    const int status = ReplyStatus(text, refused);
    if (refused) line.kind = RLK_BAD_PASSWORD;
    // The status change is reported only when SetAnswerType says so, unlike the text change above.
    if (rcon.SetAnswerType(status)) query.ChangeMask() |= kServerChangeRconStatus;

    const RconLines lines = SplitReply(text);
    // An empty reply also counts as single.
    if (lines.size() <= 1) line.flags |= kLineSingle;
    if (!lines.empty() && IsProbeAnswer(lines)) line.kind = RLK_PROBE;

    // Exactly one dialect reads the reply. For a protocol without a case the line is still stored,
    // with the kind found so far.
    switch (state.GetRconProtocol()) {
        case kRconProtocolHL: ProcessHLReply(query, lines, line); break;
        case kRconProtocolHL2: ProcessSourceReply(query, lines, line); break;
        case kRconProtocolBF:
        case kRconProtocolBF2: ProcessBFReply(query, lines, line); break;
        case kRconProtocolQ3:
        case kRconProtocolMoHAA: ProcessQ3Reply(query, lines, line); break;
        case kRconProtocolD3: ProcessD3Reply(state, lines, line); break;
        default: break;
    }

    // Stamped for refusals too: it tells when the server last answered, not when a command last
    // succeeded.
    rcon.lastAnswerTime = state.Context().Now();
    rcon.AddLine(line, true);
    return true;
}

// The readers run one after another and none stops the next; each has to recognise its own form. A
// kind set further down replaces one set earlier.
void ProcessHLReply(IRconQuery& query, const RconLines& lines, CServerLogLine& line) {
    CServerState& state = query.BoundState();
    ParseHLStatus(state, lines, line, query.ChangeMask());
    ParseHLBanLists(state, lines, line);
    ParseHLMapList(state, lines, line);
    ParseMetaModReply(query, lines, line);

    // The console answers with its usage text and the present state on a second line; only that
    // second line tells on from off. The match is exact, down to the two blanks and the lower-case
    // "usage".
    if (lines.size() == 2 && lines[0] == "usage:  log < on | off >") {
        if (lines[1] == "currently logging")
            SetLogging(state, true, line);
        else if (lines[1] == "not currently logging")
            SetLogging(state, false, line);
    }
    if (!lines.empty() && lines[0].starts_with("logaddress:  ")) line.kind = RLK_LOGADDRESS;

    // What follows are one-line answers. The ban file messages go first, and the password reader
    // gets only what no other test has claimed.
    if (lines.size() != 1) return;
    const std::string_view text = lines[0];
    if (ReadBanFileReply(text, line)) return;
    if (text.starts_with("removeid:  ")) {
        line.kind = RLK_REMOVEID;
    } else {
        ReadPasswordReply(query, text, line);
    }
}

void ProcessSourceReply(IRconQuery& query, const RconLines& lines, CServerLogLine& line) {
    CServerState& state = query.BoundState();
    if (lines.size() == 2 && lines[1].empty() && StartsWithNoCase(lines[0], "qvox : ")) line.kind = RLK_PROBE;

    ParseSourceStatus(state, lines, line, query.ChangeMask());
    ParseSourceMapList(state, lines, line);
    ParseSourceBanLists(state, lines, line);
    ParseMetaModSourceReply(query, lines, line);

    if (lines.size() == 2 && lines[0] == "Usage:  log < on | off >") {
        // A prefix test, because this dialect names the log target after the colon. The "not" line
        // has nothing variable and is compared whole.
        if (lines[1].starts_with("currently logging to: "))
            SetLogging(state, true, line);
        else if (lines[1] == "not currently logging")
            SetLogging(state, false, line);
    }

    if (lines.size() != 1) return;
    const std::string_view text = lines[0];
    if (ReadBanFileReply(text, line)) return;
    if (text.starts_with("UserID filter removed for")) {
        line.kind = RLK_REMOVEID;
    } else if (text.starts_with("logaddress_add: ")) {
        line.kind = RLK_LOGADDRESS_ADD;
    } else if (text.starts_with("logaddress_del: ")) {
        line.kind = RLK_LOGADDRESS_DEL;
    } else {
        ReadPasswordReply(query, text, line);
    }
}

// Only the first line is looked at for a title, and without one both lists stay untouched. Rows
// that do not fit are skipped and do not end the list.
void ParseSourceBanLists(CServerState& state, const RconLines& lines, CServerLogLine& line) {
    if (lines.empty()) return;
    CServerRconData& rcon = state.Rcon();
    if (lines[0].starts_with("IP filter list:")) {
        rcon.ipBans.clear();
        for (size_t i = 1; i < lines.size(); ++i) {
            // «1       10.  0.  0.  2 : 30.000 min»: four right-aligned
            // three-character numbers after a blank, then " : ".
            std::string_view text = lines[i];
            const size_t dot = text.find('.');
            // All places are counted from the first dot. In "1 192.168.  0.  1 : permanent" it is
            // at 5, so a blank must be at 1 and dots at 9 and 13. The bounds come first, as dot -
            // 4 and dot + 8 are read.
            if (dot == std::string_view::npos || dot < 4 || dot + 8 >= text.size() || text[dot - 4] != ' ' ||
                text[dot + 4] != '.' || text[dot + 8] != '.')
                continue;
            std::string address(text.substr(dot - 3, 15));
            std::erase(address, ' ');
            // The separator takes dot + 12 to dot + 14, so the duration starts at dot + 15, which
            // is 20 in the row above. A row that ends sooner gets an empty duration.
            const std::string_view duration = dot + 15 < text.size() ? text.substr(dot + 15, 18) : std::string_view();
            rcon.ipBans.push_back({CGlobalPlayerID::FromIP(address), std::string(duration), address});
        }
        rcon.SortBanLists();
        rcon.ipBansTime = state.Context().Now();
        line.kind = RLK_LISTIP;
    } else if (lines[0].starts_with("ID filter list:")) {
        rcon.idBans.clear();
        for (size_t i = 1; i < lines.size(); ++i) {
            CStrVector words;
            words.ParseCommandLine(lines[i], false, 4);
            // "1 STEAM_0:1:2 : permanent" fits: a number, the ID, a lone colon and the duration.
            // The colons inside the ID do no harm because the separator has to be a word of its
            // own.
            if (words.size() != 4 || words[2] != ":" || !IsAllDigits(words[0])) continue;
            rcon.idBans.push_back({CGlobalPlayerID::Parse(words[1]), words[3], words[1]});
        }
        rcon.SortBanLists();
        rcon.idBansTime = state.Context().Now();
        line.kind = RLK_LISTID;
    }
}

// Stores a password only when a recent command is still waiting for this variable; otherwise
// console output that happens to show the variable would change the entry. Returns true when the
// password was stored.
bool ApplyJoinPassword(IRconQuery& query, std::string_view variable, std::string_view password,
                       CServerLogLine& line) {
    CServerEntry* entry = query.BoundEntry();
    // Without a bound entry there is nowhere to keep the password, and the waiting command is left
    // waiting.
    if (!entry) return false;
    CServerRconData& rcon = query.BoundState().Rcon();
    const CTimeMs now = query.BoundState().Context().Now();
    // Newest first, so when the same variable was asked for twice, the later command is the one
    // answered.
    for (size_t i = rcon.GetCount(); i-- > 0;) {
        CServerLogLine& command = rcon.ElementAt(i);
        const int64_t age = now - command.time;
        // An age of exactly kAnswerWindowMs is already too old. A negative age means the command's
        // time lies ahead of the clock, and such a command is passed over too.
        if (age < 0 || age >= CServerRconData::kAnswerWindowMs || command.GetState() != kStateWaiting ||
            !EqualsNoCase(FirstWord(command.text), variable))
            continue;
        // Takes the command out of the waiting state, so a second reply cannot be matched to it
        // again.
        command.SetState(kStateAnswered);
        // The reply line takes over the command's origin, which ties the answer to whoever asked.
        line.SetOrigin(command.GetOrigin());
        entry->password.assign(password);
        query.ChangeMask() |= kServerChangeEntry;
        return true;
    }
    return false;
}
