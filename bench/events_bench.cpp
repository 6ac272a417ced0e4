// Cost of one Fire over a typical number of listeners, and of a timer tick;
// "allocs" counts heap allocations per iteration (must stay 0).
#include "foundation/events/Events.h"
#include "foundation/events/TimerService.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {
// Atomic because the replaced operator new serves every thread of the process. It is initialised
// at compile time, so allocations made while other static objects are built are counted correctly
// too.
std::atomic<long> g_allocations{0};

struct Sink : CEventListener {
    void OnEvent(int, intptr_t a, intptr_t b) override { benchmark::DoNotOptimize(sum += a + b); }
    intptr_t sum = 0;
};

// The counter is divided by the iterations, so one allocation in each Fire shows as 1. The right
// side is evaluated before the counters entry is created, so that entry's own allocation is not
// counted.
void CountAllocations(benchmark::State& state, long before) {
    state.counters["allocs"] =
        benchmark::Counter(double(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
}
}  // namespace

// Replaces the global operator for the whole program. malloc(0) may return null, which would look
// like a failure here, so a size of 0 asks for one byte.
void* operator new(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// GCC takes the replaced pair for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// Memory from the operator above comes from malloc, so both forms of delete must hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

static void BM_Fire(benchmark::State& state) {
    CEventSource source(kEventServer);
    // Held by pointer, so the sinks' addresses given to Connect stay valid when the vector grows.
    std::vector<std::unique_ptr<Sink>> sinks;
    for (int i = 0; i < state.range(0); ++i) {
        sinks.push_back(std::make_unique<Sink>());
        source.Connect(sinks.back().get(), "bench");
    }
    // Read after the listeners are connected, so the allocations of the setup are left out.
    long before = g_allocations.load();
    for (auto _ : state) source.Fire(sinks.front().get(), 1, 2);
    CountAllocations(state, before);
}
BENCHMARK(BM_Fire)->Arg(1)->Arg(10)->Arg(40);

static void BM_TimerTick(benchmark::State& state) {
    CTimerService timers;
    // Each of the four timers gets a listener, so whichever of them fires in OnTimer has a call to
    // deliver.
    Sink s10, s100, s1000, s1Min;
    timers.timer10.Connect(&s10, "bench");
    timers.timer100.Connect(&s100, "bench");
    timers.timer1000.Connect(&s1000, "bench");
    timers.timer1Min.Connect(&s1Min, "bench");
    long before = g_allocations.load();
    for (auto _ : state) timers.OnTimer();
    CountAllocations(state, before);
}
BENCHMARK(BM_TimerTick);
