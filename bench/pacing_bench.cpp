// The refresh pacing of a 10,000-server list at 60,000 servers a minute,
// without the controller: one pass of 10 ms steps on a manual clock, each
// running the due sub-steps through the query scheduler into a sender that
// only counts datagrams. Reports the CPU time of one server's share of a
// pass (ten sub-steps, three requests). The whole path, controller and
// answers included, is the intake benchmark's.
#include <benchmark/benchmark.h>

#include <string>

#include "config/games/GameDef.h"
#include "engine/ServerController.h"
#include "model/ServerState.h"
#include "query/QueryPackets.h"

namespace {

class CountingSender : public CQuerySender {
public:
    void Send(std::string_view bytes, const CEndpoint&) override {
        ++datagrams;
        this->bytes += bytes.size();
    }
    uint64_t datagrams = 0;
    uint64_t bytes = 0;
};

void BM_PacingAndRequestsOfOnePass(benchmark::State& state) {
    const int count = int(state.range(0));
    GameTable games;
    games.defs[GameKind::HL].QuerySteps[0] = {GameQueryProtocol::HL, QueryPortCondition::None};
    platform::ManualClock clock;
    clock.SetTick(1'000'000);
    core::ServerModelContext context(clock);
    context.gameTable = &games;
    CServerStateRegistry registry(context);
    std::vector<CServerEntry> entries;
    entries.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        CHostAddress a;
        a.SetHost(("10.1." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250)).c_str(), false);
        a.endpoint.port = 27015;
        entries.emplace_back(registry, a, 0, CServerUserData());
        entries.back().State().SetGameKind(GameKind::HL);
    }
    CountingSender sender;
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& e : entries) e.State().infoTime = context.Now();  // answering: not probed
        state.ResumeTiming();
        int64_t position = -1;
        bool done = false;
        while (!done) {
            clock.Advance(10);
            const RefreshPace pace = ComputeRefreshPace(position, 10, 60000, uint64_t(count));
            ForEachDueServer(pace, uint64_t(count), [&](size_t server, int first, int last) {
                sender.QueryServerSteps(entries[server], first, last, 15);
            });
            position = pace.position;
            done = pace.passDone;
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["datagrams/server"] =
        benchmark::Counter(double(sender.datagrams) / double(state.iterations() * uint64_t(count)));
}
BENCHMARK(BM_PacingAndRequestsOfOnePass)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
