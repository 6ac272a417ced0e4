// The controller's datagram intake: LAN search replies, then every other
// datagram parsed by a query object of the sender and applied to the server
// it belongs to.
#include <string_view>

#include "engine/ServerController.h"
#include "engine/ServerListQuery.h"
#include "model/LanSearch.h"
#include "model/ModelServices.h"
#include "model/ServerList.h"
#include "model/ServerState.h"

namespace {

// A server that answered this recently counts as alive for the master server.
constexpr int64_t kMasterReportAgeMs = 300000;

}  // namespace

void CServerController::ReceiveData(const uint8_t* data, size_t length, const CEndpoint& sender) {
    if (!queryServices_ || (data == nullptr && length != 0)) return;
    // An answer may leave work for the 100 ms step: parts of a split answer,
    // held console text.
    struct LookAfter {
        CServerController& controller;
        ~LookAfter() {
            if (!controller.askingTicks_) controller.UpdateTickDemand();
        }
    } lookAfter{*this};
    const ServerListQueryServices& services = *queryServices_;
    const std::string_view datagram(reinterpret_cast<const char*>(data), length);
    CServerList& list = GetCurrentServerList();
    const bool lanList = list.listType == CServerList::kLanSearch;
    auto isLocal = [&](uint32_t ip) { return IsLocalAddressClass(services.Classify(ip)); };

    if (IsLanSearchReply(datagram)) {
        // A list that takes only local servers takes no reply from elsewhere.
        const bool localOnly = lanList && list.lanSearch.localOnly != 0;
        if (localOnly && !isLocal(sender.ip)) return;
        // A local sender may still name hosts elsewhere: such a list keeps none.
        TakeLanSearchReply(list, datagram, [&](const CServerEntry& entry) {
            if (!localOnly || isLocal(entry.State().Address().ip)) AddServer(entry);
        });
        return;
    }

    CServerListQuery query(services, sender);
    if (services.plugins) services.plugins->Notify(IAnswerPlugins::kDatagramReceived, datagram);
    if (!query.ParseAnswer(datagram)) {
        if (services.plugins) services.plugins->Notify(IAnswerPlugins::kDatagramUnparsed, datagram);
        return;
    }

    const CEndpoint answering = query.address;
    const bool local = isLocal(answering.ip);
    const uint16_t reportedPort = (query.flags & QF_GAME_PORT) ? query.gamePort : 0;
    CServerEntry* entry = current_.MatchesAddress(answering.ip, answering.port, reportedPort)
                              ? &current_
                              : list.FindServer(answering.ip, answering.port, reportedPort);
    if (!entry) {
        // Only a LAN search list takes servers it does not know, and never
        // from an answer another host forwarded.
        if (!lanList || query.forwardedBy.ip != kIpNone || (list.lanSearch.localOnly != 0 && !local) || list.IsFull())
            return;
        CHostAddress address;
        address.SetEndpoint(CEndpoint(answering.ip, reportedPort != 0 ? reportedPort : answering.port));
        const uint16_t queryPort = reportedPort != 0 ? answering.port : 0;
        AddServer(CServerEntry(services_.registry, address, queryPort, CServerUserData()));
        entry = list.FindServer(address.endpoint.ip, address.endpoint.port);
        if (!entry) return;
    }
    if (!query.ForwardTrusted(*entry)) return;

    if (!local && services.master) {
        const CTimeMs now = services_.model.Now();
        if (entry->State().infoTime != 0 && now - entry->State().infoTime <= kMasterReportAgeMs)
            services.master->ReportServer(*entry);
        services.master->SendHello();
    }

    query.Bind(*entry);
    if (query.flags & QF_NEEDS_BINDING) {
        query.flags &= ~uint32_t(QF_NEEDS_BINDING);
        if (!query.ParseAnswer(datagram)) return;
    }
    query.OnQueryFinished();
}
