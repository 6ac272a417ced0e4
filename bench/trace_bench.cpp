// The trace-route window's bookkeeping with 32 hops whose histories are full
// (1000 samples each): rewriting the hop list's rows must stay under 5 ms,
// one round (the lost probes, a sample for every history, 32 probes sent and
// answered) under 1 ms.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <vector>

#include "dialogs/TraceEngine.h"
#include "dialogs/TraceHopRows.h"
#include "platform/Clock.h"

namespace {

// 32 routers, none of them the target, answered for 1100 rounds (every
// seventh probe of each left to get lost).
struct FullTrace {
    FullTrace() {
        engine.Start(htonl(0xCB00710A));
        for (int round = 0; round < 1100; ++round) Round(round);
    }
    void Round(int round) {
        std::vector<CTraceProbe> probes;
        probes.swap(sent);
        for (const CTraceProbe& probe : probes) {
            if ((probe.hopIndex + round) % 7 == 0) continue;
            clock.Advance(1);
            engine.OnReply({TraceReply::Kind::TimeExceeded, htonl(0xC6336400u + uint32_t(probe.hopIndex)),
                            probe.sequence, true, -1});
        }
        clock.Advance(trace::kRoundMs);
        engine.Tick();
    }

    platform::ManualClock clock;
    std::vector<CTraceProbe> sent;
    TraceEngine engine{clock, {[this](const CTraceProbe& p) { sent.push_back(p); }, nullptr, nullptr}};
};

void BM_TraceRefresh32FullHops(benchmark::State& state) {
    FullTrace trace;
    CTraceHopRows rows;
    for (auto _ : state) {
        rows.SetRows(trace.engine.Rows(true));
        benchmark::DoNotOptimize(rows.GetItemText(31, trace::kColMean));
    }
}
BENCHMARK(BM_TraceRefresh32FullHops)->Unit(benchmark::kMillisecond);

void BM_TraceRound32Hops(benchmark::State& state) {
    FullTrace trace;
    int round = 0;
    for (auto _ : state) trace.Round(round++);
}
BENCHMARK(BM_TraceRound32Hops)->Unit(benchmark::kMicrosecond);

}  // namespace
