// A refresh of 10,000 Quake 3 servers at 60,000 a minute through the whole
// path (scheduler, socket, application intake, controller, answer applied to
// the entry), against one fake that answers for every address 127.0.x.y from
// the address each request went to. Counts the answers of each pass and the
// CPU time of the program's thread per server, overall and per pass (the
// first pass also stores every server's records for the first time), then
// lets quakestat query the same servers and reports its CPU time per server
// beside it. Three such rounds, each with a fresh program in a process of
// its own. Each round runs twice, the second time with an observer on the
// list that records every row notification, as the server list view's model
// listens. Every pass also counts the requests sent a server: one, once the
// servers have answered. BM_RefreshListSavedADayEarlier does the same for a
// list whose servers last answered a day before the start (the first pass
// asks only the game's own protocols), BM_RefreshPassLongerThanAMinute for
// a pass of 1,000 servers at 800 a minute (each server still asked once),
// BM_RefreshAtTheDefaultRate for 100 servers at 200 a minute with the steps
// as often as the pass wants them (every 50 ms) and, beside it, every 10 ms.
#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/games/GameConfig.h"
#include "config/games/GameDef.h"
#include "engine/intake/WholePath.h"
#include "model/ServerList.h"
#include "model/ServerState.h"
#include "platform/HeapPages.h"
#include "support/ListRowsMirror.h"
#include "support/TestSupport.h"
#include "LoopbackFarm.h"

namespace {

constexpr int kServers = 10000;
// The fake servers' port, free when the farm bound it.
uint16_t g_port = 0;
using bench::LoopbackFarm;

uint32_t ServerIp(int i) { return htonl(0x7F000000u | uint32_t(1 + i / 250) << 8 | uint32_t(1 + i % 250)); }

constexpr int kPasses = 2;

long ThreadMinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

double ThreadCpuUs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// quakestat over the same servers: its CPU time in µs and how many answered.
bool RunQuakestat(double& cpuUs, int& answered) {
    std::vector<std::string> addresses;
    for (int i = 0; i < kServers; ++i) {
        in_addr a{ServerIp(i)};
        addresses.push_back(std::string(inet_ntoa(a)) + ':' + std::to_string(g_port));
    }
    return bench::RunQuakestat(addresses, cpuUs, answered);
}

// What one round refreshes, and how.
struct RoundPlan {
    int servers = kServers;
    uint32_t serversPerMinute = 60000;
    int64_t answeredAgoMs = 1000;  // the servers' last answer before the start
    bool observe = false;          // an observer hears every row notification
    bool quakestat = true;         // quakestat then queries the same servers
    bool fixedSteps = false;       // a step every 10 ms, not as often as the pass wants
};

// What one round measured.
struct Round {
    double passUs[kPasses] = {};
    double passRequests[kPasses] = {};  // datagrams sent a server
    long passFaults[kPasses] = {};
    double passHeap[kPasses] = {};
    int lost = 0;
    size_t notices = 0;  // row notifications the observer heard
    double quakestatUs = -1;
    int quakestatAnswered = 0;

    double MeanPassUs() const {
        double sum = 0;
        for (double us : passUs) sum += us;
        return sum / kPasses;
    }
};

// A fresh program with the servers listed, and two refresh passes.
Round RunRound(int q3, const RoundPlan& plan) {
    Round round;
    intaketest::WholePath path(plan.serversPerMinute);
    if (!path.ok) return round.lost = plan.servers * kPasses, round;
    CServerList& list = path.List();
    for (int i = 0; i < plan.servers; ++i) {
        CHostAddress a;
        a.SetEndpoint(CEndpoint(ServerIp(i), g_port));
        CServerEntry e(path.registry, a, 0, CServerUserData());
        // As loaded from a list file: the stored game, and when it last answered.
        e.State().SetGameKind(q3);
        e.State().infoTime = path.model.Now() - plan.answeredAgoMs;
        list.AddServer(e);
    }
    std::optional<testsupport::ListRowsMirror> observer;
    if (plan.observe) observer.emplace(list);
    for (int pass = 0; pass < kPasses; ++pass) {
        const CTimeMs start = path.model.Now();
        const double cpuStart = ThreadCpuUs();
        const long faultsStart = ThreadMinorFaults();
        const size_t heapStart = mallinfo2().uordblks;
        const uint64_t sentStart = path.sender.sent;
        list.refreshRequested = true;
        auto next = std::chrono::steady_clock::now();
        while (list.refreshRequested) {
            path.controller.OnTimer10();
            next += std::chrono::milliseconds(plan.fixedSteps ? 10 : path.controller.RefreshStepMs());
            for (auto now = std::chrono::steady_clock::now(); now < next; now = std::chrono::steady_clock::now())
                path.loop.RunOnce(int(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()) + 1);
        }
        // The last answers of the pass.
        for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
             std::chrono::steady_clock::now() < end;)
            path.loop.RunOnce(10);
        round.passUs[pass] = ThreadCpuUs() - cpuStart;
        round.passFaults[pass] = ThreadMinorFaults() - faultsStart;
        round.passHeap[pass] = double(mallinfo2().uordblks) - double(heapStart);
        round.passRequests[pass] = double(path.sender.sent - sentStart) / plan.servers;
        for (const auto& e : list)
            if (e->State().infoTime < start || e->State().players.size() != 6) ++round.lost;
        // The next pass asks again once the request timers allow it.
        if (pass + 1 < kPasses) std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    }
    if (observer) round.notices = observer->calls.size();
    return round;
}

// RunRound in a child process, so that its first pass stores the records in
// memory never used before, as a program just started does; then quakestat
// on the same servers, unless the round observes.
Round RunRoundApart(int q3, const RoundPlan& plan) {
    Round round;
    round.lost = plan.servers * kPasses;
    int out[2];
    if (pipe(out) != 0) return round;
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        const Round measured = RunRound(q3, plan);
        const bool sent = write(out[1], &measured, sizeof measured) == ssize_t(sizeof measured);
        _exit(sent ? 0 : 1);
    }
    close(out[1]);
    Round measured;
    if (pid > 0 && read(out[0], &measured, sizeof measured) == ssize_t(sizeof measured)) round = measured;
    close(out[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    if (plan.quakestat && !plan.observe && plan.servers == kServers &&
        !RunQuakestat(round.quakestatUs, round.quakestatAnswered))
        round.quakestatUs = -1;
    return round;
}

template <typename F>
double Median(const std::vector<Round>& rounds, F value) {
    std::vector<double> v;
    for (const Round& r : rounds) v.push_back(double(value(r)));
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// CPU time on this shared machine drifts by up to half from one minute to
// the next, so each round pairs the program with quakestat right after it, and
// the counters are the medians over the rounds.
void BM_RefreshLoopbackServers(benchmark::State& state) {
    LoopbackFarm farm;
    g_port = farm.Port();
    if (!farm.Ok()) {
        state.SkipWithError("cannot open the fake servers' socket");
        return;
    }
    // The shipped game table, so that answers identify the game as the program would.
    ScopedGameTable games;
    std::string error;
    if (!LoadGameConfigFiles((testsupport::SourceDir() / "resources" / "cfg").string(), CConfigValue(), error)) {
        state.SkipWithError(("cannot load the game table: " + error).c_str());
        return;
    }
    const int q3 = FindGameDef("Q3");
    // With argument 1 the heap is first reserved on huge pages (the program
    // itself no longer does: resident memory then stays at the run's peak);
    // each round's process inherits it. The case without runs first, while
    // nothing is reserved yet.
    if (state.range(0) != 0) platform::ReserveHugePageHeap();

    std::vector<Round> rounds, observed;
    for (auto _ : state) {
        rounds.push_back(RunRoundApart(q3, {}));
        observed.push_back(RunRoundApart(q3, {.observe = true}));
    }

    const auto perServer = [](double us) { return us / kServers; };
    state.counters["cpu_us_per_server"] =
        Median(rounds, [&](const Round& r) { return perServer(r.MeanPassUs()); });
    for (int pass = 0; pass < kPasses; ++pass) {
        const std::string n = std::to_string(pass + 1);
        state.counters["cpu_us_per_server_pass" + n] =
            Median(rounds, [&](const Round& r) { return perServer(r.passUs[pass]); });
        // Pages touched for the first time: the records of servers answering
        // for the first time.
        state.counters["page_faults_pass" + n] = Median(rounds, [&](const Round& r) { return r.passFaults[pass]; });
        // Heap kept per server by each pass: what the records of an answer cost.
        state.counters["heap_bytes_per_server_pass" + n] =
            Median(rounds, [&](const Round& r) { return perServer(r.passHeap[pass]); });
        state.counters["requests_per_server_pass" + n] =
            Median(rounds, [&](const Round& r) { return r.passRequests[pass]; });
    }
    // The same with an observer hearing every row notification: the goal is
    // at most 5 % more.
    state.counters["observed_cpu_us_per_server"] =
        Median(observed, [&](const Round& r) { return perServer(r.MeanPassUs()); });
    std::vector<double> ratios;
    for (size_t i = 0; i < rounds.size() && i < observed.size(); ++i)
        ratios.push_back(observed[i].MeanPassUs() / rounds[i].MeanPassUs());
    std::sort(ratios.begin(), ratios.end());
    if (!ratios.empty()) state.counters["observed_cpu_ratio"] = ratios[ratios.size() / 2];
    state.counters["observed_notices_per_pass"] = Median(observed, [](const Round& r) { return double(r.notices) / kPasses; });
    int lost = 0;
    for (const Round& r : rounds) lost += r.lost;
    for (const Round& r : observed) lost += r.lost;
    state.counters["unanswered"] = double(lost);
    state.counters["farm_answers"] = double(farm.Answered());
    std::erase_if(rounds, [](const Round& r) { return r.quakestatUs < 0; });
    if (rounds.empty()) return;
    state.counters["quakestat_cpu_us_per_server"] = Median(rounds, [&](const Round& r) { return perServer(r.quakestatUs); });
    state.counters["quakestat_answered"] = Median(rounds, [](const Round& r) { return r.quakestatAnswered; });
    // The goal: at most half of quakestat's CPU time on the same servers, in
    // each pass (the first stores every record in new memory; an average
    // would hide it).
    state.counters["cpu_ratio_to_quakestat"] = Median(rounds, [&](const Round& r) {
        return r.MeanPassUs() / r.quakestatUs;
    });
    for (int pass = 0; pass < kPasses; ++pass)
        state.counters["cpu_ratio_to_quakestat_pass" + std::to_string(pass + 1)] =
            Median(rounds, [&](const Round& r) { return r.passUs[pass] / r.quakestatUs; });
    for (const Round& r : rounds)
        std::fprintf(stderr,
                     "round: pass 1 %.1f us (%.2fx), pass 2 %.1f us (%.2fx), quakestat %.1f us a server; "
                     "faults %ld/%ld\n",
                     perServer(r.passUs[0]), r.passUs[0] / r.quakestatUs, perServer(r.passUs[1]),
                     r.passUs[1] / r.quakestatUs, perServer(r.quakestatUs), r.passFaults[0], r.passFaults[1]);
}
BENCHMARK(BM_RefreshLoopbackServers)->ArgName("heap_reserve")->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

// Rounds of one plan without quakestat: per pass the CPU
// time and requests a server, and the servers that did not answer.
void RefreshRounds(benchmark::State& state, const RoundPlan& plan) {
    LoopbackFarm farm;
    g_port = farm.Port();
    ScopedGameTable games;
    std::string error;
    if (!farm.Ok() ||
        !LoadGameConfigFiles((testsupport::SourceDir() / "resources" / "cfg").string(), CConfigValue(), error)) {
        state.SkipWithError("cannot open the fake servers' socket or load the game table");
        return;
    }
    const int q3 = FindGameDef("Q3");
    std::vector<Round> rounds;
    for (auto _ : state) {
        RoundPlan apart = plan;
        apart.quakestat = false;
        rounds.push_back(RunRoundApart(q3, apart));
    }
    for (int pass = 0; pass < kPasses; ++pass) {
        const std::string n = std::to_string(pass + 1);
        state.counters["cpu_us_per_server_pass" + n] =
            Median(rounds, [&](const Round& r) { return r.passUs[pass] / plan.servers; });
        state.counters["requests_per_server_pass" + n] =
            Median(rounds, [&](const Round& r) { return r.passRequests[pass]; });
    }
    int lost = 0;
    for (const Round& r : rounds) lost += r.lost;
    state.counters["unanswered"] = double(lost);
}

void BM_RefreshListSavedADayEarlier(benchmark::State& state) {
    RefreshRounds(state, {.answeredAgoMs = 86400000});
}
BENCHMARK(BM_RefreshListSavedADayEarlier)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

void BM_RefreshPassLongerThanAMinute(benchmark::State& state) {
    RefreshRounds(state, {.servers = 1000, .serversPerMinute = 800});
}
BENCHMARK(BM_RefreshPassLongerThanAMinute)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_RefreshAtTheDefaultRate(benchmark::State& state) {
    RefreshRounds(state, {.servers = 100, .serversPerMinute = 200, .fixedSteps = state.range(0) != 0});
}
BENCHMARK(BM_RefreshAtTheDefaultRate)
    ->ArgName("fixed_10ms_steps")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
