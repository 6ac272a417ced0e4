#pragma once
// The trace-route bookkeeping without Qt or sockets: the route (one hop per
// hop index), every address that answered at each hop index, the ping history
// of each address, the probes in flight, the rounds and the rows the hop list
// shows. Probes and reverse lookups leave through callbacks; replies and
// lookup answers come in as calls. Time comes from the clock it is given.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/net/Endpoint.h"

namespace platform {
class Clock;
}

namespace trace {
inline constexpr int kMaxSamples = 1000;
inline constexpr int kMaxHops = 32;
inline constexpr uint32_t kRoundMs = 950;
inline constexpr uint32_t kRefreshMs = 250;
// A probe still unanswered this many rounds after it went counts as lost.
inline constexpr int kLostAfterRounds = 3;

// Sample values below 0.
inline constexpr int32_t kLost = -1;
inline constexpr int32_t kDifferentRoute = -2;  // a later round's probe answered instead
inline constexpr int32_t kOutstanding = -3;
inline constexpr int32_t kUnknown = -4;  // the address was not known yet in that round

inline constexpr const char* kNameAsking = "...";
inline constexpr const char* kNameFailed = "-";

enum Column : int { kColNumber, kColPing, kColMean, kColDiff, kColIp, kColName, kColProvider, kColGraph, kColumns };
}  // namespace trace

// The pings of one address, oldest first; at most trace::kMaxSamples are kept.
class CTraceHopHistory {
public:
    CTraceHopHistory();

    // Drops the oldest sample when full; the total counts on.
    void Append(int32_t value);
    // Sets the sample roundsBack rounds before the newest (nothing when it
    // scrolled out) and turns the outstanding samples directly before it into
    // "different route".
    void SetSample(int roundsBack, int32_t value);

    int Count() const { return count_; }
    int64_t Total() const { return total_; }
    const int32_t* Samples() const { return buffer_.data() + start_; }
    int32_t Latest() const { return count_ ? Samples()[count_ - 1] : trace::kUnknown; }
    // The mean of the middle half of the answered samples; none when no
    // sample was answered.
    std::optional<double> InterquartileMean() const;

    // The reverse name: empty = not asked, "..." = asking, "-" = failed.
    std::string name;

private:
    // Twice the kept size, so dropping the oldest moves memory only once
    // every kMaxSamples appends.
    std::vector<int32_t> buffer_;
    int start_ = 0;
    int count_ = 0;
    int64_t total_ = 0;
};

struct CTraceHop {
    uint32_t ip = kIpNone;  // network order
    CTraceHopHistory* history = nullptr;
    bool loop = false;  // the address answered for an earlier hop of the route
    int answers = 0;
    int hopIndex = -1;
    bool alternative = false;  // not the first address of its hop index
    bool current = true;       // answered last at its hop index
};

struct CTraceProbe {
    int round = 0;
    uint16_t sequence = 0;
    int hopIndex = 0;
    uint32_t sentTick = 0;
};

// One reply a transport read: whose probe and from where.
struct TraceReply {
    enum class Kind { Reached, TimeExceeded };
    Kind kind = Kind::Reached;
    uint32_t from = kIpNone;  // network order
    uint16_t sequence = 0;
    // The reply did not carry the sequence: the oldest probe of hopIndex.
    bool sequenceKnown = true;
    int hopIndex = -1;
};

// One line of the hop list.
struct TraceRow {
    CTraceHop hop;  // a new hop for an empty position
    uint8_t intensity = 100;
    bool target = false;  // the hop is the target: its background darkens
    std::string texts[trace::kColumns];
};

class TraceEngine {
public:
    struct Hooks {
        // Puts a probe on the wire.
        std::function<void(const CTraceProbe& probe)> send;
        // The list is to be rewritten from Rows().
        std::function<void()> refresh;
        // Looks up the reverse name of ip; the answer comes through OnReverseName.
        std::function<void(uint32_t ip)> reverseLookup;
    };

    TraceEngine(const platform::Clock& clock, Hooks hooks);

    // Forgets everything (the list is rewritten at once).
    void Reset();
    // Reset, then the first round of probes to target (network order).
    void Start(uint32_t target);
    // Every 100 ms: a new round once 950 ms passed since the last, and a
    // refresh that was held back.
    void Tick();
    void OnReply(const TraceReply& reply);
    // The answer for the pending lookup of ip; an empty name means it failed.
    void OnReverseName(uint32_t ip, const std::string& name);

    // Rewrites the list unless it was rewritten less than 250 ms ago; then it
    // is held back for the next tick. forced rewrites it at once.
    void Refresh(bool forced);

    // The route's hops, or with multipleRoutes every address of every hop
    // index (an index without one gives an empty row).
    std::vector<TraceRow> Rows(bool multipleRoutes) const;
    // The rows of hops, target's darkened.
    static std::vector<TraceRow> RowsOf(const std::vector<CTraceHop>& hops, uint32_t target);

    uint32_t Target() const { return target_; }
    int Round() const { return round_; }
    const std::vector<CTraceHop>& Route() const { return route_; }
    const std::vector<std::vector<CTraceHop>>& Alternatives() const { return alternatives_; }
    const std::vector<CTraceProbe>& Pending() const { return pending_; }
    const CTraceHopHistory* History(uint32_t ip) const;
    bool RefreshPending() const { return refreshPending_; }
    // How many probes the next round sends.
    int ProbesPerRound() const;

private:
    uint32_t Now() const;
    void SendRound(int count);
    CTraceHopHistory& HistoryFor(uint32_t ip);
    void SetSample(CTraceHopHistory& history, int round, int32_t value) const;
    void NextReverseLookup();

    const platform::Clock& clock_;
    Hooks hooks_;
    uint32_t target_ = kIpNone;
    std::vector<CTraceHop> route_;
    std::vector<std::vector<CTraceHop>> alternatives_;
    std::unordered_map<uint32_t, std::unique_ptr<CTraceHopHistory>> histories_;
    std::vector<CTraceProbe> pending_;
    int round_ = 0;
    uint16_t sequence_ = 0;
    uint32_t lastRound_ = 0;
    uint32_t lastRefresh_ = 0;
    bool refreshed_ = false;
    bool refreshPending_ = false;
    bool lookupPending_ = false;
};
