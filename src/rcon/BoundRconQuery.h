#pragma once
// A stand-in for the engine's query object: bound to one state (and entry),
// it collects the change bits and sends nothing. For what only asks how a
// reply is read (tests, fuzz targets, measurements).
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "rcon/RconQuery.h"

class CBoundRconQuery : public IRconQuery {
public:
    // Bound to the entry and whatever state its address has then.
    explicit CBoundRconQuery(CServerEntry& entry) : entry_(&entry) {}
    // Bound to a state alone.
    explicit CBoundRconQuery(CServerState& state) : state_(&state) {}

    CServerEntry* BoundEntry() override { return entry_; }
    CServerState& BoundState() override { return entry_ ? entry_->State() : *state_; }
    uint32_t& ChangeMask() override { return changeMask_; }
    CServerEntry* FindServer(const CEndpoint&) override { return nullptr; }
    void UpdateServer(CServerEntry&, uint32_t) override {}
    void SendDatagram(std::string, const CEndpoint&) override {}

private:
    CServerEntry* entry_ = nullptr;
    CServerState* state_ = nullptr;
    uint32_t changeMask_ = 0;
};
