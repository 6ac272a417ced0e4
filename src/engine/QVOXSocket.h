#pragma once
// The program's one UDP socket: game queries, RCON over UDP, the master
// server's datagrams, LAN-search broadcasts and the liveness probe leave
// through it, and everything that arrives on it goes to one receiver. It can
// send through a SOCKS5 UDP relay ("Socks5Enable") and, with "MultiPort",
// through one extra socket per destination, and counts the bytes of each
// second for the status bar.
//
// Sends of the loop thread between BeginBatch and EndBatch that go through
// the main socket leave together at the end (or when kSendBatch are held),
// in the order they were made.
//
// Belongs to the loop thread: socket, relay and counters need no lock.
// SendTo alone may be called from any thread; such a send is posted to the
// loop and goes out from there.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/DatagramBatch.h"
#include "engine/Socks5ControlSocket.h"
#include "model/EndpointHashMap.h"
#include "foundation/events/Events.h"
#include "foundation/net/Endpoint.h"
#include "foundation/settings/RegistrySettings.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"

namespace core {
class CErrorLog;
}

class CQVOXSocket final : public CEventListener, public IDatagramBatching {
public:
    using Receiver = std::function<void(const uint8_t* data, size_t length, const CEndpoint& sender)>;

    struct TrafficRates {
        uint32_t sent = 0;      // bytes of the last full second
        uint32_t received = 0;
    };

    // A relay set-up that failed is not tried again for this long.
    static constexpr uint32_t kSocks5RetryMs = 5000;
    // A per-destination socket unused for this long is closed.
    static constexpr uint32_t kMultiPortIdleMs = 30000;
    // At most so many per-destination sockets are open. A new destination
    // then takes the place of the least recently used one, unless that was
    // used within kMultiPortReplyMs (its answer may still come): then the
    // main socket sends.
    static constexpr size_t kMultiPortSockets = 256;
    static constexpr uint32_t kMultiPortReplyMs = 5000;
    // Datagrams waiting while the relay is being set up.
    static constexpr size_t kMaxQueued = 32;
    // Datagrams a batch holds before it sends them.
    static constexpr size_t kSendBatch = 32;

    // Made on the loop thread, whose sends go out at once. timer1000 drives
    // the once-a-second upkeep (connected by Init).
    CQVOXSocket(platform::EventLoop& loop, const platform::Clock& clock, CEventSource& timer1000,
                core::CErrorLog& errors);
    ~CQVOXSocket() override;
    CQVOXSocket(const CQVOXSocket&) = delete;
    CQVOXSocket& operator=(const CQVOXSocket&) = delete;

    // Where received datagrams go, the relay's header already removed.
    void SetReceiver(Receiver receiver) { receiver_ = std::move(receiver); }

    // Ends the relay and (re)creates the socket bound to port (0: the system
    // chooses) on all interfaces, able to broadcast. False when the socket
    // could not be made; errno says why.
    bool Init(uint16_t port);
    // One datagram to destination: through the relay when "Socks5Enable" is
    // set, through the destination's own socket when "MultiPort" is set.
    // Failures go to the error log. Any thread.
    void SendTo(const void* data, size_t length, const CEndpoint& destination);
    // One datagram to the broadcast address at port, through the main
    // socket, never relayed.
    void SendBroadcast(const void* data, size_t length, uint16_t port);
    // Ends the relay (the options changed) and lets the next datagram set it
    // up again at once.
    void ResetSocks5();
    // Hands a received datagram to the receiver; one that came from the relay
    // loses its header first, or is dropped when the header is not IPv4.
    void Deliver(const uint8_t* data, size_t length, const CEndpoint& sender);

    // The local port of the socket (the one given to Init, or the one the
    // system chose); 0 while there is none.
    uint16_t GetUDPPort() const;
    TrafficRates GetTrafficRates() const { return {sentLastSecond_, receivedLastSecond_}; }
    bool IsSocks5Associated() const { return socks_.IsAssociated(); }
    const CSocks5ControlSocket& GetSocks5() const { return socks_; }

    // Where SendBroadcast sends (network order); tests aim it at loopback.
    void SetBroadcastAddress(uint32_t ip) { broadcastIp_ = ip; }
    void SetSocks5TimeoutMs(int ms) { socks_.SetTimeoutMs(ms); }
    // The local port of the open per-destination socket of destination, 0
    // when there is none; and how many are open.
    uint16_t GetMultiPortLocalPort(const CEndpoint& destination) const;
    size_t GetMultiPortSocketCount() const;
    size_t GetMultiPortEntryCount() const { return multiPortSockets_.Size(); }

    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;

    // Loop thread only.
    void BeginBatch() override { ++batchDepth_; }
    void EndBatch() override;

private:
    struct MultiPortSocket;
    struct Queued {
        CEndpoint destination;
        std::string data;
    };

    void SendOnLoop(const void* data, size_t length, const CEndpoint& destination);
    bool StartSocks5();
    void OnSocks5Done(bool ok);
    void SendOut(const void* data, size_t length, const CEndpoint& destination);
    void SendHeld();
    void LogSendError(const CEndpoint& to, int error);
    int MultiPortSocketFor(const CEndpoint& destination);
    // Closes the least recently used socket when it may go; false when not.
    bool MakeMultiPortRoom(uint32_t now);
    void CloseMainSocket();
    // Reads the datagrams waiting on fd, a batch at a time, and delivers them.
    void Receive(int fd, MultiPortSocket* from);
    void ReceiveOne(int fd, MultiPortSocket* from);
    void Upkeep();

    platform::EventLoop& loop_;
    const platform::Clock& clock_;
    CEventSource& timer1000_;
    core::CErrorLog& errors_;
    const std::thread::id loopThread_;
    // Posted sends hold a weak reference: one that runs after the socket is
    // gone does nothing.
    std::shared_ptr<CQVOXSocket*> self_;
    Receiver receiver_;
    // Read per datagram; a change takes effect with the next send.
    CCachedDwordSetting socks5Enable_{"Settings", "Socks5Enable", 0};
    CCachedDwordSetting multiPort_{"Settings", "MultiPort", 0};

    uint16_t port_ = 0;
    int fd_ = -1;
    platform::EventLoop::Id watch_ = 0;
    uint32_t broadcastIp_ = kIpNone;

    CSocks5ControlSocket socks_;
    bool socksFailed_ = false;
    uint32_t socksRetryTick_ = 0;  // when the last set-up failed
    std::deque<Queued> queued_;

    CEndpointHashMap<std::unique_ptr<MultiPortSocket>> multiPortSockets_;

    // The batch: its datagrams' bytes one after another, and where each goes.
    struct Held {
        CEndpoint to;
        size_t offset;
        size_t length;
    };
    int batchDepth_ = 0;
    std::string heldBytes_;
    std::vector<Held> held_;

    std::unique_ptr<uint8_t[]> receiveBuffer_;  // room for a batch of datagrams
    bool delivering_ = false;                  // a batch is being handed out
    uint32_t sentLastSecond_ = 0;
    uint32_t receivedLastSecond_ = 0;
    uint32_t sentThisSecond_ = 0;
    uint32_t receivedThisSecond_ = 0;
};
