#include "platform/Clock.h"

#include <atomic>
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
    return static_cast<uint32_t>(uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1'000'000);
}

namespace {
const SystemClock g_systemClock;
std::atomic<const Clock*> g_clock{&g_systemClock};
}  // namespace

const Clock& CurrentClock() { return *g_clock.load(std::memory_order_acquire); }

ScopedClock::ScopedClock(const Clock& clock)
    : previous_(g_clock.exchange(&clock, std::memory_order_acq_rel)) {}

ScopedClock::~ScopedClock() { g_clock.store(previous_, std::memory_order_release); }

}  // namespace platform
