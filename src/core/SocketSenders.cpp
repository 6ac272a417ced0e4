/*
 * Ties query sending and LAN search to the UDP socket: queries go to one destination, LAN requests
 * and probes out as broadcasts.
 */
#include "core/SocketSenders.h"

#include "core/QVOXSocket.h"
#include "core/model/LanSearch.h"
#include "core/model/ServerList.h"

void CSocketQuerySender::Send(std::string_view bytes, const CEndpoint& destination) {
    socket_.SendTo(bytes.data(), bytes.size(), destination);
}

// The callbacks hold the socket by reference, so it must outlive their use.
void ConnectLanSearch(ServerListServices& services, CQVOXSocket& socket) {
    services.lanBroadcast = [&socket](CServerList&) {
        socket.SendBroadcast(kLanSearchRequest.data(), kLanSearchRequest.size(), kLanSearchPort);
    };
    services.lanProbe = [&socket](std::string_view datagram, uint16_t port) {
        socket.SendBroadcast(datagram.data(), datagram.size(), port);
    };
}
