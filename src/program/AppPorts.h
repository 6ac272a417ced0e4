#pragma once
// What the application object needs of the parts that sit beside it: the
// server controller, the master-server part and the login dialog. Each owner
// implements its port; until the master-server subsystem exists the program
// runs with the offline stand-ins below.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "foundation/net/Endpoint.h"
#include "model/ModelServices.h"

namespace core {

// The server controller as the application's intake and timers use it.
class IAppController {
public:
    virtual ~IAppController() = default;
    // A datagram that is neither the liveness probe nor the master server's.
    virtual void ReceiveData(const uint8_t* data, size_t length, const CEndpoint& sender) = 0;
    // Offers the current server to the query scheduler ("Timer100").
    virtual void QueryCurrentServer(uint32_t queryTick, uint32_t activityMask) = 0;
    // Whether there is a current server to query.
    virtual bool HasCurrentServer() const { return true; }
};

// The master-server part.
class IMasterServerPort {
public:
    virtual ~IMasterServerPort() = default;
    // True when the datagram was the master-server part's.
    virtual bool ReceiveData(const uint8_t* data, size_t length, const CEndpoint& sender) = 0;
    // Whether the TCP connection to the master server is open.
    virtual bool IsConnectionOpen() const = 0;
    virtual void SendKeepAlive() = 0;
    // The master server's datagram endpoint; invalid while unknown.
    virtual CEndpoint GetDatagramEndpoint() const = 0;

    // --- what the windows ask of it ---
    // Users online as the master server reported last; 0 before any report.
    virtual uint32_t GetUsersOnline() const = 0;
    // The provider range of an address (host order); false while unknown,
    // after asking for it unless cacheOnly.
    virtual bool LookupIPSpace(uint32_t ipHostOrder, IPSpaceRange& out, bool cacheOnly) = 0;
    // Asks for this machine's address as the master server sees it; the
    // answer arrives later through GetExternalAddress.
    virtual void RequestExternalAddress() = 0;
    // Invalid while unknown.
    virtual CEndpoint GetExternalAddress() const = 0;
};

// The login dialog. It never runs a loop inside the caller's handler: its
// end comes later, from the loop.
class ILoginDialog {
public:
    enum Choice : int { kLoggedIn = 1, kWorkOffline = 2 };
    struct Result {
        bool ok = false;  // ended with OK
        int choice = 0;
    };
    virtual ~ILoginDialog() = default;
    // A login dialog exists (from its construction to its destruction).
    virtual bool IsOpen() const = 0;
    // Opens the dialog; done runs once with how it ended. Ended before it
    // showed (auto login while offline was chosen) or while no loop runs yet
    // (start-up, when the dialog is the only loop), that is before Open
    // returns; otherwise from the loop once the user is done.
    virtual void Open(std::function<void(Result)> done) = 0;
};

// No master server: nothing is its, the connection stays closed.
class COfflineMasterServer final : public IMasterServerPort {
public:
    bool ReceiveData(const uint8_t*, size_t, const CEndpoint&) override { return false; }
    bool IsConnectionOpen() const override { return false; }
    void SendKeepAlive() override {}
    CEndpoint GetDatagramEndpoint() const override { return CEndpoint(); }
    uint32_t GetUsersOnline() const override { return 0; }
    bool LookupIPSpace(uint32_t, IPSpaceRange&, bool) override { return false; }
    void RequestExternalAddress() override {}
    CEndpoint GetExternalAddress() const override { return CEndpoint(); }
};

// A login dialog that at once chooses to work offline.
class COfflineLoginDialog final : public ILoginDialog {
public:
    bool IsOpen() const override { return false; }
    void Open(std::function<void(Result)> done) override { done({true, kWorkOffline}); }
};

}  // namespace core
