/*
 * Carries one answer from a server into the stored state and the server lists, and serves as the
 * query object for remote-console traffic. A query starts bound to an entry or knows just an
 * address; remote-console answers bind it on demand through the controller. OnQueryFinished then
 * works in a fixed order: state, current server and list row, port change, challenge reply. These
 * steps share the query's flags, changeMask and entry, and leave every list change to the
 * controller.
 */
#include "engine/ServerListQuery.h"

#include <arpa/inet.h>

#include <utility>

#include "engine/ServerController.h"
#include "foundation/events/DebugLog.h"
#include "model/ModelServices.h"
#include "model/ServerChange.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "query/QueryPackets.h"
#include "query/SourceChallenge.h"
#include "rcon/log/LogStream.h"
#include "rcon/RconFlow.h"

namespace {

constexpr int32_t kPingWindowMs = 5000;
// A whole player list that comes at most this long after the previous one replaces it; after a
// longer gap the list starts afresh.
constexpr int64_t kPlayersReplaceMs = 30000;
constexpr int64_t kReplyWindowMs = 5000;

// Whether another listed server, or the current server when it is another,
// holds the address as its game or query port.
bool HeldByAnother(CServerController& controller, const CServerEntry& entry, const CEndpoint& at) {
    // The entry's own address is no conflict, so a change of the query port alone passes without a
    // lookup.
    if (at == entry.Address().endpoint) return false;
    const CServerEntry* holder = controller.FindServer(at.ip, at.port);
    return holder && !(holder->Address().endpoint == entry.Address().endpoint);
}

}  // namespace

CServerListQuery::CServerListQuery(const ServerListQueryServices& services, const CEndpoint& sender)
    : CServerQuery(sender, services.pendingAnswers), services_(services) {}

CServerListQuery::CServerListQuery(const ServerListQueryServices& services, CServerEntry& entry)
    : CServerQuery(entry.State().Address(), services.pendingAnswers), services_(services) {
    Bind(entry);
}

// Null when the controller finds no server under either port. The query keeps a pointer to the
// found entry, so it must not be used after that entry is gone.
std::unique_ptr<CServerListQuery> CServerListQuery::Create(const ServerListQueryServices& services, uint32_t ip,
                                                           uint16_t port, uint16_t altPort) {
    CServerEntry* found = services.controller.FindServer(ip, port, altPort);
    if (!found) return nullptr;
    return std::make_unique<CServerListQuery>(services, *found);
}

void CServerListQuery::RegisterFactory(const ServerListQueryServices& services) {
    if (services.rcon) services.rcon->ProcessPending();
}

void CServerListQuery::Bind(CServerEntry& entry) { BindState(entry.State(), &entry); }

RconSendResult CServerListQuery::SendRconText(std::string_view text, int origin, bool force) {
    if (!services_.rcon || !entry) return RCON_FAILED;
    return services_.rcon->SendRcon(*this, text, origin, force);
}

// A lm_addr rule that parses with a port decides alone: just that address may forward. Otherwise
// the forwarder must share the server's IP and use its game or query port: for game port 27015 and
// query port 27016, both pass and 27017 does not.
bool MayForwardFor(const CServerEntry& server, const CEndpoint& forwarder) {
    std::string rule;
    CEndpoint named;
    if (server.State().rules.GetString("lm_addr", rule) && named.ParseNumeric(rule, 0) && named.port != 0)
        return named == forwarder;
    const CEndpoint& game = server.Address().endpoint;
    return forwarder.ip == game.ip &&
           (forwarder.port == game.port || (server.QueryPort() != 0 && forwarder.port == server.QueryPort()));
}

bool CServerListQuery::ForwardTrusted(const CServerEntry& server) const {
    return forwardedBy.ip == kIpNone || MayForwardFor(server, forwardedBy);
}

// Looks the server up without binding, so it can be asked before the query has an entry. A
// forwarded answer for an unlisted server is refused.
bool CServerListQuery::TrustForwarded() const {
    if (forwardedBy.ip == kIpNone) return true;
    const CServerEntry* named = services_.controller.FindServer(address.ip, address.port);
    return named != nullptr && ForwardTrusted(*named);
}

bool CServerListQuery::BindForRcon() {
    if (!entry) {
        CServerEntry* found = services_.controller.FindServer(address.ip, address.port);
        if (!found) return false;
        Bind(*found);
    }
    // Checked on every call, also when the entry was bound earlier; a refused forwarder leaves the
    // binding in place.
    return ForwardTrusted(*entry);
}

// This and the three handlers below test their service first, so nothing is looked up or bound
// without it. False means the answer was not taken.
bool CServerListQuery::OnPrintAnswer(std::string text) {
    return services_.rcon && BindForRcon() && services_.rcon->OnPrintAnswer(*this, std::move(text));
}

bool CServerListQuery::OnLogAnswer(const std::string& text, bool sourceForm) {
    return services_.pendingLog && BindForRcon() && ::OnLogAnswer(*this, *services_.pendingLog, text, sourceForm);
}

bool CServerListQuery::OnRconChallenge(std::string_view bytes) {
    return services_.rcon && BindForRcon() && services_.rcon->OnRconChallenge(*this, bytes);
}

bool CServerListQuery::OnRejectAnswer(std::string_view bytes) {
    return services_.rcon && BindForRcon() && services_.rcon->OnRejectAnswer(*this, bytes);
}

// Callers need a reference even before an entry is bound; they then get the registry's dummy
// state, which stands for no listed server.
CServerState& CServerListQuery::BoundState() {
    return entry ? entry->State() : services_.controller.GetRegistry().Dummy();
}

CServerEntry* CServerListQuery::FindServer(const CEndpoint& at) {
    return services_.controller.FindServer(at.ip, at.port);
}

void CServerListQuery::UpdateServer(CServerEntry& server, uint32_t mask) {
    services_.controller.UpdateServer(server, mask, nullptr);
}

void CServerListQuery::SendDatagram(std::string bytes, const CEndpoint& destination) {
    services_.sender.Send(bytes, destination);
}

void CServerListQuery::SendPacket(std::string bytes, const CEndpoint& destination) {
    services_.sender.Send(bytes, destination);
}

void CServerListQuery::WriteLog(const std::string& message) {
    if (!services_.log) return;
    // Strangers' datagrams must not fill the disk: only a listed server's
    // faults are written, each address at most so often.
    if (!entry && !services_.controller.FindServer(address.ip, address.port)) return;
    // Asked after the listing check, so unlisted addresses never reach the limiter.
    if (services_.parseFaults && !services_.parseFaults->Allow(address, services_.model.Tick())) return;
    services_.log(address.Format() + " " + message + "\n");
}

// A reply goes just to the bound server's IP, on whichever port, and within 5 seconds of our last
// query to it: 4 seconds after it passes, 6 seconds after it does not. A time of 0 counts as never
// asked.
bool CServerListQuery::MayReplyTo(const CEndpoint& destination) const {
    if (entry == nullptr || destination.ip != entry->Address().endpoint.ip) return false;
    const CTimeMs asked = entry->State().lastQueryTime;
    return asked != 0 && services_.model.Now() - asked <= kReplyWindowMs;
}

// Moves rules, info and mostly players out of q, so the caller must read or extend those before
// the call. The returned mask names the parts that changed, for the list row and the views.
uint32_t StoreAnswer(CServerState& s, CServerQuery& q, CTimeMs now, uint32_t tick) {
    uint32_t changeMask = 0;
    const uint32_t flags = q.flags;
    s.banned = (flags & QF_BANNED) ? 1 : 0;
    if (s.banned) changeMask |= kServerChangePing;
    if (flags & QF_ANSWERED) {
        changeMask |= kServerChangePing;
        if (s.pingSentTick != 0) {
            // The unsigned difference survives a wrap of the tick: sent at 0xFFFFFFF0 and answered
            // at 0x10 gives 32 ms. A negative or too long time gives no sample, yet the ping still
            // counts as answered.
            const int32_t d = int32_t(tick - s.pingSentTick);
            if (d >= 0 && d <= kPingWindowMs) s.AddPingSample(d, now);
        }
        // Zero means no ping is waiting, so a second answer to the same ping adds no sample.
        s.pingSentTick = 0;
        s.MarkAnswered(kRequestPing, tick);
    }
    if (flags & QF_PLAYERS) {
        changeMask |= kServerChangePlayers;
        if (flags & QF_PLAYERS_PARTIAL) s.players.Merge(q.players, true, tick);
        else {
            if (s.playersTime != 0 && now - s.playersTime <= kPlayersReplaceMs) s.players.Replace(std::move(q.players), tick);
            else s.players.Assign(q.players);
        }
        s.playersTime = now;
        s.MarkAnswered(kRequestPlayers, tick);
    }
    if (flags & QF_RULES) {
        changeMask |= kServerChangeRules;
        s.rules = std::move(q.rules);
        s.rulesTime = now;
        s.MarkAnswered(kRequestRules, tick);
    }
    // These values are kept apart from the full rules and do not mark the rules request as
    // answered, though they share its time stamp.
    if (flags & QF_INFO_VALUES) {
        changeMask |= kServerChangeRules;
        s.infoRules = std::move(q.infoValues);
        s.rulesTime = now;
    }
    if (flags & QF_LIMITS) {
        changeMask |= kServerChangeLimits;
        s.limits = q.limits;
        // Set after the copy, which would overwrite it.
        s.limits.time = now;
    }
    if ((flags & QF_GAME) && s.SetGameKind(q.game)) changeMask |= kServerChangeGameKind;
    if (flags & QF_INFO) {
        changeMask |= kServerChangeInfo;
        s.info = std::move(q.info);
        s.infoTime = now;
        s.MarkAnswered(kRequestInfo, tick);
    }
    s.NoteChange(changeMask);
    return changeMask;
}

void CServerListQuery::OnQueryFinished() {
    if (entry == nullptr) return;
    // The state the answer came for, also once the entry moved on.
    CServerState& answered = entry->State();
    // Compared by address, since the controller holds the current server as its own copy, not as
    // the list's entry.
    const bool isCurrent = answered.Address() == services_.controller.GetCurrentServer().State().Address();
    Apply_Parse();
    StoreResults(isCurrent);
    TakeIntoList(isCurrent);
    FollowGamePort();
    AnswerChallenge(answered);
}

void CServerListQuery::StoreResults(bool isCurrent) {
    CServerState& s = entry->State();
    const core::ServerModelContext& model = services_.model;
    // Read before StoreAnswer overwrites it; going from 3 to 4 players can beep, from 4 to 3
    // cannot.
    const uint16_t oldPlayers = s.info.players;
    if (flags & QF_INFO) {
        // The provider's word on the server's add-ons joins those it named.
        core::IPSpaceRange range;
        // The lookup works in host byte order while the state keeps its IP in network order. It
        // must precede StoreAnswer, which moves info away.
        if (model.locations && model.locations->LookupIPSpace(ntohl(s.Address().ip), range, false)) {
            for (const core::IPSpaceServer& server : range.servers) {
                if (server.ip != ntohl(s.Address().ip) || server.port != s.Address().port) continue;
                info.addOns.push_back({server.addOnKind, server.addOnName, server.version, server.text});
            }
        }
    }
    changeMask |= StoreAnswer(s, *this, model.Now(), model.Tick());
    if ((flags & QF_INFO) && isCurrent && s.info.players > oldPlayers && Setting("BeepEnterServer") != 0 &&
        services_.beep)
        services_.beep();
    s.AutoAppendPlayers(changeMask);
}

void CServerListQuery::TakeIntoList(bool isCurrent) {
    CServerController& controller = services_.controller;
    if (isCurrent) {
        if (Setting("ManualAddMode") == 0) controller.AddServer(*entry);
        controller.SetCurrentServer(*entry, changeMask, nullptr);
    }
    if (changeMask != 0) controller.MarkServerChanged(*entry);
}

// An entry at 27016 whose answer from there names game port 27015 moves to 27015 with query port
// 27016. The next such answer finds both in place and changes nothing. A reported port of 0, or
// one equal to the answering port, keeps the address and clears the query port.
void CServerListQuery::FollowGamePort() {
    if (!(flags & QF_GAME_PORT)) return;
    CServerEntry& e = *entry;
    CHostAddress moved = e.Address();
    const uint16_t answerPort = address.port;
    const uint16_t reported = gamePort;
    uint16_t newQueryPort = 0;
    if (reported == 0 || reported == answerPort) {
        newQueryPort = 0;
    } else if (moved.endpoint.port == reported && e.QueryPort() == answerPort) {
        newQueryPort = e.QueryPort();
    } else {
        moved.endpoint.port = reported;
        newQueryPort = answerPort;
    }
    if (HeldByAnother(services_.controller, e, moved.endpoint)) {
        // An answer never drops another listed server and what the user
        // stored for it.
        ConsoleTrace("%s names game port %u, which another listed server holds: not moved\n",
                     e.Address().Format().c_str(), unsigned(reported));
    } else if (moved.endpoint.port != e.Address().endpoint.port || moved.endpoint.ip != e.Address().endpoint.ip ||
               newQueryPort != e.QueryPort()) {
        services_.controller.ChangeServerAddr(e.Address().endpoint, moved, newQueryPort);
    }
}

void CServerListQuery::AnswerChallenge(CServerState& s) {
    if (!(flags & QF_CHALLENGE)) return;
    // Stored for every family, but just PF_HL repeats its request at once.
    s.challenge = challenge;
    // Where the challenge came from is where the request went.
    if (parseFamily == PF_HL) ResendWithChallenge(s, challenge, address, services_.sender);
}

// Without a settings reader every setting reads 0: the current server is added to the list and no
// beep sounds.
uint32_t CServerListQuery::Setting(const char* name) const { return services_.setting ? services_.setting(name) : 0u; }
