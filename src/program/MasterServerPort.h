#pragma once
// The master-server part as the application object sees it: the account
// connection serves whether it is open, the keep-alive and the users
// online; the datagrams stay with the offline stand-in until the datagram
// part exists.
#include "master/MasterConnection.h"
#include "program/AppPorts.h"

namespace core {

class CMasterServerPort final : public IMasterServerPort {
public:
    explicit CMasterServerPort(master::CMasterServerConnectionNew& connection) : connection_(connection) {}

    bool IsConnectionOpen() const override { return connection_.IsOpen(); }
    void SendKeepAlive() override { connection_.SendKeepAlive(); }
    uint32_t GetUsersOnline() const override { return connection_.GetUsersOnline(); }

    bool ReceiveData(const uint8_t* data, size_t length, const CEndpoint& sender) override {
        return datagrams_.ReceiveData(data, length, sender);
    }
    CEndpoint GetDatagramEndpoint() const override { return datagrams_.GetDatagramEndpoint(); }
    bool LookupIPSpace(uint32_t ipHostOrder, IPSpaceRange& out, bool cacheOnly) override {
        return datagrams_.LookupIPSpace(ipHostOrder, out, cacheOnly);
    }
    void RequestExternalAddress() override { datagrams_.RequestExternalAddress(); }
    CEndpoint GetExternalAddress() const override { return datagrams_.GetExternalAddress(); }
    void ReportServer(const CEndpoint& server) override { datagrams_.ReportServer(server); }

private:
    master::CMasterServerConnectionNew& connection_;
    COfflineMasterServer datagrams_;
};

}  // namespace core
