#pragma once
// The LAN server: while it runs, the program searches the local networks
// for servers of every game in a temporary list of its own, and answers the
// LAN search requests of other copies of the program with that list.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/events/Events.h"
#include "foundation/net/Endpoint.h"
#include "foundation/net/LocalNetworks.h"
#include "model/LanSearch.h"
#include "platform/EventLoop.h"

class CAllServerLists;
class CServerController;
class CServerList;
class GameTable;

// The UDP port the LAN server listens on.
class ILanServerSocket {
public:
    using Receiver = std::function<void(std::string_view datagram, const CEndpoint& sender)>;
    virtual ~ILanServerSocket() = default;
    // Binds port on every interface; false with the system's text in error.
    virtual bool Open(uint16_t port, std::string& error) = 0;
    virtual void SetReceiver(Receiver receiver) = 0;
    virtual bool SendTo(std::string_view datagram, const CEndpoint& to) = 0;
};

// The port over a UDP socket the event loop watches. Bound without address
// reuse: a second LAN server on the machine fails instead of sharing.
class CLanServerSocket final : public ILanServerSocket {
public:
    // Requests are 18 bytes: a longer datagram is read only this far.
    static constexpr size_t kReceiveSize = 256;
    static constexpr int kReadsPerWake = 64;

    explicit CLanServerSocket(platform::EventLoop& loop) : loop_(loop) {}
    ~CLanServerSocket() override;
    CLanServerSocket(const CLanServerSocket&) = delete;
    CLanServerSocket& operator=(const CLanServerSocket&) = delete;

    bool Open(uint16_t port, std::string& error) override;
    void SetReceiver(Receiver receiver) override { receiver_ = std::move(receiver); }
    bool SendTo(std::string_view datagram, const CEndpoint& to) override;

private:
    void Close();
    void ReadAll();

    platform::EventLoop& loop_;
    int fd_ = -1;
    platform::EventLoop::Id watch_ = 0;
    Receiver receiver_;
};

struct LanServerServices {
    LanServerServices(CServerController& c, CAllServerLists& l, CEventSource& t, const GameTable& g)
        : controller(c), lists(l), timer1000(t), games(g) {}
    CServerController& controller;
    CAllServerLists& lists;
    CEventSource& timer1000;
    const GameTable& games;
    // Where a requester or a listed server lies; unset: ClassifyAddress.
    // Only requesters on this machine or its subnets are answered, and only
    // with servers there.
    std::function<AddressClass(uint32_t ip)> classify;
};

class CLanServer final : public CEventListener {
public:
    // Answers the requests that reach socket while running.
    CLanServer(const LanServerServices& services, ILanServerSocket& socket);
    // Stops.
    ~CLanServer() override;
    CLanServer(const CLanServer&) = delete;
    CLanServer& operator=(const CLanServer&) = delete;

    // Adds the temporary list searching every game, and makes it current.
    void Start();
    // List 0 becomes current and the temporary list goes, its files left.
    void Stop();
    bool IsRunning() const { return list_ != nullptr; }
    CServerList* List() const { return list_; }

    // The requests answered, and the servers of the list as of the last second.
    int Scans() const { return scans_; }
    size_t Servers() const { return servers_; }
    // Called every second, after the counts were taken.
    std::function<void()> countsChanged;

    // The list's servers with an address on this machine's networks, in
    // list order.
    std::vector<LanServerRecord> Records() const;
    void OnDatagram(std::string_view datagram, const CEndpoint& sender);
    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;

private:
    LanServerServices services_;
    ILanServerSocket& socket_;
    CServerList* list_ = nullptr;
    int scans_ = 0;
    size_t servers_ = 0;
};
