#pragma once
// The run's IRC connections, one per configured section "IrcConnections\<n>"
// (n from 1 up to the first without a host). main() makes them with the
// other launch objects and starts them once the plug-ins are loaded; a
// "Settings" event reads the settings again, and a connection whose settings
// changed connects anew.
#include <memory>
#include <vector>

#include "foundation/events/Events.h"
#include "launch/irc/IrcConnection.h"

class CIrcConnections final : public CEventListener, public IIrcDirectory {
public:
    explicit CIrcConnections(CIrcConnection::Services services);
    ~CIrcConnections() override;

    // Reads the settings and starts the connections that connect by themselves.
    void Start();
    // Says QUIT on every connection (at exit).
    void StopAll();
    // Connection number (from 1), or null.
    CIrcConnection* Find(int number);
    size_t Count() const { return connections_.size(); }

    // IIrcDirectory
    IIrcEndpoint* Endpoint(int number) override { return Find(number); }
    int EndpointCount() const override { return static_cast<int>(connections_.size()); }

    // "Settings": reads them again.
    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;
    void Reload();

private:
    CIrcConnection::Services services_;
    std::vector<std::unique_ptr<CIrcConnection>> connections_;
    bool started_ = false;
};
