/*
 * Joins the stores for unfinished answers and held log text, the console flow and the query
 * services to one controller. The services hold pointers to the engine's own members, and the
 * controller holds a pointer to the services. The flow calls back into the engine for query
 * objects, TCP sends and the periodic work.
 */
#include "engine/AnswerEngine.h"

#include "engine/ServerController.h"
#include "model/ServerEntry.h"
#include "rcon/console/TcpRcon.h"

CAnswerEngine::CAnswerEngine(CServerController& controller, CQuerySender& sender,
                             const core::ServerModelContext& model, const platform::Clock& clock,
                             const CServerLogFiles* logFiles)
    : CControllerRconHost(controller),
      controller_(controller),
      pendingAnswers_(clock),
      flow_(*this, clock),
      logHost_(flow_, logFiles),
      services_(controller, sender, model) {
    services_.pendingAnswers = &pendingAnswers_;
    services_.rcon = &flow_;
    services_.pendingLog = &pendingLog_;
    services_.logHost = &logHost_;
    services_.parseFaults = &parseFaults_;
    controller_.SetQueryServices(&services_);
}

CAnswerEngine::~CAnswerEngine() {
    // Detaches only its own services: if another engine has attached to the controller since, that
    // one stays in place.
    if (controller_.GetQueryServices() == &services_) controller_.SetQueryServices(nullptr);
}

std::unique_ptr<IRconQuery> CAnswerEngine::CreateQuery(const CEndpoint& address) {
    return CServerListQuery::Create(services_, address.ip, address.port);
}

std::unique_ptr<IRconQuery> CAnswerEngine::CreateCurrentServerQuery() {
    // Without a valid current server the result is null, which callers must expect.
    if (!controller_.GetCurrentServer().IsValid()) return nullptr;
    return std::make_unique<CServerListQuery>(services_, controller_.GetCurrentServer());
}

void CAnswerEngine::CheckPendingAnswers() {
    pendingAnswers_.CheckPendingAnswers([this](const CEndpoint& address, uint16_t gamePort) {
        return std::unique_ptr<CServerQuery>(CServerListQuery::Create(services_, address.ip, address.port, gamePort));
    });
}

void CAnswerEngine::FlushHeldLogText(CTimeMs) {
    // Expiry is measured by the clock of pendingAnswers_, not by the time passed in.
    for (auto& [address, text] : pendingLog_.TakeExpired(pendingAnswers_.Now())) {
        std::unique_ptr<IRconQuery> query = CreateQuery(address);
        // OnQueryFinished announces the changes only when the text was processed; an address
        // without a query object is skipped.
        if (query && ProcessConsoleText(*query, text)) OnQueryFinished(*query);
    }
}

RconSendResult CAnswerEngine::SendRconTcp(IRconQuery& query, int protocol, std::string_view command, int origin,
                                          bool force) {
    return tcp_ ? tcp_->SendRconTcp(query, protocol, command, origin, force) : RCON_FAILED;
}

void CAnswerEngine::SweepConnections(CTimeMs now) {
    if (tcp_) tcp_->SweepConnections(now);
}

void CAnswerEngine::RconWorkLeft() { controller_.UpdateTickDemand(); }

// A new store that relies on the periodic step must be added here, or its leftovers would not
// count as work.
bool CAnswerEngine::HasPendingWork() const {
    return flow_.HasPendingWork() || !pendingAnswers_.IsEmpty() || pendingLog_.Size() != 0 ||
           (tcp_ && tcp_->Count() != 0);
}
