#pragma once
// The remote console's way to listed servers through the server controller:
// query objects bound to an entry of the current list (or to the current
// server's copy), whose lookups, change announcements and datagrams go
// through the controller and its sender.
#include <cstdint>
#include <memory>
#include <string>

#include "rcon/RconFlow.h"
#include "rcon/RconQuery.h"

class CServerController;
class CServerEntry;

class CControllerRconQuery final : public IRconQuery {
public:
    CControllerRconQuery(CServerController& controller, CServerEntry& entry) : controller_(controller), entry_(entry) {}

    CServerEntry* BoundEntry() override { return &entry_; }
    CServerState& BoundState() override;
    uint32_t& ChangeMask() override { return changeMask_; }
    CServerEntry* FindServer(const CEndpoint& address) override;
    void UpdateServer(CServerEntry& entry, uint32_t changeMask) override;
    void SendDatagram(std::string bytes, const CEndpoint& destination) override;

private:
    CServerController& controller_;
    CServerEntry& entry_;
    uint32_t changeMask_ = 0;
};

// The RCON flow's host as far as the controller serves it: query objects and
// the announcement of what a finished query collected.
class CControllerRconHost : public IRconFlowHost {
public:
    explicit CControllerRconHost(CServerController& controller) : controller_(controller) {}

    std::unique_ptr<IRconQuery> CreateQuery(const CEndpoint& address) override;
    std::unique_ptr<IRconQuery> CreateCurrentServerQuery() override;
    // The collected change bits go to the views once, then are cleared.
    void OnQueryFinished(IRconQuery& query) override;

private:
    CServerController& controller_;
};
