#pragma once
// The query object of a listed server: parses one datagram (CServerQuery)
// and applies what it carried to the server's shared state and entry, follows
// a server that answers from another port, sends again what a Source
// challenge asked for and tells the controller. One object lives for one
// datagram.
#include <cstdint>
#include <functional>
#include <string>

#include "query/ServerQuery.h"

class CQuerySender;
class CServerController;

namespace core {
struct ServerModelContext;
}

struct ServerListQueryServices {
    ServerListQueryServices(CServerController& c, CQuerySender& s, const core::ServerModelContext& m)
        : controller(c), sender(s), model(m) {}

    CServerController& controller;
    CQuerySender& sender;
    const core::ServerModelContext& model;
    // A DWORD of the "Settings" section ("BeepEnterServer", "ManualAddMode");
    // unset: every value 0.
    std::function<uint32_t(const char* name)> setting;
    // The default system beep.
    std::function<void()> beep;
    // One debug log line.
    std::function<void(const std::string&)> log;
};

class CServerListQuery : public CServerQuery {
public:
    // Unbound, for the sender of a datagram.
    CServerListQuery(const ServerListQueryServices& services, const CEndpoint& sender);
    // Bound to a listed server.
    CServerListQuery(const ServerListQueryServices& services, CServerEntry& entry);

    void Bind(CServerEntry& entry);

    void OnQueryFinished() override;
    void SendPacket(std::string bytes, const CEndpoint& destination) override;
    void WriteLog(const std::string& message) override;
    // Only to the bound server, queried within the last few seconds.
    bool MayReplyTo(const CEndpoint& destination) const override;

    uint32_t changeMask = 0;

private:
    const ServerListQueryServices& services_;
};
