#include "query/SourceChallenge.h"

#include "config/games/GameDef.h"
#include "core/model/ServerState.h"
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

int ResendWithChallenge(CServerState& state, int32_t challenge, CQuerySender& sender) {
    if (!QueriesWithSource(state.GetGameDef())) return 0;
    const CEndpoint& to = state.Address();
    int sent = 0;
    auto due = [&](int slot) { return state.IsRequestPending(slot, kChallengeResendMs) && state.MarkResent(slot); };
    if (due(kRequestInfo)) {
        sender.Send(BuildHL2InfoRequest(challenge), to);
        ++sent;
    }
    for (const auto& [slot, row] : {std::pair{kRequestPlayers, QP_HL2_PLAYERS}, std::pair{kRequestRules, QP_HL2_RULES}}) {
        if (!due(slot)) continue;
        sender.SendQueryPacket(to, row, to, challenge);
        ++sent;
    }
    return sent;
}
