#pragma once
#include "platform/Replaceable.h"
// The two clocks every component reads, behind one injectable interface so
// that tests drive time by hand.
#include <cstdint>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Wall clock: milliseconds since 1601-01-01 00:00 UTC.
    virtual int64_t NowMs1601() const = 0;
    // Monotonic milliseconds from an arbitrary origin; wraps at 2^32.
    virtual uint32_t TickMs() const = 0;
};

class SystemClock final : public Clock {
public:
    int64_t NowMs1601() const override;
    uint32_t TickMs() const override;
};

// A clock that moves only when told to.
class ManualClock final : public Clock {
public:
    int64_t NowMs1601() const override { return now_; }
    uint32_t TickMs() const override { return tick_; }
    void SetNow(int64_t ms1601) { now_ = ms1601; }
    void SetTick(uint32_t tick) { tick_ = tick; }
    // Moves both clocks forward.
    void Advance(int64_t ms) {
        now_ += ms;
        tick_ += static_cast<uint32_t>(ms);
    }

private:
    int64_t now_ = 13'000'000'000'000;  // some day in 2012
    uint32_t tick_ = 0;
};

// The program's clock: the system clock unless a test installed another.
const Clock& CurrentClock();

// Installs a clock for the lifetime of this object (tests).
class ScopedClock : public platform::Replaceable<const Clock>::Scope {
public:
    explicit ScopedClock(const Clock& clock);
};

// Milliseconds between 1601-01-01 and 1970-01-01.
inline constexpr int64_t kUnixEpochMs1601 = 11'644'473'600'000;

}  // namespace platform
