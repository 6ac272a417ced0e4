#pragma once
// The program's two clocks: CTimeMs, a wall-clock stamp (milliseconds since
// 1601-01-01 00:00 UTC) that is stored and compared everywhere, and the 32-bit
// monotonic millisecond counter for short intervals. Both read
// platform::CurrentClock(), so tests move time by hand; any thread may read them.
#include <cstdint>
#include <string>
#include <type_traits>

// A plain 64-bit count of milliseconds: a stamp, or a span as the difference
// of two stamps. Converts to and from int64_t so arithmetic and comparisons are
// ordinary integer operations; files store it as its 64-bit value.
class CTimeMs {
public:
    constexpr CTimeMs() = default;
    constexpr CTimeMs(int64_t ms) : ms_(ms) {}  // NOLINT: implicit by design
    constexpr operator int64_t() const { return ms_; }

    constexpr int64_t Value() const { return ms_; }

    static CTimeMs Now();
    // Stores the current stamp in this object and returns it.
    CTimeMs SetNow();
    // True while now <= this + intervalMs (also at exactly that moment).
    bool IsWithin(int64_t intervalMs) const;
    // The span as "1d 02h 03m 04s": from the largest unit needed (at least
    // minUnit: 0 seconds, 1 minutes, 2 hours, 3 days) down, at most maxUnits
    // parts (-1 = all).
    std::string FormatSpan(int maxUnits = -1, int minUnit = 0) const;
    // The stamp in local time with a strftime format; empty when the stamp
    // lies outside what the system's calendar can show.
    static std::string Format(CTimeMs stamp, const char* format);

    CTimeMs& operator+=(int64_t ms) { ms_ += ms; return *this; }
    CTimeMs& operator-=(int64_t ms) { ms_ -= ms; return *this; }

private:
    int64_t ms_ = 0;
};
static_assert(sizeof(CTimeMs) == 8 && std::is_trivially_copyable_v<CTimeMs>);

// Monotonic milliseconds from an arbitrary origin, wrapping at 2^32: compare
// only through unsigned differences (now - start < limit).
uint32_t GetPerformanceTimeMs();

// The millisecond tick count the timers and collections run on (same counter).
uint32_t GetTickCount();
