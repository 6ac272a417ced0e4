/*
 * Decides which requests a server is due and sends them. For a run of sub-steps, QueryServerSteps
 * asks IsProbing whether the game is known and answering, has PlanQueryRequests list the candidate
 * requests, then filters that list by sub-step, activity mask and request timers before
 * SendQueryPacket puts each one out. The plan is kept between sub-steps and made anew only after a
 * lost ping. The server state carries the timers, the ping tick and the probing time from one call
 * to the next, so the sending loop both reads and changes it.
 */
#include "query/QueryScheduling.h"

#include <string>

#include "config/games/GameDef.h"
#include "model/ServerChange.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "query/QueryPackets.h"

namespace {

using Protocol = GameQueryProtocol;
// Sizes the flag array in PlanQueryRequests, so Ventrilo has to stay the highest protocol value: a
// higher one is ignored there.
constexpr int kProtocolCount = int(Protocol::Ventrilo) + 1;

// now lies no later than intervalMs after t (a time of 0 never does).
bool Within(const core::ServerModelContext& context, CTimeMs t, int64_t intervalMs) {
    return t != 0 && context.Now() <= t + intervalMs;
}

bool ConditionHolds(QueryPortCondition condition, const CServerEntry& entry) {
    const int queryPort = entry.QueryPort();
    const int port = entry.Address().endpoint.port;
    switch (condition) {
        case QueryPortCondition::None: return true;
        case QueryPortCondition::OnePort: return queryPort == 0;
        case QueryPortCondition::TwoPort: return queryPort != 0;
        // With game port 27015, a query port of 27016 fails this and 27017 passes; both
        // differences are tested because the query port may be the lower one.
        case QueryPortCondition::TwoPortDiffMore1: return queryPort != 0 && (queryPort - port > 1 || port - queryPort > 1);
    }
    return false;
}

class StepPlanner {
public:
    StepPlanner(QueryRequestSteps& steps) : steps_(steps) {}
    void Add(int32_t timer, int32_t packet, int32_t timeoutMs, int32_t period, int32_t phase, bool ping,
             uint32_t activity, uint16_t port) {
        // Steps past the fixed capacity are dropped without notice, so a longer table needs a
        // larger kMaxQueryRequestSteps.
        if (count_ >= kMaxQueryRequestSteps) return;
        steps_[size_t(count_++)] = {timer, packet, timeoutMs, period, phase, ping, activity, port};
    }
    int Count() const { return count_; }

private:
    QueryRequestSteps& steps_;
    int count_ = 0;
};

}  // namespace

bool IsProbing(const CServerEntry& entry) {
    const CServerState& s = entry.State();
    if (s.GetGameKind() == 0) return true;
    const core::ServerModelContext& context = s.Context();
    constexpr int64_t kSilentMs = 60000;
    // Both times must be old: with pings failing for 70 seconds but information received 50
    // seconds ago, the server keeps its normal requests. A failingSince of 0 has to be ruled out
    // first, because Within is false for 0 and would read as long ago.
    return s.failingSince != 0 && !Within(context, s.failingSince, kSilentMs) &&
           !Within(context, s.infoTime, kSilentMs);
}

int PlanQueryRequests(const CServerEntry& entry, bool probe, QueryRequestSteps& steps) {
    const CServerState& s = entry.State();
    bool flags[kProtocolCount] = {};
    if (const CGameDef* def = s.GetGameDef()) {
        for (const QueryStep& step : def->QuerySteps) {
            if (step.Protocol == Protocol::None) break;
            const int p = int(step.Protocol);
            if (p > 0 && p < kProtocolCount) flags[p] = ConditionHolds(step.Condition, entry);
        }
    }
    // on() also holds for every protocol while probing, flag() only for those the game record
    // names and whose port condition is met. Flags stay set during a probe, which is why follow-up
    // requests test normal as well.
    auto on = [&](Protocol p) { return flags[int(p)] || probe; };
    auto flag = [&](Protocol p) { return flags[int(p)]; };
    const bool normal = !probe;
    const uint16_t port = entry.Address().endpoint.port;
    const uint16_t queryPort = entry.QueryPort();
    const uint16_t port1 = uint16_t(port + 1);

    StepPlanner plan(steps);
    if (flag(Protocol::Quake)) plan.Add(1, QP_HL_PING, 3000, 10, 0, true, kActivityPing, 0);
    if (on(Protocol::HL)) plan.Add(0, QP_HL_DETAILS, 3000, 10, 0, true, kActivityInfo, 0);
    // Players and rules wait for phases 2 and 5, so they do not fall on the same sub-step as the
    // details: over 20 sub-steps the details are due at 0 and 10, players at 2 and 12, rules at 5.
    if (normal && flag(Protocol::HL)) {
        plan.Add(3, QP_HL_PLAYERS, 2000, 10, 2, false, kActivityPlayers, 0);
        plan.Add(2, QP_HL_RULES, 2000, 20, 5, false, kActivityRules, 0);
    }
    if (normal && s.HasLogMod()) {
        const std::string version = s.rules.GetStringOr("logmod_version", {});
        const int packet = version == "0.4 (MM)" || version == "0.4b (MM)" ? QP_LOGMOD_STATUS : QP_LOGMOD_STATUS2;
        // Without an lm_port rule the port is 0, which the sender replaces by the query port or
        // the game port.
        plan.Add(kUnthrottled, packet, 2000, 10, 5, false, kActivityLogMod, uint16_t(s.rules.GetIntOr("lm_port", 0)));
    }
    if (on(Protocol::HL2)) plan.Add(0, QP_HL2_INFO, 3000, 10, 0, true, kActivityInfo, 0);
    if (normal && flag(Protocol::HL2)) {
        plan.Add(3, QP_HL2_PLAYERS, 2000, 10, 2, false, kActivityPlayers, 0);
        plan.Add(2, QP_HL2_RULES, 2000, 20, 5, false, kActivityRules, 0);
    }
    if (on(Protocol::Quake)) plan.Add(0, QP_Q2_STATUS, 2000, 10, 0, false, kActivityInfo, 0);
    if (on(Protocol::Q2b)) plan.Add(3, QP_Q3_GETINFO, 3000, 10, 0, true, kActivityInfo, 0);
    if (on(Protocol::Q3)) plan.Add(0, QP_Q3_GETSTATUS, 3000, 10, 0, true, kActivityInfo, 0);
    if (on(Protocol::MoHAA)) plan.Add(0, QP_MOHAA_GETSTATUS, 3000, 10, 0, true, kActivityInfo, port);
    if (flag(Protocol::GS_NOSPLIT)) plan.Add(0, QP_GS_BASIC, 2000, 10, 0, true, kActivityInfo, 0);
    if (on(Protocol::GS)) {
        plan.Add(0, QP_GS_BASIC, 2000, 30, 0, false, kActivityInfo, 0);
        // The query port is only guessed here, at offsets 1, 10 and 11 from the game port; period
        // 100 makes these guesses due on sub-steps 0, 100, 200 and so on.
        if (probe) {
            plan.Add(kUnthrottled, QP_GS_BASIC, 2000, 100, 0, false, kActivityInfo, port1);
            plan.Add(kUnthrottled, QP_GS_BASIC, 2000, 100, 0, false, kActivityInfo, uint16_t(port + 10));
            plan.Add(kUnthrottled, QP_GS_BASIC, 2000, 100, 0, false, kActivityInfo, uint16_t(port + 11));
        }
    }
    if (normal && flag(Protocol::GS)) {
        plan.Add(3, QP_GS_PLAYERS, 2000, 10, 3, false, kActivityPlayers, 0);
        plan.Add(1, QP_GS_ECHO, 3000, 10, 8, true, kActivityPing, 0);
    }
    if (on(Protocol::GS) && s.GetGameKind() == GameKind::GSProt)
        plan.Add(kUnthrottled, QP_GS2_RULES, 3000, 50, 5, false, kActivityInfo, 0);

    // The Unreal engines answer on port+1; the separate rows depend on
    // whether the listed query port is that port.
    struct UnrealRows {
        Protocol protocol;
        int info, rules, players;
    };
    for (const UnrealRows& u : {UnrealRows{Protocol::UT2003, QP_UT2003_INFO, QP_UT2003_RULES, QP_UT2003_PLAYERS},
                                UnrealRows{Protocol::UT2004, QP_UT2004_INFO, QP_UT2004_RULES, QP_UT2004_PLAYERS}}) {
        if (probe) {
            plan.Add(0, u.info, 3000, 10, 0, true, kActivityInfo, port1);
            plan.Add(kUnthrottled, u.info, 3000, 10, 0, true, kActivityInfo, port);
            continue;
        }
        if (!flag(u.protocol)) continue;
        // For game port 7777, query port 7778 brings information, rules and players; no query port
        // brings rules for both protocols and information for UT2004 only. Any other query port
        // leaves just the rules request, still sent to 7778.
        const bool onPort1 = queryPort == port1;
        const bool infoRow = onPort1 || (u.protocol == Protocol::UT2004 && queryPort == 0);
        if (infoRow) plan.Add(0, u.info, 3000, 10, 0, true, kActivityInfo, port1);
        plan.Add(kUnthrottled, u.rules, 2000, 10, 3, false, kActivityRules, port1);
        if (onPort1) plan.Add(kUnthrottled, u.players, 2000, 10, 6, false, kActivityPlayers, port1);
    }

    if (on(Protocol::Tribes2)) {
        plan.Add(0, QP_TRIBES2_INFO, 3000, 10, 0, true, kActivityInfo, 0);
        plan.Add(2, QP_TRIBES2_STATUS, 3000, 10, 5, true, kActivityRules, 0);
    }
    if (on(Protocol::Savage)) plan.Add(0, QP_SAVAGE, 3000, 10, 0, true, kActivityInfo, 0);
    if (on(Protocol::GS2)) {
        plan.Add(0, QP_GS2_RULES, 3000, 10, 0, false, kActivityInfo, 0);
        if (probe) {
            plan.Add(kUnthrottled, QP_GS2_RULES, 3000, 30, 3, false, kActivityInfo, port1);
            plan.Add(kUnthrottled, QP_GS2_RULES, 3000, 30, 3, false, kActivityInfo, uint16_t(port + 13333));
        }
    }
    if (normal && flag(Protocol::GS2)) {
        plan.Add(1, QP_GS2, 2000, 10, 0, true, kActivityInfo, 0);
        plan.Add(3, QP_GS2_PLAYERS, 3000, 10, 6, false, kActivityPlayers, 0);
    }
    if (on(Protocol::Doom3)) plan.Add(0, QP_D3_GETINFO, 3000, 10, 0, true, kActivityInfo, 0);
    if (on(Protocol::Ventrilo)) plan.Add(0, QP_VENTRILO_DETAILS, 3000, 30, 5, false, kActivityInfo, 0);
    if (normal && flag(Protocol::Ventrilo)) plan.Add(1, QP_VENTRILO_STATUS, 3000, 10, 0, true, kActivityPing, 0);
    if (on(Protocol::OGP)) {
        plan.Add(1, QP_OGP_PING, 3000, 10, 0, true, kActivityPing, 0);
        plan.Add(0, QP_OGP_QUERY, 3000, 10, 0, true, kActivityInfo, 0);
    }
    return plan.Count();
}

void CQuerySender::QueryServer(CServerEntry& entry, int subStep, uint32_t mask) {
    QueryServerSteps(entry, subStep, subStep, mask);
}

void CQuerySender::QueryServerSteps(CServerEntry& entry, int firstSubStep, int lastSubStep, uint32_t mask) {
    if (!entry.IsValid()) return;
    CServerState& s = entry.State();
    const core::ServerModelContext& context = s.Context();
    const CEndpoint& game = entry.Address().endpoint;
    const uint32_t tick = context.Tick();
    // The plan holds for every sub-step until a lost ping, which counts as a
    // ping time and so may end probing.
    QueryRequestSteps steps;
    int count = 0;
    bool probe = false;
    bool planned = false;
    for (int subStep = firstSubStep; subStep <= lastSubStep; ++subStep) {
        if (!planned) {
            probe = IsProbing(entry);
            // probeSince keeps the start of the present stretch of probing: it is set once and
            // cleared as soon as a plan is made without probing.
            if (!probe) s.probeSince = 0;
            else if (s.probeSince == 0) s.probeSince = context.Now();
            count = PlanQueryRequests(entry, probe, steps);
            planned = true;
        }
        const int sub = subStep < 0 ? 0 : subStep;
        for (int i = 0; i < count; ++i) {
            const QueryRequestStep& step = steps[size_t(i)];
            if (sub % step.period != step.phase || (mask & step.activity) == 0) continue;
            // Unsigned subtraction keeps the elapsed time right when the tick counter wraps. The
            // loss is recorded before the new request goes out, as sending may overwrite
            // pingSentTick.
            if (step.measuresPing && s.pingSentTick != 0 && tick - s.pingSentTick >= uint32_t(step.timeoutMs)) {
                s.AddPingSample(-1);
                s.NoteChange(kServerChangePing);
                // The remaining requests of this sub-step still follow the old plan; the next
                // sub-step makes a new one.
                planned = false;
                if (host_ && host_->IsCurrentServer(entry)) host_->CurrentServerPingLost(entry);
            }
            uint16_t ports[2] = {step.port, 0};
            int portCount = 1;
            if (step.port == 0) {
                ports[0] = entry.QueryPort() != 0 ? entry.QueryPort() : game.port;
                // A probe also tries the game port when it differs from the query port, since
                // either may be the one that answers.
                if (probe && entry.QueryPort() != 0 && entry.QueryPort() != game.port) ports[portCount++] = game.port;
            }
            // Several protocols share timer 0, so a throttled probe could send the first one and
            // hold back the others until its timeout.
            const bool throttled = step.timer >= 0 && step.timer < kRequestSlots && !probe;
            for (int p = 0; p < portCount; ++p) {
                if (throttled) {
                    if (s.IsRequestPending(step.timer, uint32_t(step.timeoutMs))) continue;
                    s.StartRequest(step.timer);
                    if (step.measuresPing) s.pingSentTick = tick;
                } else if (step.measuresPing && s.pingSentTick == 0) {
                    s.pingSentTick = tick;
                }
                SendQueryPacket(CEndpoint(game.ip, ports[p]), step.packet, game, s.challenge);
                s.lastQueryTime = context.Now();
            }
        }

        if ((mask & kActivityRconChallenge) != 0 && !entry.rconPassword.empty()) {
            const CServerRconData* rcon = s.RconIfAny();
            // Asks at most once in five seconds, as RequestRconChallenge stamps the time that is
            // tested here; missing RCON data counts as never asked.
            if (!rcon || !Within(context, rcon->challengeRequestTime, 5000)) RequestRconChallenge(s);
        }

        if (sub % 10 == 0) {
            s.LookupLocation(true);
        } else if (sub % 10 == 9) {
            const bool current = host_ && host_->IsCurrentServer(entry);
            if (s.infoTime != 0 || (current && host_->CurrentServerAgeMs() > 5000)) s.LookupLocation(false);
        }
    }
}

void CQuerySender::RequestRconChallenge(CServerState& state) {
    if (state.GetRconProtocol() != 1) return;
    // The literal is split because c is a hex digit and would otherwise be read as part of the
    // last escape. The length is 4 marker bytes plus 14 characters.
    Send(std::string_view("\xFF\xFF\xFF\xFF" "challenge rcon", 18), state.Address());
    state.Rcon().challengeRequestTime = state.Context().Now();
}

void CQuerySender::SendConsoleMessage(const CEndpoint& destination, std::string_view text) {
    std::string datagram("\xFF\xFF\xFF\xFFl", 5);
    datagram.append(text);
    Send(datagram, destination);
}
