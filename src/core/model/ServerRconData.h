#pragma once
// The RCON and log part of a server state. A state allocates it when first
// used, so a listed server that is never administered stays small.
#include <cstdint>

#include "foundation/events/Events.h"
#include "foundation/events/TimeMs.h"

class CServerState;

class CServerRconData {
public:
    explicit CServerRconData(CServerState& owner) : owner_(owner) {}
    CServerRconData(const CServerRconData&) = delete;
    CServerRconData& operator=(const CServerRconData&) = delete;

    CServerState& Owner() const { return owner_; }

    // Back to the state after construction, but for the fields that outlive
    // a reset; listeners of the event stay connected.
    void Reset();

    CTimeMs challengeRequestTime;  // when "challenge rcon" was last sent
    uint32_t challenge = 0;        // the last RCON challenge; 0 none

    // Announces every new line of this state (a = the line, b = 0).
    CEventSource preRcvRconData{kEventPreRcvRconData};

private:
    CServerState& owner_;
};
