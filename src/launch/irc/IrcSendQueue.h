#pragma once
// The lines waiting to go to an IRC server, paced so the server does not
// throw us off for flooding: a burst at once, then one line per interval
// (a bucket of burst tokens, one back per interval). While the connection is
// not registered lines wait, but only so long: a line older than the wait
// limit is dropped then.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

// Lines at once, then one line per lineMs.
struct IrcPacing {
    unsigned burst = 5;
    unsigned lineMs = 2000;
};

class CIrcSendQueue {
public:
    using Pacing = IrcPacing;
    static constexpr size_t kMaxLines = 500;
    static constexpr uint32_t kMaxWaitMs = 60'000;

    explicit CIrcSendQueue(Pacing pacing = {}) { SetPacing(pacing); }
    void SetPacing(Pacing pacing);

    // Queues a line (already cleaned); false when it pushed out the oldest.
    bool Push(std::string line, uint32_t nowMs);
    // The next line that may go now, if any; call again until false.
    bool TakeDue(uint32_t nowMs, std::string& line);
    // Drops the lines queued more than kMaxWaitMs ago; their count.
    size_t DropStale(uint32_t nowMs);
    // Milliseconds until TakeDue gives a line (0: now); -1 when empty.
    int64_t MsToNext(uint32_t nowMs) const;
    // Milliseconds until DropStale drops a line; -1 when empty.
    int64_t MsToStale(uint32_t nowMs) const;

    size_t Size() const { return lines_.size(); }
    void Clear() { lines_.clear(); }
    // A full bucket again (a new connection).
    void Refill() { tokens_ = pacing_.burst; }

private:
    void Earn(uint32_t nowMs);

    struct Line {
        std::string text;
        uint32_t queuedMs;
    };
    Pacing pacing_;
    std::deque<Line> lines_;
    unsigned tokens_ = 0;
    uint32_t earnedAt_ = 0;  // when the bucket last gained a token (or was full)
    bool earnedSet_ = false;
};
