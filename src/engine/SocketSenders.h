#pragma once
// The ways out of the query scheduler and the LAN search through the
// program's UDP socket.
#include <string_view>

#include "query/QueryPackets.h"

class CQVOXSocket;
struct ServerListServices;

// Query requests as datagrams of the socket.
class CSocketQuerySender final : public CQuerySender {
public:
    explicit CSocketQuerySender(CQVOXSocket& socket) : socket_(socket) {}
    void Send(std::string_view bytes, const CEndpoint& destination) override;

private:
    CQVOXSocket& socket_;
};

// Every list's LAN search request and probes go out as broadcasts of the
// socket, to its broadcast address (which tests aim elsewhere).
void ConnectLanSearch(ServerListServices& services, CQVOXSocket& socket);
