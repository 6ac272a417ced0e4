#pragma once
// The remote console's host as far as the server controller serves it: the
// announcement of what a finished query collected. The query objects come
// from the engine above it (CAnswerEngine).
#include "rcon/RconFlow.h"
#include "rcon/RconQuery.h"

class CServerController;

class CControllerRconHost : public IRconFlowHost {
public:
    explicit CControllerRconHost(CServerController& controller) : controller_(controller) {}

    // The collected change bits go to the views once, then are cleared.
    void OnQueryFinished(IRconQuery& query) override;

private:
    CServerController& controller_;
};
