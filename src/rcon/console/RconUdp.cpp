// The UDP dialects: Half-Life (with its challenge), the Quake 3 family, Medal
// of Honor and id Tech 4. Commands leave as one datagram each; replies come
// back as print answers (joined here when split), or for Half-Life through
// the log stream.
#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "config/games/GameDef.h"
#include "model/LogLine.h"
#include "model/ServerChange.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "rcon/RconFlow.h"
#include "rcon/RconQuery.h"

namespace {

constexpr std::string_view kConnectionless("\xff\xff\xff\xff", 4);
// A print answer with a line feed and shorter than this is taken as complete.
constexpr size_t kCompleteBelow = 230;
// Line feeds are counted from this offset on.
constexpr size_t kLineFeedOffset = 11;
// Newest lines looked at to tell a log streamed through print answers.
constexpr size_t kStreamLines = 5;

bool WritesChallenge(const CServerState& state) {
    return state.GetGameKind() == int(GameKind::HL) || state.GetGameKind() == int(GameKind::HLWON);
}

uint32_t DialectOptions(const CServerState& state) {
    const CGameDef* game = state.GetGameDef();
    return game && game->RconData ? game->RconData->Options : 0;
}

// The time of the newest command in the server's console, 0 when none.
CTimeMs NewestCommandTime(const CServerRconData& rcon) {
    const auto& lines = rcon.Lines();
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (it->IsCommand()) return it->time;
    return CTimeMs();
}

// The command a Half-Life rejection refuses: the newest one still waiting
// within the answer window. Commands sent after it carried the same stale
// challenge and are refused by later rejections; older waiting ones are
// mostly commands whose plain replies never pair (kind 0).
CServerLogLine* NewestWaitingCommand(CServerRconData& rcon, CTimeMs now) {
    for (size_t i = rcon.GetCount(); i-- > 0;) {
        CServerLogLine& line = rcon.ElementAt(i);
        const int64_t age = now - line.time;
        if (age >= CServerRconData::kAnswerWindowMs) break;
        if (age >= 0 && line.GetState() == kStateWaiting) return &line;
    }
    return nullptr;
}

}  // namespace

std::string BuildRconDatagram(int protocol, uint32_t challenge, std::string_view password, std::string_view command) {
    std::string out;
    out.reserve(password.size() + command.size() + 32);
    switch (protocol) {
        case kRconProtocolHL:
        case kRconProtocolQ3:
        case kRconProtocolMoHAA:
            out += kConnectionless;
            if (protocol == kRconProtocolMoHAA) out += '\x02';
            out += "rcon ";
            if (challenge != 0) (out += std::to_string(challenge)) += ' ';
            ((out += '"') += password) += "\" ";
            out += command;
            out += '\0';
            break;
        case kRconProtocolD3:
            out += "\xff\xff" "rcon";
            out += '\0';
            out += password;
            out += '\0';
            out += command;
            out += '\0';
            break;
        default:
            break;
    }
    return out;
}

bool ReadRconChallenge(std::string_view text, uint32_t& challenge) {
    // A bounded copy: strtoul needs a terminated text.
    std::string digits(text.substr(0, 32));
    const char* start = digits.c_str();
    while (*start == ' ' || *start == '\t') ++start;
    if (*start == '-') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(start, &end, 10);
    if (end == start || errno == ERANGE || value == 0 || value > 0xFFFFFFFFull) return false;
    challenge = uint32_t(value);
    return true;
}

bool CRconFlow::RequestRconChallenge(IRconQuery& query) {
    CServerState& state = query.BoundState();
    if (state.GetRconProtocol() != kRconProtocolHL) return false;
    CServerRconData& rcon = state.Rcon();
    const CTimeMs now = Now();
    // Forged rejections must not turn us into a datagram pump.
    if (rcon.challengeRequestTime != 0 && now - rcon.challengeRequestTime < kChallengeIntervalMs &&
        now >= rcon.challengeRequestTime) {
        challengeWanted_.FindOrInsert(state.Address()) = true;
        return false;
    }
    challengeWanted_.Remove(state.Address());
    rcon.challengeRequestTime = now;
    query.SendDatagram(std::string(kConnectionless) + "challenge rcon", state.Address());
    return true;
}

RconSendResult CRconFlow::SendRconUdp(IRconQuery& query, std::string_view command, int origin, bool) {
    CServerEntry* entry = query.BoundEntry();
    if (!entry) return RCON_FAILED;
    CServerState& state = query.BoundState();
    CServerRconData& rcon = state.Rcon();
    const uint32_t options = DialectOptions(state);
    const CTimeMs now = Now();

    if (WritesChallenge(state) && rcon.challenge == 0 && !entry->rconOldProtocol) {
        AddNote(query, IDS_ERROR_NORCONCHALLENGE);
        RequestRconChallenge(query);
        return RCON_FAILED;
    }
    // A command that has to wait queues, and while it is queued the server
    // is queried only now and then, in a slot of the spacing.
    if (!Spaced(state)) return RCON_PENDING;

    const int protocol = state.GetRconProtocol();
    std::string text(command);
    if (!text.empty() && text.back() == '\t') {
        text.pop_back();
        text.insert(0, protocol == kRconProtocolD3 ? "listcmds " : "cmdlist ");
    }
    CServerLogLine echo(now, RLK_REPLY, std::string(command), kStateWaiting, origin);
    ClassifyRconCommand(query, text, echo);

    const uint32_t challenge = WritesChallenge(state) ? rcon.challenge : 0;
    std::string datagram = BuildRconDatagram(protocol, challenge, entry->rconPassword, text);
    if (datagram.empty()) return RCON_FAILED;
    if (challenge != 0 && entry->rconOldProtocol) {
        // A server that gives challenges is driven with them from now on.
        entry->rconOldProtocol = 0;
        query.UpdateServer(*entry, kServerChangeRconSettings);
    }

    CEndpoint destination = entry->Address().endpoint;
    if (entry->QueryPort() != 0 && !(options & kRconSecondPort)) destination.port = entry->QueryPort();
    query.SendDatagram(std::move(datagram), destination);
    HidePasswordValue(state, echo);
    rcon.AddLine(echo, false);
    query.UpdateServer(*entry, kServerChangeRconText);
    return RCON_SENT;
}

// Spaced against the newest command and the newest query, not any line: a
// server whose log or replies keep coming would otherwise hold its queue for
// ever.
bool CRconFlow::Spaced(const CServerState& state) const {
    if (!(DialectOptions(state) & kRconQueue)) return true;
    const CServerRconData* rcon = state.RconIfAny();
    const CTimeMs last = std::max(rcon ? NewestCommandTime(*rcon) : CTimeMs(), state.lastQueryTime);
    const CTimeMs now = Now();
    return last == 0 || now < last || now - last >= kSpacingMs;
}

bool CRconFlow::OnRconChallenge(IRconQuery& query, std::string_view text) {
    CServerEntry* entry = query.BoundEntry();
    if (!entry) return true;
    uint32_t challenge = 0;
    if (!ReadRconChallenge(text, challenge)) return true;
    query.BoundState().Rcon().challenge = challenge;
    query.ChangeMask() |= kServerChangeChallenge;
    if (entry->rconOldProtocol) {
        entry->rconOldProtocol = 0;
        query.ChangeMask() |= kServerChangeRconSettings;
    }
    return true;
}

bool CRconFlow::OnRejectAnswer(IRconQuery& query, std::string_view text) {
    if (!query.BoundEntry()) return true;
    CServerRconData& rcon = query.BoundState().Rcon();
    rcon.SetAnswerType(kRconStatusBadChallenge);
    rcon.challenge = 0;
    RequestRconChallenge(query);
    const CTimeMs now = Now();
    rcon.lastAnswerTime = now;
    text.remove_suffix(std::min<size_t>(2, text.size()));
    CServerLogLine line(now, RLK_REJECTED, std::string(text), kStateNone, 0);
    // The rejection settles the command it refuses, so that command no longer
    // takes a later reply of its kind.
    if (CServerLogLine* refused = NewestWaitingCommand(rcon, now)) {
        refused->SetState(kStateAnswered);
        line.SetOrigin(refused->GetOrigin());
    }
    rcon.AddLine(line, false);
    query.ChangeMask() |= kServerChangeRconText | kServerChangeChallenge;
    return true;
}

bool CRconFlow::OnPrintAnswer(IRconQuery& query, std::string text) {
    if (!query.BoundEntry()) return true;
    CServerState& state = query.BoundState();
    CServerRconData& rcon = state.Rcon();
    const bool empty = text.empty();
    const size_t lineFeeds =
        text.size() > kLineFeedOffset ? size_t(std::count(text.begin() + kLineFeedOffset, text.end(), '\n')) : 0;

    if (lineFeeds > 1) {
        rcon.printMode = 0;
    } else if (rcon.printMode != 1 && rcon.GetCount() >= kStreamLines) {
        size_t single = 0;
        for (size_t i = rcon.GetCount(); i-- > 0 && single < kStreamLines;) {
            const CServerLogLine& line = rcon.ElementAt(i);
            if (line.IsCommand() || !(line.flags & kLineSingle)) break;
            ++single;
        }
        if (single == kStreamLines) rcon.printMode = 1;  // the server streams its log as prints
    }

    const CEndpoint& address = state.Address();
    Held* held = heldPrint_.Find(address);
    std::string joined = held ? held->text + text : std::move(text);
    if ((rcon.printMode == 0 && lineFeeds >= 1 && joined.size() < kCompleteBelow) || empty ||
        joined.size() >= kMaxHeld) {
        heldPrint_.Remove(address);
        return Deliver(query, joined);
    }
    if (held) {
        held->text = std::move(joined);  // ages from its first piece
    } else {
        heldPrint_.FindOrInsert(address) = Held{std::move(joined), clock_.TickMs()};
    }
    return false;
}
