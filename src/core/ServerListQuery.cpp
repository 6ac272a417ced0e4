/*
 * Applies one parsed datagram to the shared state of the server it belongs to and tells the
 * controller what changed. The parse leaves its results in members and a flag word; the finishing
 * step moves each flagged part into the state and collects a change mask on the way. Remote
 * console and log answers take another path: they first find and bind the listed server, then go
 * to the service in charge. Since parsed parts are moved out, the finishing step is meant to run
 * once per object.
 */
#include "core/ServerListQuery.h"

#include <arpa/inet.h>

#include <utility>

#include "core/ServerController.h"
#include "core/model/ModelServices.h"
#include "core/model/ServerChange.h"
#include "core/model/ServerEntry.h"
#include "core/model/ServerState.h"
#include "query/QueryPackets.h"
#include "query/SourceChallenge.h"
#include "rcon/LogStream.h"
#include "rcon/RconFlow.h"

namespace {

constexpr int32_t kPingWindowMs = 5000;
constexpr int64_t kPlayersReplaceMs = 30000;
constexpr int64_t kReplyWindowMs = 5000;

}  // namespace

CServerListQuery::CServerListQuery(const ServerListQueryServices& services, const CEndpoint& sender)
    : CServerQuery(sender, services.pendingAnswers), services_(services) {}

CServerListQuery::CServerListQuery(const ServerListQueryServices& services, CServerEntry& entry)
    : CServerQuery(entry.State().Address(), services.pendingAnswers), services_(services) {
    Bind(entry);
}

// Null when the controller finds no such server. Otherwise the query is already bound and takes
// its address from the server's state, not from the arguments.
std::unique_ptr<CServerListQuery> CServerListQuery::Create(const ServerListQueryServices& services, uint32_t ip,
                                                           uint16_t port, uint16_t altPort) {
    CServerEntry* found = services.controller.FindServer(ip, port, altPort);
    if (!found) return nullptr;
    return std::make_unique<CServerListQuery>(services, *found);
}

// Registers nothing itself: it only has the rcon service, if there is one, process what is
// pending.
void CServerListQuery::RegisterFactory(const ServerListQueryServices& services) {
    if (services.rcon) services.rcon->ProcessPending();
}

void CServerListQuery::Bind(CServerEntry& entry) { BindState(entry.State(), &entry); }

RconSendResult CServerListQuery::SendRconText(std::string_view text, int origin, bool force) {
    if (!services_.rcon || !entry) return RCON_FAILED;
    return services_.rcon->SendRcon(*this, text, origin, force);
}

// A datagram that was not forwarded passes at once. For a forwarded one, the server's lm_addr rule
// must be a numeric address with the forwarder's IP; ports are not compared, and a missing or
// unreadable rule means false.
bool CServerListQuery::ForwardTrusted(const CServerEntry& server) const {
    if (forwardedBy.ip == kIpNone) return true;
    std::string rule;
    if (!server.State().rules.GetString("lm_addr", rule)) return false;
    CEndpoint host;
    return host.ParseNumeric(rule, 0) && host.ip == forwardedBy.ip;
}

// Binds on demand a query that was made from a bare sender address, and checks the forwarder on
// each call. The answer handlers below call it after testing for their service and before passing
// data on, so an unlisted sender yields false and the service sees nothing.
bool CServerListQuery::BindForRcon() {
    if (!entry) {
        CServerEntry* found = services_.controller.FindServer(address.ip, address.port);
        if (!found) return false;
        Bind(*found);
    }
    return ForwardTrusted(*entry);
}

bool CServerListQuery::OnPrintAnswer(std::string text) {
    return services_.rcon && BindForRcon() && services_.rcon->OnPrintAnswer(*this, std::move(text));
}

bool CServerListQuery::OnLogAnswer(const std::string& text, bool sourceForm) {
    // The leading :: picks the free function; without it the name would find this method.
    return services_.pendingLog && BindForRcon() && ::OnLogAnswer(*this, *services_.pendingLog, text, sourceForm);
}

bool CServerListQuery::OnRconChallenge(std::string_view bytes) {
    return services_.rcon && BindForRcon() && services_.rcon->OnRconChallenge(*this, bytes);
}

bool CServerListQuery::OnRejectAnswer(std::string_view bytes) {
    return services_.rcon && BindForRcon() && services_.rcon->OnRejectAnswer(*this, bytes);
}

// Without an entry the registry's dummy state is handed out, so the reference is valid even for an
// unlisted sender.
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
    if (services_.log) services_.log(address.Format() + " " + message + "\n");
}

// Compares only the IP, so a server that answers from another port still passes. A query 5000 ms
// ago is recent enough, one 5001 ms ago is not, and a time of 0 refuses.
bool CServerListQuery::MayReplyTo(const CEndpoint& destination) const {
    if (entry == nullptr || destination.ip != entry->Address().endpoint.ip) return false;
    const CTimeMs asked = entry->State().lastQueryTime;
    return asked != 0 && services_.model.Now() - asked <= kReplyWindowMs;
}

void CServerListQuery::OnQueryFinished() {
    if (entry == nullptr) return;
    CServerEntry& e = *entry;
    CServerState& s = e.State();
    CServerController& controller = services_.controller;
    const core::ServerModelContext& model = services_.model;
    auto setting = [&](const char* name) { return services_.setting ? services_.setting(name) : 0u; };
    const CTimeMs now = model.Now();
    const uint32_t tick = model.Tick();

    // Decided once before the state changes, as the beep and the controller update below both
    // depend on it.
    const bool isCurrent = s.Address() == controller.GetCurrentServer().State().Address();
    Apply_Parse();

    // Written for each datagram, so an answer without the flag clears an earlier ban mark.
    s.banned = (flags & QF_BANNED) ? 1 : 0;
    if (s.banned) changeMask |= kServerChangePing;
    if (flags & QF_ANSWERED) {
        changeMask |= kServerChangePing;
        // Only an answer to an outstanding ping gives a sample. The signed difference survives a
        // wrap of the tick: sent at 0xFFFFFFF0 and answered at 0x10 is 32 ms. Negative or longer
        // times than 5000 ms are ignored, and clearing the tick keeps a second answer from
        // counting.
        if (s.pingSentTick != 0) {
            const int32_t d = int32_t(tick - s.pingSentTick);
            if (d >= 0 && d <= kPingWindowMs) s.AddPingSample(d, now);
        }
        s.pingSentTick = 0;
        s.MarkAnswered(kRequestPing, tick);
    }
    if (flags & QF_PLAYERS) {
        changeMask |= kServerChangePlayers;
        // A partial list is merged into the known players. A full one goes through Replace while
        // the old list is at most 30 seconds old; otherwise it simply takes its place.
        if (flags & QF_PLAYERS_PARTIAL) s.players.Merge(players, true, tick);
        else {
            if (s.playersTime != 0 && now - s.playersTime <= kPlayersReplaceMs) s.players.Replace(std::move(players), tick);
            else s.players = std::move(players);
            // The parse reserves room for every line of the answer; the list
            // kept until the next answer holds none to spare.
            s.players.shrink_to_fit();
        }
        // Set after the age test above, which needs the time of the previous list.
        s.playersTime = now;
        s.MarkAnswered(kRequestPlayers, tick);
    }
    if (flags & QF_RULES) {
        changeMask |= kServerChangeRules;
        s.rules = std::move(rules);
        s.rulesTime = now;
        s.MarkAnswered(kRequestRules, tick);
    }
    if (flags & QF_INFO_VALUES) {
        changeMask |= kServerChangeRules;
        s.infoRules = std::move(infoValues);
        s.rulesTime = now;
    }
    if (flags & QF_LIMITS) {
        changeMask |= kServerChangeLimits;
        s.limits = limits;
        // Follows the copy of limits, which would overwrite the time.
        s.limits.time = now;
    }
    if ((flags & QF_GAME) && s.SetGameKind(game)) changeMask |= kServerChangeGameKind;
    if (flags & QF_INFO) {
        changeMask |= kServerChangeInfo;
        // Read before info is replaced below, for the comparison that decides on the beep.
        const uint16_t oldPlayers = s.info.players;
        core::IPSpaceRange range;
        // The lookup wants the address in host byte order, while the state holds it in network
        // order. Matching add-ons must join info before it is moved into the state.
        if (model.locations && model.locations->LookupIPSpace(ntohl(s.Address().ip), range, false)) {
            for (const core::IPSpaceServer& server : range.servers) {
                if (server.ip != ntohl(s.Address().ip) || server.port != s.Address().port) continue;
                info.addOns.push_back({server.addOnKind, server.addOnName, server.version, server.text});
            }
        }
        s.info = std::move(info);
        s.infoTime = now;
        s.MarkAnswered(kRequestInfo, tick);
        if (isCurrent && s.info.players > oldPlayers && setting("BeepEnterServer") != 0 && services_.beep)
            services_.beep();
    }
    s.AutoAppendPlayers(changeMask);

    if (isCurrent) {
        if (setting("ManualAddMode") == 0) controller.AddServer(e);
        controller.SetCurrentServer(e, changeMask, nullptr);
    }

    // Separates the port that answered from the game port it reported. An entry at 27016 that
    // answers from there and reports 27015 gets game port 27015 and query port 27016; the same
    // answer again then changes nothing. If both ports agree or the report is 0, the query port
    // becomes 0 and the address stays.
    if (flags & QF_GAME_PORT) {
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
        if (moved.endpoint.port != e.Address().endpoint.port || moved.endpoint.ip != e.Address().endpoint.ip ||
            newQueryPort != e.QueryPort())
            controller.ChangeServerAddr(e.Address().endpoint, moved, newQueryPort);
        // The entry may be gone now; its state stays for the run.
    }

    if (flags & QF_CHALLENGE) {
        // The challenge is stored for each family, but only PF_HL sends the waiting request again
        // from here.
        s.challenge = challenge;
        // Where the challenge came from is where the request went.
        if (parseFamily == PF_HL) ResendWithChallenge(s, challenge, address, services_.sender);
    }
}
