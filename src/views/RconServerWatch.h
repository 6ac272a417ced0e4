#pragma once
// Tells the current server's console when the server stops answering and
// when it answers again, once each, while that server has a console session
// (its RCON data exists). Down is CServerState::StoppedAnswering, the rule
// that also holds the server's queued commands: a lost ping or two is no
// outage.
#include <cstdint>

#include "foundation/events/Events.h"
#include "foundation/net/Endpoint.h"
#include "model/ServerState.h"

class CServerController;

class CRconServerWatch final : public CEventListener {
public:
    static constexpr int64_t kDownAfterMs = CServerState::kGoneAfterMs;
    static constexpr unsigned kStrStopped = 62504;
    static constexpr unsigned kStrAnswersAgain = 62505;

    explicit CRconServerWatch(CServerController& controller);
    ~CRconServerWatch() override;
    CRconServerWatch(const CRconServerWatch&) = delete;
    CRconServerWatch& operator=(const CRconServerWatch&) = delete;

    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;

private:
    CServerController& controller_;
    CEndpoint watched_;
    bool down_ = false;
};
