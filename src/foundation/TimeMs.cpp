#include "foundation/TimeMs.h"

#include "platform/Clock.h"

CTimeMs CTimeMs::Now() { return platform::CurrentClock().NowMs1601(); }

CTimeMs CTimeMs::SetNow() {
    ms_ = Now();
    return *this;
}

bool CTimeMs::IsWithin(int64_t intervalMs) const {
    int64_t limit;
    // Stamps and intervals may come from files: an end beyond the range of
    // int64_t lies in the future (or past) for good.
    if (__builtin_add_overflow(ms_, intervalMs, &limit)) return intervalMs > 0;
    return Now() <= limit;
}

uint32_t GetPerformanceTimeMs() { return platform::CurrentClock().TickMs(); }

uint32_t GetTickCount() { return platform::CurrentClock().TickMs(); }
