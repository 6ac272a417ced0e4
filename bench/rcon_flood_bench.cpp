// The program as built (qvox's own main() with the window probe, offscreen,
// a fresh process each round), its RCON console page shown and a Quake 3
// server of tests/peers current, which floods it from 127.0.0.1 with prints
// nobody asked for (no password set, no command sent):
//  - BM_LineFeedPrints: 600 prints of 60,000 line feeds in 30 s.
//  - BM_OneLinePrints: 160,000 prints of one line in 40 s.
// Reported: the resident memory at the peak of the run and once the program
// is through the flood ("rss_peak_kb", "rss_held_kb", and "rss_before_kb"
// before it), the loop's longest step in CPU and wall time (the probe's
// "Step max"), and the console's lines and bytes at the end.
// QVOX_BENCH_PROGRAM=<an earlier qvox_window_probe> measures a build before a
// change the same way.
#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/ConsoleProbe.h"
#include "app/ProgramFolder.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

namespace {

long StatusKb(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(prefix)) return std::atol(line.c_str() + prefix.size());
    return -1;
}

// The program on the flooding peer, its console shown.
class Flooded {
public:
    Flooded() {
        if (peer_.Port() == 0) return;
        const char* other = getenv("QVOX_BENCH_PROGRAM");
        std::vector<std::string> env = apptest::PrivateEnvironment(dir_.path());
        env.push_back("QVOX_PROBE_CONSOLE=1");
        program_.emplace(std::vector<std::string>{"-PATH:" + (dir_ / "home").string(),
                                                  "-URL:qvox://127.0.0.1:" + std::to_string(peer_.Port())},
                         env, other && *other ? other : QVOX_WINDOW_PROBE);
        ready_ = program_->WaitForStderr("Watching") &&
                 apptest::PeerLine(peer_, *program_, 20'000).starts_with("client ");
        apptest::Settle(*program_, 2000);
    }
    ~Flooded() {
        if (!program_) return;
        program_->Signal(SIGTERM);
        program_->Wait();
    }
    bool Ready() const { return ready_; }
    apptest::Program& Program() { return *program_; }

    // Sends the flood and waits until the peer is through it.
    bool Flood(const std::string& command, int timeoutMs) {
        return peer_.WriteLine(command) && apptest::PeerLine(peer_, *program_, timeoutMs).starts_with("flooded ");
    }

private:
    testsupport::TempDir dir_;
    testsupport::PythonPeer peer_{"print_flood_peer.py"};
    std::optional<apptest::Program> program_;
    bool ready_ = false;
};

void RunFlood(benchmark::State& state, const std::string& command, int floodMs) {
    for (auto _ : state) {
        Flooded run;
        if (!run.Ready()) return state.SkipWithError("the program did not show its console on the peer");
        const pid_t pid = run.Program().Pid();
        state.counters["rss_before_kb"] = double(StatusKb(pid, "VmRSS"));
        if (!run.Flood(command, floodMs + 60'000)) return state.SkipWithError("the peer did not flood");
        apptest::Settle(run.Program(), 3000);
        state.counters["rss_held_kb"] = double(StatusKb(pid, "VmRSS"));
        state.counters["rss_peak_kb"] = double(StatusKb(pid, "VmHWM"));
        long long wallUs = 0, cpuUs = 0;
        apptest::LongestStep(run.Program().Stderr(), wallUs, cpuUs);
        const apptest::ConsoleReport console = apptest::LastConsoleReport(run.Program().Stderr());
        state.counters["step_cpu_ms"] = double(cpuUs) / 1000;
        state.counters["step_wall_ms"] = double(wallUs) / 1000;
        state.counters["console_lines"] = double(console.lines);
        state.counters["console_bytes"] = double(console.bytes);
        std::ifstream load("/proc/loadavg");
        double average = 0;
        load >> average;
        state.counters["load"] = average;
    }
}

void BM_LineFeedPrints(benchmark::State& state) { RunFlood(state, "flood 600 30000 60000", 30'000); }
BENCHMARK(BM_LineFeedPrints)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_OneLinePrints(benchmark::State& state) {
    RunFlood(state, "flood 160000 40000 1 broadcast: message %d from the server", 40'000);
}
BENCHMARK(BM_OneLinePrints)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
