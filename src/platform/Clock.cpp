/*
 * Reads the kernel's realtime and monotonic clocks as milliseconds and hands out the installed
 * clock, or the system one when none is installed.
 */
#include "platform/Clock.h"

#include <ctime>

namespace platform {

int64_t SystemClock::NowMs1601() const {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return kUnixEpochMs1601 + int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

uint32_t SystemClock::TickMs() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The cast keeps the low 32 bits: 4'294'967'301 ms comes out as 5.
    return static_cast<uint32_t>(uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1'000'000);
}

namespace {
const SystemClock g_systemClock;
Replaceable<const Clock> g_clock;
}  // namespace

const Clock& CurrentClock() {
    const Clock* installed = g_clock.Installed();
    return installed ? *installed : g_systemClock;
}

ScopedClock::ScopedClock(const Clock& clock) : Scope(g_clock, clock) {}

}  // namespace platform
