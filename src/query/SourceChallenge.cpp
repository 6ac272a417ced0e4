/*
 * Works out from the request times and slots in the server state which requests to repeat with the
 * challenge. The marks it leaves there hold across calls and limit the repeats.
 */
#include "query/SourceChallenge.h"

#include "config/games/GameDef.h"
#include "model/ModelServices.h"
#include "model/ServerState.h"
#include "query/QueryPackets.h"

namespace {

bool QueriesWithSource(const CGameDef* game) {
    if (!game) return false;
    for (const QueryStep& step : game->QuerySteps) {
        if (step.Protocol == GameQueryProtocol::None) break;
        if (step.Protocol == GameQueryProtocol::HL2) return true;
    }
    return false;
}

}  // namespace

int ResendWithChallenge(CServerState& state, int32_t challenge, const CEndpoint& to, CQuerySender& sender) {
    const bool source = QueriesWithSource(state.GetGameDef());
    // A call uses up the slot's repeat, so each slot is asked once here; the order of the &&
    // leaves slots that are not pending unmarked.
    auto due = [&](int slot) { return state.IsRequestPending(slot, kChallengeResendMs) && state.MarkResent(slot); };
    int sent = 0;

    const CTimeMs now = state.Context().Now();
    const CTimeMs asked = state.lastQueryTime;
    // With a request at 10000, a challenge at 12999 still counts and one at 13000 does not.
    const bool recentRequest = asked != 0 && now - asked >= 0 && now - asked < int64_t(kChallengeResendMs) &&
                               state.infoTime < asked && state.infoResentFor != asked;
    const bool infoPending = source && due(kRequestInfo);
    if (recentRequest || infoPending) {
        if (recentRequest) state.infoResentFor = asked;
        // One datagram serves both grounds, so the slot is marked even when only the recent
        // request caused the send.
        if (!infoPending) state.MarkResent(kRequestInfo);
        sender.Send(BuildHL2InfoRequest(challenge), to);
        ++sent;
    }
    if (!source) return sent;
    for (const auto& [slot, row] : {std::pair{kRequestPlayers, QP_HL2_PLAYERS}, std::pair{kRequestRules, QP_HL2_RULES}}) {
        if (!due(slot)) continue;
        sender.SendQueryPacket(to, row, to, challenge);
        ++sent;
    }
    return sent;
}
