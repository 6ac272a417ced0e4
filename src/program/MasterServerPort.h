#pragma once
// The master-server part as the rest of the program sees it: the account
// connection serves whether it is open, the keep-alive and the users online;
// the datagram part serves the intake, the endpoints, the external address,
// the server reports and the provider ranges of addresses.
#include "engine/ServerListQuery.h"
#include "master/MasterConnection.h"
#include "master/MasterUdp.h"
#include "program/AppPorts.h"
#include "program/QVOXApp.h"

namespace core {

class CMasterServerPort final : public IMasterServerPort {
public:
    CMasterServerPort(master::CMasterServerConnectionNew& connection, master::CMasterServerUDP& datagrams)
        : connection_(connection), datagrams_(datagrams) {}

    bool IsConnectionOpen() const override { return connection_.IsOpen(); }
    void SendKeepAlive() override { connection_.SendKeepAlive(); }
    uint32_t GetUsersOnline() const override { return connection_.GetUsersOnline(); }

    bool ReceiveData(const uint8_t* data, size_t length, const CEndpoint& sender) override {
        return datagrams_.ReceiveData(data, length, sender);
    }
    CEndpoint GetDatagramEndpoint() const override { return datagrams_.GetMasterEndpoint(); }
    void RequestExternalAddress() override { datagrams_.RequestExternalAddress(); }
    CEndpoint GetExternalAddress() const override { return datagrams_.GetExternalAddress(); }
    bool LookupIPSpace(uint32_t ipHostOrder, IPSpaceRange& out, bool cacheOnly) override {
        return datagrams_.LookupIPSpace(ipHostOrder, out, cacheOnly);
    }

private:
    master::CMasterServerConnectionNew& connection_;
    master::CMasterServerUDP& datagrams_;
};

// The answer engine's reports and hello go to the datagram part.
class CMasterReportLink final : public IMasterReport {
public:
    explicit CMasterReportLink(master::CMasterServerUDP& datagrams) : datagrams_(datagrams) {}
    void ReportServer(CServerEntry& entry) override { datagrams_.ReportServer(entry); }
    void SendHello() override { datagrams_.SendHello(); }

private:
    master::CMasterServerUDP& datagrams_;
};

// The datagram part's datagrams leave through the application's socket.
class CAppDatagramSender final : public master::IDatagramSender {
public:
    // app may still be under construction; it is used from the first send.
    explicit CAppDatagramSender(CQVOXApp& app) : app_(app) {}
    void SendDatagram(std::string_view bytes, const CEndpoint& to) override { app_.SendText(bytes, to); }

private:
    CQVOXApp& app_;
};

}  // namespace core
