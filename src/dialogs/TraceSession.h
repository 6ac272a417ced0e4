#pragma once
// One trace as the trace-route window runs it, without Qt: the target text
// (a dotted address, a host name looked up on the worker, or "rand" and
// "randloop" for random public addresses), the probe transport opened at
// the first start, its socket watched on the loop, and the reverse names.
// The rounds and the list are the engine's (TraceEngine.h).
#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "dialogs/TraceEngine.h"
#include "foundation/net/ProbeTransport.h"
#include "platform/EventLoop.h"

class HostNameLookup;

class TraceSession {
public:
    struct Services {
        platform::EventLoop& loop;
        const platform::Clock& clock;
        HostNameLookup& lookup;
        // The transport to use; None tries ICMP echo, then UDP.
        ProbeTransport::Kind kind = ProbeTransport::Kind::None;
    };
    struct Hooks {
        // The engine's rows changed.
        std::function<void()> refresh;
        // One line for the status: which transport probes, or what failed.
        std::function<void(const std::string& line)> status;
        // The target text changed ("rand" picked an address).
        std::function<void(const std::string& text)> targetText;
    };

    TraceSession(Services services, Hooks hooks);
    ~TraceSession();
    TraceSession(const TraceSession&) = delete;
    TraceSession& operator=(const TraceSession&) = delete;

    // Forgets the trace and starts one to text.
    void Start(const std::string& text);
    // The program's 100 ms and 1 s timers.
    void OnTimer100() { engine_.Tick(); }
    void OnTimer1000();

    TraceEngine& Engine() { return engine_; }
    const TraceEngine& Engine() const { return engine_; }
    ProbeTransport::Kind TransportKind() const { return transport_.GetKind(); }
    bool RandomLoop() const { return randomLoop_; }

    // A random address outside the private, loopback, link-local, shared,
    // multicast and reserved ranges (network order).
    static uint32_t RandomPublicAddress(std::mt19937& random);

private:
    void Begin(uint32_t target);
    bool OpenTransport();
    void Send(const CTraceProbe& probe);
    void Status(const std::string& line);

    Services services_;
    Hooks hooks_;
    TraceEngine engine_;
    ProbeTransport transport_;
    platform::EventLoop::Id watch_ = 0;
    bool transportFailed_ = false;
    bool randomLoop_ = false;
    // The failure of the time-to-live option is told once per trace.
    bool ttlErrorShown_ = false;
    bool sendErrorShown_ = false;
    std::mt19937 random_;
    std::string purpose_;
};
