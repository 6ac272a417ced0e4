// The program as built (qvox's own main() with the window probe, offscreen,
// a fresh process each round) logged in to the fake master of tests/peers
// on 127.0.0.1, which then turns hostile:
//  - BM_OwedQueryPagesWithLongNames: 1,000 buddy-query pages while the
//    buddy list asked for at the login is owed, each a new id with a 60 KB
//    name and 1 KB server texts, each sent once the program has read the
//    last (its console trace says so). Reported: the resident memory they
//    add ("rss_added_kb"; goal: under 2 MB).
//  - BM_UnknownFrameFlood: 200,000 frames of an unknown type with 4 KB of
//    data each, then a chat line that shows the program is through them.
//    Reported: the program's CPU time for them, the bytes its debug logs hold
//    and whether the head of the run ("QVOX Start", "Plugins loaded", the
//    login's connection) is still in them ("head_kept" 1; goal).
// QVOX_BENCH_PROGRAM=<an earlier qvox_window_probe> measures a build before a
// change the same way.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/ProgramFolder.h"
#include "app/ProgramProcess.h"
#include "master/Buddy.h"
#include "master/MasterCodec.h"
#include "master/MasterMessage.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

namespace {

using namespace std::string_literals;

// A working folder whose settings log in to the fake master at start, and
// the program on it, logged in: the master took the login, and the program
// asked for the buddy list (answered by query pages). Its UDP socket is on
// a port of the benchmark's choice.
class LoggedIn {
public:
    explicit LoggedIn(std::vector<std::string> args = {}) {
        if (master_.Port() == 0) return;
        int masterTcp = 0, masterUdp = 0;
        std::istringstream(master_.FirstLine()) >> masterTcp >> masterUdp;
        if (!apptest::WriteAutoLogin(dir_ / "config", masterTcp, masterUdp)) return;
        const char* other = getenv("QVOX_BENCH_PROGRAM");
        args.insert(args.begin(), {"-PATH:" + Home().string(), "-PORT:" + std::to_string(udpPort_)});
        std::vector<std::string> env = apptest::PrivateEnvironment(dir_.path());
        env.push_back("QVOX_PROBE_CHAT=1");
        program_.emplace(args, env, other && *other ? other : QVOX_WINDOW_PROBE);
        for (int i = 0; i < 6 && !Heard(" 05"); ++i) Listen(10'000);
        const std::string me = master::MasterWriter().U32(1).Text("me").U32(0).U32(master::BUDDY_ONLINE).Text("").Take();
        if (!Command(R"({"tcp": ")" + testsupport::ToHex("\x06\x01"s + me) + R"("})")) return;
        for (int i = 0; i < 40 && !Heard(" 0a0a"); ++i) Listen(500);
        ready_ = Heard(" 0a0a") && program_->WaitForStderr("Watching");
    }
    ~LoggedIn() {
        if (!program_) return;
        program_->Signal(SIGTERM);
        program_->Wait();
    }

    bool Ready() const { return ready_; }
    // The program's UDP port.
    uint16_t UdpPort() const { return udpPort_; }
    apptest::Program& Program() { return *program_; }
    std::filesystem::path Home() const { return dir_ / "home"; }
    // A command to the fake master, answered "ok"; what it heard meanwhile is kept.
    bool Command(const std::string& json) {
        if (!master_.WriteLine(json)) return false;
        for (std::string line = master_.ReadLine(120'000); !line.empty(); line = master_.ReadLine(120'000)) {
            if (line == "ok") return true;
            if (line.starts_with("error")) return false;
            heard_.push_back(line);
        }
        return false;
    }
    std::string Error() const {
        std::string heard;
        for (const std::string& line : heard_) heard += line.substr(0, 80) + "\n";
        return "not logged in: " + heard + (program_ ? program_->Stderr().substr(0, 600) : "");
    }

private:
    void Listen(int ms) {
        if (std::string line = master_.ReadLine(ms); !line.empty()) heard_.push_back(line);
    }
    // A line the master printed holds a message that starts so (" 05").
    bool Heard(const std::string& what) const {
        return std::any_of(heard_.begin(), heard_.end(),
                           [&](const std::string& line) { return line.find(what) != std::string::npos; });
    }

    testsupport::TempDir dir_;
    testsupport::PythonPeer master_{"master_peer.py"};
    uint16_t udpPort_ = testsupport::FreeLoopbackPort();
    std::optional<apptest::Program> program_;
    std::vector<std::string> heard_;
    bool ready_ = false;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

static void BM_OwedQueryPagesWithLongNames(benchmark::State& state) {
    constexpr uint32_t kPages = 1000;
    const std::string text(60'000, 'n');
    std::vector<double> added;
    for (auto _ : state) {
        // The console's trace says when each page was read.
        LoggedIn run({"-DEBUGCONSOLE"});
        if (!run.Ready()) return state.SkipWithError(run.Error().c_str());
        const pid_t pid = run.Program().Pid();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const long before = apptest::ResidentKb(pid);
        for (uint32_t page = 0; page < kPages; ++page) {
            // Page, next page, one online entry: id, name, seconds, online,
            // server text, game, address, ports, detail text.
            master::MasterWriter w(6);
            w.Byte(0).U32(page).U32(page + 1).U32(1).U32(1000 + page).Text(text).U32(0).Byte(1);
            w.Text(text.substr(0, 1000)).Text("q3").U32(0xC0000207).U16(27960).U16(0).Text(text.substr(0, 1000));
            if (!run.Command(R"({"udp": ")" + testsupport::ToHex(w.Take()) + R"(", "port": )" +
                             std::to_string(run.UdpPort()) + "}"))
                return state.SkipWithError("the fake master does not send");
            if (!run.Program().WaitForStderr("RecvBuddyQuery: 0", page + 1))
                return state.SkipWithError(("page not taken: " + std::to_string(page)).c_str());
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        added.push_back(double(apptest::ResidentKb(pid) - before));
    }
    state.counters["rss_added_kb"] = Median(added);
    state.counters["pages"] = kPages;
}
BENCHMARK(BM_OwedQueryPagesWithLongNames)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

static void BM_UnknownFrameFlood(benchmark::State& state) {
    constexpr int kFrames = 200'000;
    std::vector<double> cpu, wall, logBytes, kept;
    for (auto _ : state) {
        LoggedIn run;
        if (!run.Ready()) return state.SkipWithError(run.Error().c_str());
        const pid_t pid = run.Program().Pid();
        const std::string unknown = "\xC8"s + std::string(4096, '\xAB');
        std::string chat = "\x05"s + std::string(1, '\0') + master::MasterWriter().U32(4242).U32(2).Raw("hi").Take();
        const double cpuBefore = apptest::CpuMs(pid);
        const auto started = std::chrono::steady_clock::now();
        if (!run.Command(R"({"tcp": ")" + testsupport::ToHex(unknown) + R"(", "repeat": )" + std::to_string(kFrames) +
                         "}") ||
            !run.Command(R"({"tcp": ")" + testsupport::ToHex(chat) + R"("})"))
            return state.SkipWithError("the fake master does not send");
        if (!run.Program().WaitForStderr("Chat 4242 added 1 "))
            return state.SkipWithError(("not through the flood: " + run.Program().Stderr().substr(0, 600)).c_str());
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
        cpu.push_back(apptest::CpuMs(pid) - cpuBefore);
        std::string log;
        for (const char* name : {"debug.log.1", "debug.log.2", "debug.log"})
            log += testsupport::ReadFile(run.Home() / name);
        logBytes.push_back(double(log.size()));
        kept.push_back(log.find(": QVOX Start\n") != std::string::npos &&
                               log.find(": Plugins loaded\n") != std::string::npos &&
                               log.find(": Masterserver connected to 127.0.0.1:") != std::string::npos
                           ? 1
                           : 0);
    }
    state.counters["cpu_ms"] = Median(cpu);
    state.counters["wall_ms"] = Median(wall);
    state.counters["debug_log_bytes"] = Median(logBytes);
    state.counters["head_kept"] = Median(kept);
}
BENCHMARK(BM_UnknownFrameFlood)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();
