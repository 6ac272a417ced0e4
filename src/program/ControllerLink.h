#pragma once
// The application's port to the server controller: "Timer100" offers the
// controller's current server to the query scheduler. Datagrams go to the
// controller's answer intake, or to a receiver its owner sets instead.
#include <functional>

#include "engine/ServerController.h"
#include "program/AppPorts.h"
#include "query/QueryPackets.h"

namespace core {

class CControllerLink final : public IAppController {
public:
    using Receiver = std::function<void(const uint8_t* data, size_t length, const CEndpoint& sender)>;

    CControllerLink(CServerController& controller, CQuerySender& sender) : controller_(controller), sender_(sender) {}

    void SetReceiver(Receiver receiver) { receiver_ = std::move(receiver); }

    void ReceiveData(const uint8_t* data, size_t length, const CEndpoint& from) override {
        if (receiver_) receiver_(data, length, from);
        else controller_.ReceiveData(data, length, from);
    }
    void QueryCurrentServer(uint32_t queryTick, uint32_t activityMask) override {
        // Through the controller, which leaves a server with queued console
        // commands alone.
        controller_.QueryCurrentServer(queryTick, activityMask);
    }
    bool HasCurrentServer() const override { return controller_.GetCurrentServer().IsValid(); }

private:
    CServerController& controller_;
    CQuerySender& sender_;
    Receiver receiver_;
};

}  // namespace core
