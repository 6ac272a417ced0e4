// One refresh of 10,000 servers, each its own address: every server's answers
// go through a fresh query object's ParseAnswer and the rule interpretation,
// as the controller handles them. "s_per_server" is the time of one server's
// answers; "core_pct_60k" is the percent of one core that 60,000 servers a
// minute take. The answer set grows as protocol families are added.
#include <arpa/inet.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "query/DiscardingQuery.h"

using namespace std::string_literals;

namespace {

constexpr int kServers = 10000;

class BenchQuery : public CDiscardingQuery {
public:
    using CDiscardingQuery::CDiscardingQuery;
    void OnQueryFinished() override {
        Apply_Parse();
        benchmark::DoNotOptimize(flags);
    }
};

// What one server sends in one refresh.
std::vector<std::string> OneServersAnswers() {
    const std::string ff = "\xff\xff\xff\xff"s;
    return {
        ff + "j",                                  // ping
        ff + "A\x44\x33\x22\x11",                  // challenge
        "LOGFWD -:27015\0"s + ff + "ack",          // forwarded ping
        ff + "lBanned by server\n",                // console text
    };
}

void BM_QueryRefresh(benchmark::State& state) {
    const std::vector<std::string> answers = OneServersAnswers();
    for (auto _ : state) {
        for (uint32_t i = 0; i < kServers; ++i) {
            BenchQuery query(CEndpoint(htonl(0x0a000000u + i), 27015));
            for (const std::string& datagram : answers) benchmark::DoNotOptimize(query.ParseAnswer(datagram));
            query.OnQueryFinished();
        }
    }
    using benchmark::Counter;
    // Seconds per server, and the percent of one core that 60,000 servers a
    // minute (1,000 a second) take.
    state.counters["s_per_server"] = Counter(kServers, Counter::kIsIterationInvariantRate | Counter::kInvert);
    state.counters["core_pct_60k"] =
        Counter(kServers / 100000.0, Counter::kIsIterationInvariantRate | Counter::kInvert);
}
BENCHMARK(BM_QueryRefresh)->Unit(benchmark::kMillisecond);
// A fixed count, for counting instructions with perf stat.
BENCHMARK(BM_QueryRefresh)->Name("BM_QueryRefresh/fixed")->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
