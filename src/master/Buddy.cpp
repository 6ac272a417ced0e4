#include "master/Buddy.h"

#include "foundation/events/DebugLog.h"
#include "foundation/net/Endpoint.h"
#include "master/MasterMessage.h"

namespace master {

void CBuddy::CopyInfo(const CBuddy& other) {
    const uint32_t own = id;
    *this = other;
    id = own;
}

std::string CBuddy::GetAddressText() const {
    CEndpoint endpoint;
    endpoint.SetIpHostOrder(address);
    endpoint.port = connectPort;
    std::string text = endpoint.Format();
    if (queryPort != 0) text += ":" + std::to_string(queryPort);
    return text;
}

bool CBuddy::Read(MasterReader& in) {
    const bool presence = in.U32(id) && in.Text(name) && in.U32(reserved) && in.U32(status) && in.Text(awayText);
    const bool complete =
        presence && (status != BUDDY_INGAME || (in.Text(game) && in.Text(mod) && in.U32(address) &&
                                                in.U16(connectPort) && in.U16(queryPort) && in.Text(detailText)));
    g_DebugLog.Write("---User changed status---\n");
    g_DebugLog.Write("Username: %s\n", name.c_str());
    if (complete && status == BUDDY_INGAME) {
        g_DebugLog.Write("Address: %s\n", GetAddressText().c_str());
        g_DebugLog.Write("Addr: %u QPort: %u CPort: %u\n", address, unsigned(queryPort), unsigned(connectPort));
    }
    return complete;
}

}  // namespace master
