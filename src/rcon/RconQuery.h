#pragma once
// What the remote console needs of the engine's query object for a listed
// server: the entry and state it is bound to, the change bits it collects for
// the controller, the controller's server lookup and change announcement, and
// its way out to the network. The engine's listed-server query implements
// it; tests and fuzz targets use a small stand-in.
#include <cstdint>
#include <string>

#include "foundation/net/Endpoint.h"

class CServerEntry;
class CServerState;
class ILogStreamHost;

class IRconQuery {
public:
    virtual ~IRconQuery() = default;

    // The listed server the object is bound to; null when it is bound to a
    // state only (then nothing of an entry changes).
    virtual CServerEntry* BoundEntry() = 0;
    virtual CServerState& BoundState() = 0;
    // The change bits (ServerChange) handed on when the query finishes.
    virtual uint32_t& ChangeMask() = 0;
    // The listed server of an address; null when no list holds it now.
    virtual CServerEntry* FindServer(const CEndpoint& address) = 0;
    // Announces a change of a listed server to the views.
    virtual void UpdateServer(CServerEntry& entry, uint32_t changeMask) = 0;
    // One datagram to the destination through the program's UDP socket.
    virtual void SendDatagram(std::string bytes, const CEndpoint& destination) = 0;
    // The engine's services for log lines (RCON commands of its own, log
    // files); null where there are none.
    virtual ILogStreamHost* LogStreamHost() { return nullptr; }
};
