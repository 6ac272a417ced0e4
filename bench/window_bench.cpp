// The program as a user starts it: a fresh process each round (qvox's own
// main() with the window probe, on the offscreen platform) on a prepared
// working folder whose current list holds 10,000 or 100,000 servers on
// 127.0.x.y (as listed, or as a refresh leaves them: 6 rules and 12 players),
// the first of them the current server. Reported: the time from the start
// of the process to the shown window (the probe's report; start-up
// included) and to the first 300 ms in which it idles, then, after 1.5 s
// more and once the caret has stopped blinking, five seconds at rest:
// wake-ups (voluntary context switches of all its threads) and CPU time of
// the process a second, with the window shown and with -TRAY; with the
// window shown on answers of just now, the rest of the two minutes in which
// the rows fade; and with the window shown logged in to the fake master of
// tests/peers (on 127.0.0.1, the login answered at start), there also while
// strangers flood it with chat lines. All of it is read from outside the
// process, so QVOX_BENCH_PROGRAM=<an earlier qvox> measures a build before a
// change the same way (without the window's own report; the flood needs an
// earlier probe, whose reports give its chats and its longest step).
#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchLists.h"
#include "LoopbackFarm.h"
#include "app/ProgramProcess.h"
#include "config/games/GameConfig.h"
#include "config/games/GameDef.h"
#include "foundation/settings/RegistrySettings.h"
#include "master/MasterCodec.h"
#include "master/MasterConnection.h"
#include "master/MasterMessage.h"
#include "model/ServerList.h"
#include "model/ServerState.h"
#include "platform/Clock.h"
#include "platform/Registry.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

extern char** environ;

namespace {

// The program's caret stops blinking this long after the last input.
constexpr double kCaretRestMs = 10000;

struct Folder {
    std::filesystem::path dir = bench::MakeFolder();

    // port: the servers' port; gameKind: their stored game (0: none);
    // answered: the newest answer time of a refreshed list (0: some day in
    // 2012), the others spread over the ten seconds before it as a pass at
    // 60,000 servers a minute leaves them.
    Folder(int count, bool refreshed, uint16_t port = 27960, int gameKind = 0, uint32_t refreshRate = 0,
           int64_t answered = 0) {
        const std::filesystem::path home = dir / "home", config = dir / "config" / "qvox";
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(config);
        platform::Registry registry({config / "settings.reg", {}});
        platform::ScopedRegistry scoped(registry);
        CRegistryKey root;
        root.Create(RegRoot::CurrentUser, "Software\\QVOX");
        CRegistrySettings::ScopedRoot scopedRoot(root);
        platform::ManualClock clock;
        core::ServerModelContext context(clock);
        CServerStateRegistry states(context);
        ServerListServices services(states);
        services.workDir = home;
        CServerList list(services);
        list.saveFile = "serverlist.sl28";
        list.saveType = CServerList::kNative;
        for (int i = 0; i < count; ++i) {
            CEndpoint at;
            at.SetIpHostOrder(0x7F000000u + uint32_t(i / 250) * 256 + uint32_t(i % 250) + 2);
            at.port = port;
            CHostAddress address;
            address.SetEndpoint(at);
            CServerEntry entry(states, address, 0, CServerUserData());
            CServerState& s = entry.State();
            if (gameKind != 0) s.SetGameKind(gameKind);
            s.info.name = "Benchmark server number " + std::to_string((i * 7919) % count);
            s.info.map = i % 3 ? "q3dm17" : "oa_dm4";
            if (refreshed) {
                for (int r = 0; r < 6; ++r) s.rules.Add("sv_rule" + std::to_string(r), std::to_string(r * 7));
                for (int p = 0; p < 12; ++p) {
                    CPlayerInfo player = NewPlayer(uint8_t(p + 1), "Player " + std::to_string(i % 1000 + p),
                                                   (i + p) % 40, uint32_t(60 + p * 17));
                    s.players.Add(player);
                }
                s.info.players = 12;
                s.info.maxPlayers = 16;
                s.rulesTime = s.playersTime = s.infoTime =
                    answered == 0 ? clock.NowMs1601() : answered - int64_t(count - 1 - i) * 10000 / count;
            }
            list.AddServer(entry);
        }
        if (!list.Save()) std::abort();
        CRegistrySettings::WriteString("Settings", "LastServerList", "serverlist.sl28");
        CRegistrySettings::WriteString("Settings", "LastServer", list.At(0).Address().endpoint.Format());
        CRegistrySettings::WriteDword("Settings", "SelLastServer", 1);
        CRegistrySettings::WriteString("View", "ServerColumnSort", "Ping 0 Name 0");
        if (refreshRate != 0) CRegistrySettings::WriteDword("Settings", "ServerAutoUpdateRate", refreshRate);
        std::filesystem::copy_file(home / "serverlist.sl28", dir / "serverlist.sl28");
    }
    // The list as made (a refresh saves what it learnt).
    void Restore() const {
        std::filesystem::copy_file(dir / "serverlist.sl28", dir / "home" / "serverlist.sl28",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    ~Folder() { std::filesystem::remove_all(dir); }
};

struct Round {
    double windowMs = -1;  // start to the probe's "Window" line (the window shown)
    double idleMs = -1;    // start to the first 300 ms with under 10 % CPU
    double wakesPerS = -1;
    double cpuMsPerS = -1;
    std::string output;
};

// CPU nanoseconds and voluntary context switches (each a sleep and wake-up)
// of every thread of the process since the first Sample. A thread that ends
// (Qt's pooled threads do after 30 s idle) keeps what its last sample saw.
class Usage {
public:
    explicit Usage(pid_t pid) : pid_(pid) { Sample(); }
    void Sample() {
        const std::filesystem::path tasks = "/proc/" + std::to_string(pid_) + "/task";
        std::error_code ec;
        for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
            std::pair<double, double> now{0, 0};
            if (FILE* f = fopen((task.path() / "schedstat").c_str(), "r")) {
                if (fscanf(f, "%lf", &now.first) != 1) now.first = 0;
                fclose(f);
            }
            if (FILE* f = fopen((task.path() / "status").c_str(), "r")) {
                char line[256];
                while (fgets(line, sizeof line, f)) sscanf(line, "voluntary_ctxt_switches: %lf", &now.second);
                fclose(f);
            }
            const auto [at, added] = threads_.try_emplace(task.path().filename().string(), Seen{now, now});
            if (!added) at->second.last = now;
        }
    }
    // CPU nanoseconds and switches since the first sample.
    std::pair<double, double> Total() const {
        std::pair<double, double> total{0, 0};
        for (const auto& [tid, seen] : threads_) {
            total.first += seen.last.first - seen.first.first;
            total.second += seen.last.second - seen.first.second;
        }
        return total;
    }

private:
    struct Seen {
        std::pair<double, double> first, last;  // CPU nanoseconds, switches
    };
    pid_t pid_;
    std::map<std::string, Seen> threads_;  // by thread id
};

// A fresh process on the folder: the probe, or QVOX_BENCH_PROGRAM (an
// earlier build of qvox, for the figures before a change), with what it
// writes to its standard error.
class Child {
public:
    using Clock = std::chrono::steady_clock;

    Child(const Folder& folder, bool tray, std::vector<std::string> env = {}) {
        const char* other = getenv("QVOX_BENCH_PROGRAM");
        std::vector<std::string> args{other && *other ? other : QVOX_WINDOW_PROBE,
                                      "-PATH:" + (folder.dir / "home").string()};
        if (tray) args.push_back("-TRAY");
        for (std::string var : {std::string("QT_QPA_PLATFORM=offscreen"), "XDG_CONFIG_HOME=" + (folder.dir / "config").string(),
                                "XDG_DATA_HOME=" + (folder.dir / "data").string(),
                                "XDG_RUNTIME_DIR=" + (folder.dir / "run").string()})
            env.push_back(var);
        for (char** e = environ; *e; ++e) {
            const std::string var = *e;
            const std::string name = var.substr(0, var.find('='));
            if (name.rfind("QVOX_PROBE", 0) == 0 && !getenv("QVOX_BENCH_VERBOSE")) continue;
            if (std::none_of(env.begin(), env.end(), [&](const std::string& v) { return v.rfind(name + "=", 0) == 0; }))
                env.push_back(var);
        }
        std::filesystem::create_directories(folder.dir / "run");
        auto pointers = [](std::vector<std::string>& v) {
            std::vector<char*> p;
            for (std::string& s : v) p.push_back(s.data());
            p.push_back(nullptr);
            return p;
        };
        auto argv = pointers(args);
        auto envp = pointers(env);
        int out[2];
        if (pipe(out) != 0) std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        started_ = Clock::now();
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        out_ = out[0];
        if (spawned != 0) pid_ = 0;
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            ReadFor(100);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        close(out_);
        // QVOX_BENCH_VERBOSE=1 passes QVOX_PROBE_* on and shows what the program said.
        if (getenv("QVOX_BENCH_VERBOSE")) fprintf(stderr, "%s", output.c_str());
    }
    bool Started() const { return pid_ > 0; }
    // SIGTERM, and the milliseconds until the process ended (-1: not within a minute).
    double End() {
        if (pid_ <= 0) return -1;
        const auto signalled = Clock::now();
        kill(pid_, SIGTERM);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() - signalled > std::chrono::minutes(1)) return -1;
            ReadFor(10);
        }
        pid_ = 0;
        return std::chrono::duration<double, std::milli>(Clock::now() - signalled).count();
    }
    pid_t Pid() const { return pid_; }
    double SinceStart() const { return std::chrono::duration<double, std::milli>(Clock::now() - started_).count(); }

    // Reads what the program says for up to ms, or until it has said until.
    void ReadFor(double ms, const char* until = nullptr) {
        const auto end = Clock::now() + std::chrono::duration<double, std::milli>(ms);
        char buffer[4096];
        while (Clock::now() < end) {
            if (until && output.find(until) != std::string::npos) return;
            const int left = int(std::chrono::duration<double, std::milli>(end - Clock::now()).count()) + 1;
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, left) <= 0) continue;
            const ssize_t n = read(out_, buffer, sizeof buffer);
            if (n <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(left));
                break;
            }
            output.append(buffer, size_t(n));
            if (windowMs < 0 && output.find("Window ") != std::string::npos) windowMs = SinceStart();
        }
    }

    std::string output;
    double windowMs = -1;  // start to the probe's "Window" line (the window shown)

private:
    pid_t pid_ = 0;
    int out_ = -1;
    Clock::time_point started_;
};

// restMs < 0: watches until that many ms before fadeEnd (ms since 1601).
// env: more of the program's environment.
Round Run(const Folder& folder, bool tray, int restMs, int64_t fadeEnd = 0, std::vector<std::string> env = {}) {
    Round round;
    Child child(folder, tray, std::move(env));
    if (!child.Started()) return round;
    // Start-up ends where the program first idles for 300 ms.
    Usage startUp(child.Pid());
    double last = 0;
    double quietSince = -1;
    while (child.SinceStart() < 120000) {
        const double at = child.SinceStart();
        child.ReadFor(100);
        startUp.Sample();
        const double now = startUp.Total().first;
        const bool quiet = now - last < 0.1 * 100e6;
        last = now;
        if (!quiet) {
            quietSince = -1;
        } else if (quietSince < 0) {
            quietSince = at;
        } else if (child.SinceStart() - quietSince >= 300) {
            round.idleMs = quietSince;
            break;
        }
    }
    // What start-up left to do (the state saved after its quiet time), and
    // the focused edit's caret, which blinks until 10 s without input.
    child.ReadFor(std::max(1500.0, kCaretRestMs + 500 - child.SinceStart()));
    if (restMs < 0) restMs = std::max(1000, int(fadeEnd - platform::SystemClock().NowMs1601()) + restMs);
    Usage rest(child.Pid());
    for (double left = restMs; left > 0; left -= 250) {
        child.ReadFor(std::min(left, 250.0));
        rest.Sample();
    }
    const auto [cpuNs, wakes] = rest.Total();
    round.cpuMsPerS = cpuNs / 1e6 / (restMs / 1000.0);
    round.wakesPerS = wakes / (restMs / 1000.0);
    if (round.idleMs < 0) round.wakesPerS = -1;
    round.windowMs = child.windowMs;
    round.output = child.output;
    return round;
}

double LoadAverage() {
    double load = -1;
    if (FILE* f = fopen("/proc/loadavg", "r")) {
        if (fscanf(f, "%lf", &load) != 1) load = -1;
        fclose(f);
    }
    return load;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// refreshed 2: the list as a refresh leaves it just before the start, and the
// watch lasts until its last row has faded (the two minutes after a refresh
// but the start-up and the caret's rest), unless QVOX_BENCH_REST_MS says.
void BM_RealProgramAtRest(benchmark::State& state) {
    const int count = int(state.range(0));
    const int refreshed = int(state.range(1));
    const bool tray = state.range(2) != 0;
    // One folder at a time: the next is made once the last one's rounds are
    // done (a fresh one each round for answers of just now).
    static std::unique_ptr<Folder> folder;
    static std::pair<int, int> made{0, 0};
    std::vector<double> window, idle, wakes, cpu, load;
    for (auto _ : state) {
        int64_t answered = 0;
        if (!folder || made != std::pair<int, int>{count, refreshed} || refreshed == 2) {
            state.PauseTiming();
            folder.reset();
            answered = refreshed == 2 ? platform::SystemClock().NowMs1601() : 0;
            folder = std::make_unique<Folder>(count, refreshed != 0, 27960, 0, 0, answered);
            made = {count, refreshed};
            state.ResumeTiming();
        }
        const char* rest = getenv("QVOX_BENCH_REST_MS");  // a longer watch, e.g. for a profiler
        // Until the last step of the fade, which comes 120 s after the newest answer.
        int restMs = refreshed == 2 ? -500 : 5000;
        if (rest && atoi(rest) > 0) restMs = atoi(rest);
        const Round r = Run(*folder, tray, restMs, answered + CServerEntry::kFreshnessMs);
        if (r.wakesPerS < 0) {
            state.SkipWithError(("never idle: " + r.output.substr(0, 400)).c_str());
            break;
        }
        if (r.windowMs >= 0) window.push_back(r.windowMs);
        idle.push_back(r.idleMs);
        wakes.push_back(r.wakesPerS);
        cpu.push_back(r.cpuMsPerS);
        load.push_back(LoadAverage());
    }
    if (!window.empty()) state.counters["window_ms"] = Median(window);
    state.counters["idle_after_ms"] = Median(idle);
    state.counters["wakeups_per_s"] = Median(wakes);
    state.counters["cpu_ms_per_s"] = Median(cpu);
    state.counters["load"] = Median(load);
}
BENCHMARK(BM_RealProgramAtRest)
    ->ArgNames({"servers", "refreshed", "tray"})
    ->Args({10000, 0, 0})
    ->Args({10000, 0, 1})
    ->Args({10000, 1, 0})  // what the fade adds: the same list, its answers old
    ->Args({10000, 2, 0})
    ->Args({100000, 1, 0})
    ->Args({100000, 1, 1})
    ->Iterations(3)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The folder's settings: log in at start to the fake master on 127.0.0.1.
void LogInAtStart(const Folder& folder, int port) {
    platform::Registry registry({folder.dir / "config" / "qvox" / "settings.reg", {}});
    platform::ScopedRegistry scoped(registry);
    CRegistryKey root;
    root.Create(RegRoot::CurrentUser, "Software\\QVOX");
    CRegistrySettings::ScopedRoot scopedRoot(root);
    CRegistrySettings::WriteString("Master Server", "MasterHost", "127.0.0.1");
    CRegistrySettings::WriteDword("Master Server", "TcpPort", uint32_t(port));
    CRegistrySettings::WriteDword("Managment", "AutoLogin", 1);
    CRegistrySettings::WriteString("Managment", "UserEMail", "me@example.org");
}

// The same at rest with the window shown, logged in: the fake master answers
// each start's login (the login window is left to it) and then stays quiet
// but for the program's keep-alives.
void BM_RealProgramAtRestLoggedIn(benchmark::State& state) {
    testsupport::PythonPeer master("master_peer.py");
    if (master.Port() == 0) {
        state.SkipWithError("master_peer.py did not start");
        return;
    }
    const Folder folder(int(state.range(0)), false);
    LogInAtStart(folder, master.Port());
    using namespace std::string_literals;
    const std::string ok = "\x06\x01"s + master::MasterWriter().U32(1).Text("me").U32(0).U32(1).Text("").Take();
    const std::string users = "\x09"s + master::MasterWriter().U32(42).Take();
    const std::string reply =
        R"({"login_reply": [")" + testsupport::ToHex(ok) + R"(", ")" + testsupport::ToHex(users) + R"("]})";
    std::vector<double> wakes, cpu;
    for (auto _ : state) {
        // The answer to this round's login; what the master heard last round goes.
        if (!master.WriteLine(reply)) break;
        for (std::string line = master.ReadLine(); line != "ok"; line = master.ReadLine())
            if (line.empty()) return state.SkipWithError("the fake master does not answer");
        const Round r = Run(folder, false, 5000, 0, {"QVOX_PROBE_LOGIN=leave"});
        std::string heard;
        for (std::string line = master.ReadLine(200); !line.empty(); line = master.ReadLine(200)) heard += line + "\n";
        // The accepted login asks for the buddy list.
        if (r.wakesPerS < 0 || heard.find(" 0a0a\n") == std::string::npos) {
            state.SkipWithError(("not logged in at rest: " + heard + r.output.substr(0, 400)).c_str());
            break;
        }
        wakes.push_back(r.wakesPerS);
        cpu.push_back(r.cpuMsPerS);
    }
    state.counters["wakeups_per_s"] = Median(wakes);
    state.counters["cpu_ms_per_s"] = Median(cpu);
    state.counters["load_average"] = LoadAverage();
}
BENCHMARK(BM_RealProgramAtRestLoggedIn)
    ->ArgName("servers")
    ->Arg(10000)
    ->Iterations(3)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Resident memory of the process in kB as /proc says it: key "VmRSS:" now,
// "VmHWM:" its peak.
long StatusKb(pid_t pid, const char* key) {
    long kb = -1;
    if (FILE* f = fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r")) {
        char line[256];
        while (fgets(line, sizeof line, f))
            if (strncmp(line, key, strlen(key)) == 0) kb = atol(line + strlen(key));
        fclose(f);
    }
    return kb;
}

// The probe's last "Step max" report: the longest step of the loop thread in
// wall and CPU time, and the steps over 50 ms of CPU (-1: a probe that does
// not count them).
struct Steps {
    long long wallUs = -1, cpuUs = -1;
    int over50 = -1;
};
Steps LastSteps(const std::string& output) {
    Steps steps;
    if (const size_t at = output.rfind("Step max "); at != std::string::npos)
        sscanf(output.c_str() + at, "Step max %lld us %lld us cpu, %d over 50 ms", &steps.wallUs, &steps.cpuUs,
               &steps.over50);
    return steps;
}

// Logged in as above while strangers flood the program with chat lines: the
// fake master writes one line of 64 KiB (or of nearly a frame, a megabyte)
// from each of the strangers, again and again as fast as the program reads
// them, for a minute (QVOX_BENCH_FLOOD_S says otherwise); every stranger gets
// a chat window. Lines of line feeds (kind 0) or of letters (kind 1).
// Reported: the program's peak resident memory and the memory it keeps once
// the flood ended, the longest step of its loop thread (the probe's
// loop-stretch report: wall and CPU time), the chat lines it took a second,
// the paragraphs of a chat window, and the time from SIGTERM to its end.
void BM_RealProgramChatFlood(benchmark::State& state) {
    const int strangers = int(state.range(0));
    const bool lineFeeds = state.range(1) == 0;
    const size_t lineBytes = state.range(2) >= 1024 ? master::CMasterServerConnectionNew::kMaxFrameBytes - 64
                                                    : size_t(state.range(2)) * 1024;
    const char* flood = getenv("QVOX_BENCH_FLOOD_S");
    const int seconds = flood && atoi(flood) > 0 ? atoi(flood) : 60;
    testsupport::PythonPeer master("master_peer.py");
    if (master.Port() == 0) {
        state.SkipWithError("master_peer.py did not start");
        return;
    }
    const Folder folder(10, false);
    LogInAtStart(folder, master.Port());
    using namespace std::string_literals;
    const std::string ok = "\x06\x01"s + master::MasterWriter().U32(1).Text("me").U32(0).U32(1).Text("").Take();
    const std::string reply = R"({"login_reply": [")" + testsupport::ToHex(ok) + R"("]})";
    const std::string text(lineBytes, lineFeeds ? '\n' : 'x');
    std::string frames;
    for (int i = 0; i < strangers; ++i) {
        std::string message =
            "\x05\x00"s + master::MasterWriter().U32(uint32_t(2001 + i)).U32(uint32_t(text.size())).Take() + text;
        master::ScrambleMessage(message, [] { return uint8_t(0x5A); });
        frames += master::FrameMessage(message);
    }
    const std::string command =
        R"({"tcp_raw": ")" + testsupport::ToHex(frames) + R"(", "seconds": )" + std::to_string(seconds) + "}";
    std::vector<double> peak, kept, stepWall, stepCpu, over50, rate, blocks, ends;
    for (auto _ : state) {
        if (!master.WriteLine(reply)) break;
        for (std::string line = master.ReadLine(); line != "ok"; line = master.ReadLine())
            if (line.empty()) return state.SkipWithError("the fake master does not answer");
        Child child(folder, false, {"QVOX_PROBE_CHAT=1"});
        child.ReadFor(60000, "Watching");
        // The accepted login asks for the buddy list; then the flood.
        bool loggedIn = false;
        for (int i = 0; i < 300 && !loggedIn; ++i) {
            child.ReadFor(10);
            loggedIn = master.ReadLine(100).ends_with(" 0a0a");
        }
        if (!loggedIn || child.output.find("Watching") == std::string::npos || !master.WriteLine(command))
            return state.SkipWithError(("not logged in: " + child.output.substr(0, 400)).c_str());
        long peakKb = 0;
        long long written = -1;
        for (bool done = false; !done && child.SinceStart() < 1000.0 * (seconds + 180);) {
            child.ReadFor(250);
            peakKb = std::max(peakKb, StatusKb(child.Pid(), "VmRSS:"));
            for (std::string line = master.ReadLine(10); !line.empty(); line = master.ReadLine(10)) {
                if (getenv("QVOX_BENCH_VERBOSE") && !line.starts_with("tcp ")) fprintf(stderr, "master: %s\n", line.c_str());
                if (line.starts_with("sent ")) written = atoll(line.c_str() + 5);
                done = done || line == "ok";
            }
        }
        child.ReadFor(2000);
        peakKb = std::max(peakKb, StatusKb(child.Pid(), "VmHWM:"));
        const long keptKb = StatusKb(child.Pid(), "VmRSS:");
        const Steps steps = LastSteps(child.output);
        // The last report of each chat: the lines it took and its paragraphs
        // (a probe before they were reported gives 0).
        std::map<unsigned, std::pair<unsigned long long, int>> chats;
        for (size_t at = 0; (at = child.output.find("Chat ", at)) != std::string::npos; ++at) {
            unsigned id = 0;
            unsigned long long added = 0;
            int paragraphs = 0;
            if (sscanf(child.output.c_str() + at, "Chat %u added %llu ", &id, &added) != 2) continue;
            const size_t end = child.output.find('\n', at);
            const size_t blocksAt = child.output.find(" blocks ", at);
            if (blocksAt < end) paragraphs = atoi(child.output.c_str() + blocksAt + 8);
            chats[id] = {added, paragraphs};
        }
        unsigned long long taken = 0;
        int mostBlocks = 0;
        for (const auto& [id, chat] : chats) {
            taken += chat.first;
            mostBlocks = std::max(mostBlocks, chat.second);
        }
        if (written < 0 || steps.wallUs < 0 || int(chats.size()) != strangers) {
            state.SkipWithError(("no flood or no reports: " + std::to_string(chats.size()) + " chats, " +
                                 child.output.substr(0, 400)).c_str());
            break;
        }
        ends.push_back(child.End());
        fprintf(stderr, "round: %lld rounds of %d lines written, %llu taken, peak %ld kB, kept %ld kB, step %lld us "
                "(%lld us cpu, %d over 50 ms), %d paragraphs, end %.0f ms\n", written, strangers, taken, peakKb, keptKb,
                steps.wallUs, steps.cpuUs, steps.over50, mostBlocks, ends.back());
        peak.push_back(peakKb / 1024.0);
        kept.push_back(keptKb / 1024.0);
        stepWall.push_back(steps.wallUs / 1000.0);
        stepCpu.push_back(steps.cpuUs / 1000.0);
        over50.push_back(steps.over50);
        rate.push_back(double(taken) / seconds);
        blocks.push_back(mostBlocks);
    }
    state.counters["peak_rss_mb"] = Median(peak);
    state.counters["rss_after_mb"] = Median(kept);
    state.counters["longest_step_ms"] = Median(stepWall);
    state.counters["longest_step_cpu_ms"] = Median(stepCpu);
    state.counters["steps_over_50ms"] = Median(over50);
    state.counters["lines_per_s"] = Median(rate);
    state.counters["paragraphs_per_chat"] = Median(blocks);
    state.counters["sigterm_to_end_ms"] = Median(ends);
    state.counters["load_average"] = LoadAverage();
}
// The goal: no step of the loop over 50 ms of CPU.
BENCHMARK(BM_RealProgramChatFlood)
    ->ArgNames({"strangers", "letters", "kib"})
    ->Args({50, 0, 64})
    ->Args({50, 1, 64})
    ->Args({3, 1, 1024})
    ->Iterations(3)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The program with the window shown and an IRC connection to the fake
// server of tests/peers on 127.0.0.1, which says once registered that the
// program joined one new channel after another: "#c<k>" (length 0) or names
// of that many bytes, as fast as the program reads them, then a PING.
// Reported: the time from the flood's start to the PONG, the program's CPU
// time for it, the resident memory it added, and the longest step of its
// loop thread (the probe's report: wall and CPU time; the start-up's are in
// it too, and "start_step_cpu_ms" says what they were before the flood).
void BM_RealProgramJoinFlood(benchmark::State& state) {
    const int joins = int(state.range(0));
    const int length = int(state.range(1));
    std::vector<double> pong, cpu, added, stepWall, stepCpu, startStep;
    for (auto _ : state) {
        testsupport::PythonPeer server("irc_server_peer.py");
        if (server.Port() == 0) return state.SkipWithError("irc_server_peer.py did not start");
        const Folder folder(10, false);
        {
            platform::Registry registry({folder.dir / "config" / "qvox" / "settings.reg", {}});
            platform::ScopedRegistry scoped(registry);
            CRegistryKey root;
            root.Create(RegRoot::CurrentUser, "Software\\QVOX");
            CRegistrySettings::ScopedRoot scopedRoot(root);
            CRegistrySettings::WriteString("IrcConnections\\1", "Host", "127.0.0.1");
            CRegistrySettings::WriteDword("IrcConnections\\1", "Port", uint32_t(server.Port()));
            CRegistrySettings::WriteDword("IrcConnections\\1", "Tls", 0);
            CRegistrySettings::WriteString("IrcConnections\\1", "Nick", "me");
        }
        Child child(folder, false, {"QVOX_PROBE_CHAT=1"});
        child.ReadFor(60000, "Watching");
        // Registered, and through its start-up: a first PING comes back.
        const auto pinged = [&](const std::string& token) {
            if (!server.WriteLine("ping " + token)) return false;
            for (int i = 0; i < 3000; ++i) {
                child.ReadFor(5);
                for (std::string line = server.ReadLine(100); !line.empty(); line = server.ReadLine(0))
                    if (line == "pong " + token) return true;
            }
            return false;
        };
        bool registered = false;
        for (int i = 0; i < 600 && !registered; ++i) {
            child.ReadFor(10);
            registered = server.ReadLine(100) == "registered me";
        }
        child.ReadFor(kCaretRestMs + 500 - child.SinceStart());
        if (!registered || !pinged("before")) return state.SkipWithError(("not registered: " + child.output.substr(0, 400)).c_str());
        const long long startUs = LastSteps(child.output).cpuUs;
        const long rssBefore = StatusKb(child.Pid(), "VmRSS:");
        const double cpuBefore = apptest::CpuMs(child.Pid());
        const auto flooded = Child::Clock::now();
        if (!server.WriteLine("joins " + std::to_string(joins) + " " + std::to_string(length)) || !pinged("after"))
            return state.SkipWithError(("no PONG after the flood: " + child.output.substr(0, 400)).c_str());
        const double pongMs = std::chrono::duration<double, std::milli>(Child::Clock::now() - flooded).count();
        child.ReadFor(500);
        const Steps steps = LastSteps(child.output);
        pong.push_back(pongMs);
        cpu.push_back(apptest::CpuMs(child.Pid()) - cpuBefore);
        added.push_back((StatusKb(child.Pid(), "VmRSS:") - rssBefore) / 1024.0);
        stepWall.push_back(steps.wallUs / 1000.0);
        stepCpu.push_back(steps.cpuUs / 1000.0);
        startStep.push_back(startUs / 1000.0);
        fprintf(stderr, "round: PONG after %.0f ms, %.0f ms CPU, %+.1f MB, step %.1f ms (%.1f ms cpu; %.1f before)\n",
                pongMs, cpu.back(), added.back(), stepWall.back(), stepCpu.back(), startStep.back());
    }
    state.counters["pong_after_ms"] = Median(pong);
    state.counters["cpu_ms"] = Median(cpu);
    state.counters["rss_added_mb"] = Median(added);
    state.counters["longest_step_ms"] = Median(stepWall);
    state.counters["longest_step_cpu_ms"] = Median(stepCpu);
    state.counters["start_step_cpu_ms"] = Median(startStep);
    state.counters["load_average"] = LoadAverage();
}
BENCHMARK(BM_RealProgramJoinFlood)
    ->ArgNames({"joins", "length"})
    ->Args({100000, 0})
    ->Args({50000, 480})
    ->Iterations(3)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// A refresh of the whole list, both passes (the first stores every
// server's records, the second updates them), by the program with its
// window shown against fake Quake 3 servers on 127.0.x.y at 60,000 a minute;
// then quakestat queries the same servers. Reported per pass: the CPU time a
// server of the program's process (all threads) and its ratio to
// quakestat's, the longest stretch of the loop thread's CPU between two
// waits and how many stretches passed 16 ms (the probe's report), the
// fake's answers a server, and the load average.
struct RefreshRound {
    double cpuUs[2] = {-1, -1};
    double longestUs[2] = {-1, -1};
    double over16[2] = {0, 0};
    double quakestatUs = -1;
    int quakestatAnswered = 0;
    double farmAnswers = 0;
};

void BM_RealProgramRefresh(benchmark::State& state) {
    const int count = int(state.range(0));
    bench::LoopbackFarm farm;
    ScopedGameTable games;
    std::string error;
    if (!farm.Ok() || !LoadGameConfigFiles(QVOX_SOURCE_DIR "/resources/cfg", CConfigValue(), error)) {
        state.SkipWithError(("no fake servers or game table: " + error).c_str());
        return;
    }
    const Folder folder(count, false, farm.Port(), FindGameDef("Q3"), 60000);
    std::vector<std::string> addresses;
    for (int i = 0; i < count; ++i) {
        CEndpoint at;
        at.SetIpHostOrder(0x7F000000u + uint32_t(i / 250) * 256 + uint32_t(i % 250) + 2);
        at.port = farm.Port();
        addresses.push_back(at.Format());
    }
    std::vector<RefreshRound> rounds;
    const double loadBefore = LoadAverage();
    for (auto _ : state) {
        folder.Restore();
        RefreshRound r;
        const uint64_t answered = farm.Answered();
        {
            Child child(folder, false, {"QVOX_PROBE_REFRESH=2"});
            const auto reported = [&] {
                const size_t at = child.output.find("Refresh 2 ");
                return at != std::string::npos && child.output.find('\n', at) != std::string::npos;
            };
            // 1 ms a server a pass, the pause between them and start-up.
            while (!reported() && child.SinceStart() < 2.0 * count + 120000) child.ReadFor(50);
            for (int pass = 0; pass < 2; ++pass) {
                const size_t at = child.output.find("Refresh " + std::to_string(pass + 1) + " ");
                if (at == std::string::npos ||
                    sscanf(child.output.c_str() + at, "Refresh %*d %lf us %lf us %lf over", &r.cpuUs[pass],
                           &r.longestUs[pass], &r.over16[pass]) != 3) {
                    state.SkipWithError(("no refresh report: " + child.output.substr(0, 400)).c_str());
                    return;
                }
            }
        }
        r.farmAnswers = double(farm.Answered() - answered);
        if (!bench::RunQuakestat(addresses, r.quakestatUs, r.quakestatAnswered)) r.quakestatUs = -1;
        fprintf(stderr, "round: pass 1 %.1f us (%.2fx), pass 2 %.1f us (%.2fx), quakestat %.1f us a server "
                "(%d answered); longest %.1f/%.1f ms\n",
                r.cpuUs[0] / count, r.cpuUs[0] / r.quakestatUs, r.cpuUs[1] / count, r.cpuUs[1] / r.quakestatUs,
                r.quakestatUs / count, r.quakestatAnswered, r.longestUs[0] / 1000, r.longestUs[1] / 1000);
        rounds.push_back(r);
    }
    auto median = [&](auto value) {
        std::vector<double> v;
        for (const RefreshRound& r : rounds) v.push_back(value(r));
        return Median(v);
    };
    for (int pass = 0; pass < 2; ++pass) {
        const std::string n = std::to_string(pass + 1);
        state.counters["cpu_us_per_server_pass" + n] = median([&](const RefreshRound& r) { return r.cpuUs[pass] / count; });
        state.counters["cpu_ratio_to_quakestat_pass" + n] =
            median([&](const RefreshRound& r) { return r.cpuUs[pass] / r.quakestatUs; });
        state.counters["longest_stretch_ms_pass" + n] =
            median([&](const RefreshRound& r) { return r.longestUs[pass] / 1000; });
        state.counters["stretches_over_16ms_pass" + n] = median([&](const RefreshRound& r) { return r.over16[pass]; });
    }
    state.counters["quakestat_cpu_us_per_server"] = median([&](const RefreshRound& r) { return r.quakestatUs / count; });
    state.counters["quakestat_answered"] = median([&](const RefreshRound& r) { return r.quakestatAnswered; });
    // Both passes and the current server's own queries.
    state.counters["program_answers_per_server"] = median([&](const RefreshRound& r) { return r.farmAnswers / count; });
    state.counters["load_before"] = loadBefore;
    state.counters["load_after"] = LoadAverage();
}
// The goal: at most half of quakestat's CPU a server in each pass, and no
// stretch of the loop thread over 16 ms.
BENCHMARK(BM_RealProgramRefresh)->ArgName("servers")->Arg(10000)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_RealProgramRefresh)->ArgName("servers")->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
