#include "engine/ControllerRcon.h"

#include <utility>

#include "engine/ServerController.h"
#include "model/ServerState.h"
#include "query/QueryPackets.h"

CServerState& CControllerRconQuery::BoundState() { return entry_.State(); }

CServerEntry* CControllerRconQuery::FindServer(const CEndpoint& address) {
    return controller_.FindServer(address.ip, address.port);
}

void CControllerRconQuery::UpdateServer(CServerEntry& entry, uint32_t changeMask) {
    controller_.UpdateServer(entry, changeMask, nullptr);
}

void CControllerRconQuery::SendDatagram(std::string bytes, const CEndpoint& destination) {
    controller_.GetSender().Send(bytes, destination);
}

std::unique_ptr<IRconQuery> CControllerRconHost::CreateQuery(const CEndpoint& address) {
    CServerEntry* entry = controller_.FindServer(address.ip, address.port);
    if (!entry) return nullptr;
    return std::make_unique<CControllerRconQuery>(controller_, *entry);
}

std::unique_ptr<IRconQuery> CControllerRconHost::CreateCurrentServerQuery() {
    if (!controller_.GetCurrentServer().IsValid()) return nullptr;
    return std::make_unique<CControllerRconQuery>(controller_, controller_.GetCurrentServer());
}

void CControllerRconHost::OnQueryFinished(IRconQuery& query) {
    const uint32_t mask = std::exchange(query.ChangeMask(), 0);
    CServerEntry* entry = query.BoundEntry();
    if (entry && mask != 0) controller_.UpdateServer(*entry, mask, nullptr);
}
