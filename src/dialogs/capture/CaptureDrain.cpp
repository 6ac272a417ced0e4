/*
 * Turns captured datagrams into server list entries and per-game traffic counts. Drain sorts out
 * broadcasts, which at most add to row 0, and passes the rest to TakeAnswer. There a listening
 * query parses the payload, the matching entry is found or added, and the query is bound to that
 * entry to update it. Only answers that pass these checks are counted, and the master may then be
 * told of servers outside the local networks.
 */
#include "dialogs/capture/CaptureDrain.h"

#include <algorithm>
#include <cinttypes>

#include "engine/ServerController.h"
#include "engine/ServerListQuery.h"
#include "foundation/text/Str.h"
#include "model/ModelServices.h"
#include "model/ServerList.h"
#include "model/ServerState.h"

namespace {

// A listed-server query that only listens: traffic of other programs gets
// no reply from us, and their console and log texts never reach ours.
class CCaptureQuery final : public CServerListQuery {
public:
    using CServerListQuery::CServerListQuery;
    // The qualified calls to CServerQuery here and below bypass CServerListQuery's own handling of
    // these answers.
    bool OnPrintAnswer(std::string text) override { return CServerQuery::OnPrintAnswer(std::move(text)); }
    bool OnLogAnswer(const std::string& text, bool sourceForm) override {
        return CServerQuery::OnLogAnswer(text, sourceForm);
    }
    bool OnRconChallenge(std::string_view bytes) override { return CServerQuery::OnRconChallenge(bytes); }
    bool OnRejectAnswer(std::string_view bytes) override { return CServerQuery::OnRejectAnswer(bytes); }
    bool MayReplyTo(const CEndpoint&) const override { return false; }
};

}  // namespace

// At least one row is kept even for an empty game table, because Drain writes to row 0 without a
// check.
CCaptureDrain::CCaptureDrain(const ServerListQueryServices& services, int listIndex, size_t gameCount)
    : services_(services), listIndex_(listIndex), counts_(std::max<size_t>(gameCount, 1)) {}

void CCaptureDrain::Drain(const std::vector<CCapturedDatagram>& batch) {
    for (const CCapturedDatagram& datagram : batch) {
        if (datagram.destination.ip == kIpNone) {
            // Both ends of the range count, so ports 7130 to 7139 match. A payload of 25 bytes
            // adds 25 + 42 = 67 to the traffic.
            if (datagram.source.port >= kFirstOwnPort && datagram.source.port <= kLastOwnPort) {
                ++counts_[0].packets;
                counts_[0].traffic += int64_t(datagram.payload.size()) + kFrameOverhead;
            }
            continue;
        }
        TakeAnswer(datagram);
    }
}

void CCaptureDrain::TakeAnswer(const CCapturedDatagram& datagram) {
    CServerController& controller = services_.controller;
    // Checked for each datagram, since the index was fixed at construction while the number of
    // lists can differ by now.
    if (listIndex_ < 0 || size_t(listIndex_) >= controller.GetServices().lists.GetCount()) return;
    CCaptureQuery query(services_, datagram.source);
    // This first parse runs without an entry; it only has to tell the game and the address needed
    // to find one.
    if (!query.ParseAnswer(datagram.payload) || !(query.flags & QF_GAME)) return;
    if (query.game < 0 || size_t(query.game) >= counts_.size()) return;

    CServerList& list = controller.GetServerList(listIndex_);
    const CEndpoint& answering = query.address;
    // 0 stands for an answer that named no game port.
    const uint16_t gamePort = (query.flags & QF_GAME_PORT) ? query.gamePort : 0;
    CServerEntry* entry = list.FindServer(answering.ip, answering.port, gamePort);
    CaptureCounts& counts = counts_[size_t(query.game)];
    if (!entry) {
        // A forwarded answer names an address of the sender's choosing.
        if (query.forwardedBy.ip != kIpNone || list.IsFull()) return;
        CHostAddress address;
        address.SetEndpoint(CEndpoint(answering.ip, gamePort != 0 ? gamePort : answering.port));
        // An answer from port 27016 naming game port 27015 is stored under 27015, with 27016
        // passed separately. Without a game port, the answering port is the address and 0 is
        // passed.
        controller.AddServer(CServerEntry(controller.GetRegistry(), address, gamePort != 0 ? answering.port : 0,
                                          CServerUserData()),
                             listIndex_);
        // Looked up again to work on the list's own entry; null means the server was not added,
        // and nothing is counted.
        entry = list.FindServer(address.endpoint.ip, address.endpoint.port);
        if (!entry) return;
        ++counts.servers;
    }
    if (!query.ForwardTrusted(*entry)) return;
    ++counts.packets;
    counts.traffic += int64_t(datagram.payload.size()) + kFrameOverhead;

    query.Bind(*entry);
    // Some answers can be read fully only with the entry known, so the same payload is parsed a
    // second time after Bind, with the flag cleared first.
    if (query.flags & QF_NEEDS_BINDING) {
        query.flags &= ~uint32_t(QF_NEEDS_BINDING);
        if (!query.ParseAnswer(datagram.payload)) return;
    }
    query.OnQueryFinished();
    if (services_.master && !IsLocalAddressClass(services_.Classify(answering.ip))) ReportConfirmed(*entry);
}

void CCaptureDrain::ReportConfirmed(CServerEntry& entry) {
    const CServerState& state = entry.State();
    const CTimeMs now = services_.model.Now();
    // A lastPingTime of 0 means no ping is recorded. An age of exactly 300000 ms, five minutes,
    // still counts as confirmed.
    if (state.lastPingTime != 0 && now - state.lastPingTime <= kConfirmedAgeMs) services_.master->ReportServer(entry);
}

std::array<std::string, CCaptureDrain::kCountColumns> CCaptureDrain::CountTexts(const CaptureCounts& counts,
                                                                               int64_t elapsedMs) {
    // Avoids a division by zero when no time has passed. Multiplying before dividing keeps the
    // precision: 6000 bytes in 3000 ms give 2000 Bytes/s.
    const int64_t elapsed = elapsedMs > 0 ? elapsedMs : 1;
    return {StrFormat("%d", counts.servers), StrFormat("%" PRId64, counts.packets),
            StrFormat("%" PRId64, counts.traffic),
            StrFormat("%" PRId64 " Bytes/s", counts.traffic * 1000 / elapsed)};
}
