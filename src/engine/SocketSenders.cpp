/*
 * Hands query requests and LAN search broadcasts straight to one UDP socket, with no queue or
 * result in between.
 */
#include "engine/SocketSenders.h"

#include "engine/QVOXSocket.h"
#include "model/LanSearch.h"
#include "model/ServerList.h"

void CSocketQuerySender::Send(std::string_view bytes, const CEndpoint& destination) {
    socket_.SendTo(bytes.data(), bytes.size(), destination);
}

void ConnectLanSearch(ServerListServices& services, CQVOXSocket& socket) {
    // Both callbacks keep a reference to the socket, so it must outlive their use through
    // services.
    services.lanBroadcast = [&socket](CServerList&) {
        socket.SendBroadcast(kLanSearchRequest.data(), kLanSearchRequest.size(), kLanSearchPort);
    };
    services.lanProbe = [&socket](std::string_view datagram, uint16_t port) {
        socket.SendBroadcast(datagram.data(), datagram.size(), port);
    };
}
