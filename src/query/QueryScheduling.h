#pragma once
// Which request datagrams a server gets at one sub-step of its query cycle.
// A game record names up to two query protocols; each turns into a fixed set
// of planned requests. A server of unknown game, or one silent for a minute,
// is probed with every protocol at once.
#include <array>
#include <cstdint>

class CServerEntry;

// Activity bits of the mask given to QueryServer.
enum QueryActivity : uint32_t {
    kActivityInfo = 0x01,
    kActivityPing = 0x02,
    kActivityPlayers = 0x04,
    kActivityRules = 0x08,
    kActivityLogMod = 0x10,
    kActivityMainWindow = 0x20,  // selects no request
    kActivityRconChallenge = 0x40,
};

// Request timer "not throttled".
inline constexpr int32_t kUnthrottled = 5;

struct QueryRequestStep {
    int32_t timer = kUnthrottled;  // request timer of the state (0..3), or kUnthrottled
    int32_t packet = 0;            // row of g_QueryPackets
    int32_t timeoutMs = 0;         // outstanding this long; an unanswered ping is lost after it
    int32_t period = 10;           // due on sub-steps s with s % period == phase
    int32_t phase = 0;
    bool measuresPing = false;
    uint32_t activity = 0;
    uint16_t port = 0;             // 0: the query port, else the game port
};

inline constexpr int kMaxQueryRequestSteps = 32;
using QueryRequestSteps = std::array<QueryRequestStep, kMaxQueryRequestSteps>;

// True when the entry is probed with every protocol: game kind 0, or it left
// what it was sent unanswered for a minute (pings failing that long and no
// information answer within it). A server nobody asked lately is not probed:
// a pass longer than a minute would otherwise probe every server on it.
bool IsProbing(const CServerEntry& entry);

// Fills steps in table order; how many.
int PlanQueryRequests(const CServerEntry& entry, bool probe, QueryRequestSteps& steps);

// What the scheduler asks of the server controller.
class IQueryScheduleHost {
public:
    virtual ~IQueryScheduleHost() = default;
    // The entry has the current server's IPv4 and port.
    virtual bool IsCurrentServer(const CServerEntry& entry) const = 0;
    // A lost ping of the current server was recorded: tell the listeners.
    virtual void CurrentServerPingLost(CServerEntry& entry) = 0;
    // Milliseconds since the current server became current.
    virtual int64_t CurrentServerAgeMs() const = 0;
};
