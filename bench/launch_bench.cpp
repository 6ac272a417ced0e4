// The in-game player ID query runs on every "Timer100" tick while a game is
// watched: a tick that finds no new dump must cost no more than one folder
// listing, even in a mod folder of 2,000 files. While a launcher hands its
// game over, the running processes are listed on every tick.
#include <benchmark/benchmark.h>

#include <fstream>

#include "foundation/files/Processes.h"
#include "launch/GameReturn.h"
#include "platform/PollEventLoop.h"
#include "support/TestSupport.h"

namespace {

void BM_InGameQueryTickWithoutANewDump(benchmark::State& state) {
    testsupport::TempDir dir;
    for (int i = 0; i < 2000; ++i) std::ofstream(dir / ("file" + std::to_string(i) + ".cfg")) << "x";
    std::ofstream(dir / "condump000.txt") << "an old dump\n";
    platform::PollEventLoop loop;
    platform::ManualClock clock;
    CGameReturn returns({loop, clock});
    const std::string modDir = (dir.path() / "").string();
    returns.InGameWONIDQuery(modDir);  // the old dump is the last one read
    for (auto _ : state) returns.InGameWONIDQuery(modDir);
}
BENCHMARK(BM_InGameQueryTickWithoutANewDump)->Unit(benchmark::kMicrosecond);

void BM_ProcessListOfTheHandOverTick(benchmark::State& state) {
    std::vector<RunningProcess> list;
    for (auto _ : state) GetProcessList(list);
    state.counters["processes"] = static_cast<double>(list.size());
}
BENCHMARK(BM_ProcessListOfTheHandOverTick)->Unit(benchmark::kMicrosecond);

}  // namespace
