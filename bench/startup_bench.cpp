// Start-up on a working folder whose lists hold 100,000 servers (as listed,
// or as a refresh leaves them: 6 rules and 12 players each): from a new
// program object to the last server selected (settings root, game
// configuration, socket, every list, the player database, the selection);
// then the same program at rest, with no list refreshing, and its resident
// memory before and after a 100,000-server list was opened and closed. These
// run in one process on a reused heap, except BM_FreshProcessStartUp: each
// of its rounds starts this benchmark program anew on the folder, as a
// user's start begins on a heap of its own (the first write of each page
// costs a fault). bench/window_bench.cpp starts qvox itself with its window.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchLists.h"
#include "program/QVOXProgram.h"
#include "foundation/settings/RegistrySettings.h"
#include "platform/PollEventLoop.h"
#include "platform/Registry.h"

namespace {

constexpr int kServers = 100000;

void Refresh(CServerState& s, int i, platform::ManualClock& clock) {
    for (int r = 0; r < 6; ++r) s.rules.Add("sv_rule" + std::to_string(r), std::to_string(r * 7));
    for (int p = 0; p < 12; ++p) {
        CPlayerInfo player = NewPlayer(uint8_t(p + 1), "Player " + std::to_string(i % 1000 + p) + " [clan]",
                                       (i + p) % 40, uint32_t(60 + p * 17));
        player.ping = int16_t(30 + p);
        s.players.Add(player);
    }
    s.rulesTime = s.playersTime = s.infoTime = clock.NowMs1601();
}

struct Folder {
    std::filesystem::path dir;
    std::unique_ptr<platform::Registry> registry;
    std::unique_ptr<platform::ScopedRegistry> scoped;
    CRegistryKey root;
    std::unique_ptr<CRegistrySettings::ScopedRoot> scopedRoot;
    std::string lastServer;
    std::string extraList;  // a list of other servers, outside the lists the program opens

    // refreshed: each server as a refresh leaves it, with 6 rules and 12 players.
    explicit Folder(bool refreshed = false) {
        dir = bench::MakeFolder();
        std::filesystem::create_directories(dir / "extra");
        extraList = (dir / "extra" / "more.sl28").string();
        registry = std::make_unique<platform::Registry>(platform::RegistryLocations{dir / "settings.reg", {}});
        scoped = std::make_unique<platform::ScopedRegistry>(*registry);
        root.Create(RegRoot::CurrentUser, "Software\\QVOX");
        scopedRoot = std::make_unique<CRegistrySettings::ScopedRoot>(root);

        platform::ManualClock clock;
        core::ServerModelContext context(clock);
        CServerStateRegistry states(context);
        ServerListServices services(states);
        services.workDir = dir;
        const struct {
            const char* base;
            int first, count;
        } lists[] = {{"serverlist", 0, 60000}, {"clan", 60000, 40000}, {extraList.c_str(), kServers, kServers}};
        for (const auto& l : lists) {
            CServerList list(services);
            list.saveFile = std::string(l.base) + ".sl28";
            if (l.base[0] == '/') list.saveFile = l.base;
            list.saveType = CServerList::kNative;
            for (int i = l.first; i < l.first + l.count; ++i) {
                CServerEntry entry(states, bench::NthServer(i), 0, CServerUserData());
                entry.State().info.name = "Benchmark server number " + std::to_string(i);
                entry.State().info.map = "de_dust2";
                if (refreshed) Refresh(entry.State(), i, clock);
                list.AddServer(entry);
            }
            if (!list.Save()) std::abort();
        }
        lastServer = bench::NthServer(kServers - 1).Format();
        CRegistrySettings::WriteString("Settings", "LastServerList", "clan.sl28");
        CRegistrySettings::WriteString("Settings", "LastServer", lastServer);
        CRegistrySettings::WriteDword("Settings", "SelLastServer", 1);
    }
    // One another process of this benchmark made (no list is built).
    explicit Folder(const std::filesystem::path& made) : dir(made), owned(false) {
        registry = std::make_unique<platform::Registry>(platform::RegistryLocations{dir / "settings.reg", {}});
        scoped = std::make_unique<platform::ScopedRegistry>(*registry);
        root.Create(RegRoot::CurrentUser, "Software\\QVOX");
        scopedRoot = std::make_unique<CRegistrySettings::ScopedRoot>(root);
        lastServer = CRegistrySettings::ReadString("Settings", "LastServer", "");
    }
    ~Folder() {
        if (owned) std::filesystem::remove_all(dir);
    }
    bool owned = true;
};

Folder& SharedFolder() {
    static Folder f;
    return f;
}

// Answers every question with yes.
class YesUserInterface final : public core::IUserInterface {
public:
    explicit YesUserInterface(platform::EventLoop& loop) : loop_(loop) {}
    void ShowMessage(std::string_view, std::string_view, core::MessageIcon) override {}
    core::MessageAnswer Ask(std::string_view, std::string_view, core::MessageButtons, core::MessageIcon) override {
        return core::MessageAnswer::Yes;
    }
    void AskLater(std::string, std::string, core::MessageButtons, core::MessageIcon,
                  std::function<void(core::MessageAnswer)> done) override {
        if (done) loop_.Post([done = std::move(done)] { done(core::MessageAnswer::Yes); });
    }
    void ShowErrorBox(std::string_view, bool) override {}
    void SetStatusText(std::string_view) override {}
    void SetProgress(int, std::string_view) override {}
    void Beep() override {}
    core::WindowState GetWindowState() const override { return core::WindowState::NoWindow; }
    bool IsServerListViewShown() const override { return false; }
    bool OpenUrl(std::string_view) override { return false; }

private:
    platform::EventLoop& loop_;
};

// A program started on the folder, on a poll loop without windows.
template <typename UserInterface = core::CNoUserInterface>
struct Started {
    explicit Started(const Folder& f) {
        context.workingDir = f.dir;
        context.shippedConfigDir = std::filesystem::path(QVOX_SOURCE_DIR) / "resources" / "cfg";
        program = std::make_unique<core::CQVOXProgram>(context);
        core::StartupOptions options;
        options.port = 0;
        running = program->InitInstance(options).running;
    }
    platform::PollEventLoop loop;
    UserInterface ui{loop};
    core::ProgramContext context{loop, platform::CurrentClock(), ui};
    std::unique_ptr<core::CQVOXProgram> program;
    bool running = false;
};

// Built after the other folder's rounds (one folder's lists at a time).
Folder& RefreshedFolder() {
    static Folder f(true);
    return f;
}

void BM_StartUpTo100000Servers(benchmark::State& state) {
    Folder& f = state.range(0) != 0 ? RefreshedFolder() : SharedFolder();
    for (auto _ : state) {
        Started<> started(f);
        const CServerEntry& current = started.program->Controller().GetCurrentServer();
        state.PauseTiming();
        if (!started.running || current.Address().Format() != f.lastServer)
            state.SkipWithError("last server not selected");
        started.program.reset();
        state.ResumeTiming();
    }
    state.counters["servers"] = kServers;
}
BENCHMARK(BM_StartUpTo100000Servers)->Unit(benchmark::kMillisecond)->Iterations(5)->ArgName("refreshed")->Arg(0)->Arg(1);

// One start-up in this process on the folder QVOX_BENCH_FOLDER names, for
// BM_FreshProcessStartUp: "Fresh start-up <ms> <CPU ms> <page faults>".
void BM_StartUpInThisProcess(benchmark::State& state) {
    const char* made = getenv("QVOX_BENCH_FOLDER");
    if (!made) {
        state.SkipWithError("run by BM_FreshProcessStartUp");
        return;
    }
    Folder f{std::filesystem::path(made)};
    for (auto _ : state) {
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        const auto start = std::chrono::steady_clock::now();
        Started<> started(f);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        getrusage(RUSAGE_SELF, &after);
        const auto cpuMs = [](const rusage& u) {
            return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
        };
        if (started.running && started.program->Controller().GetCurrentServer().Address().Format() == f.lastServer)
            fprintf(stderr, "Fresh start-up %.1f %.1f %ld\n", ms, cpuMs(after) - cpuMs(before),
                    after.ru_minflt - before.ru_minflt);
    }
}
BENCHMARK(BM_StartUpInThisProcess)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FreshProcessStartUp(benchmark::State& state) {
    Folder& f = RefreshedFolder();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    setenv("QVOX_BENCH_FOLDER", f.dir.c_str(), 1);
    std::vector<double> ms, cpu, faults;
    for (auto _ : state) {
        FILE* child = popen(("'" + self + "' --benchmark_filter='^BM_StartUpInThisProcess/' 2>&1").c_str(), "r");
        char line[512];
        std::string said;
        double m = -1, c = 0, n = 0;
        while (child && fgets(line, sizeof line, child)) {
            said += line;
            sscanf(line, "Fresh start-up %lf %lf %lf", &m, &c, &n);
        }
        if (child) pclose(child);
        if (m < 0) {
            state.SkipWithError(("the started process did not report: " + said.substr(0, 600)).c_str());
            break;
        }
        ms.push_back(m);
        cpu.push_back(c);
        faults.push_back(n);
    }
    unsetenv("QVOX_BENCH_FOLDER");
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    };
    state.counters["startup_ms"] = median(ms);
    state.counters["cpu_ms"] = median(cpu);
    state.counters["page_faults"] = median(faults);
}
BENCHMARK(BM_FreshProcessStartUp)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The started program's loop for five seconds of real time with nothing to
// refresh (no window): CPU of the loop thread and how often it woke.
void BM_AtRestWith100000Servers(benchmark::State& state) {
    Started<> started(SharedFolder());
    if (!started.running) state.SkipWithError("not started");
    platform::PollEventLoop& loop = started.loop;
    const auto threadCpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    const auto wakeUps = [] {
        rusage u{};
        getrusage(RUSAGE_THREAD, &u);
        return double(u.ru_nvcsw);  // each sleep of the thread
    };
    constexpr double kSeconds = 5;
    double cpuMs = 0, wakes = 0;
    for (auto _ : state) {
        // Start-up settles first: the first queries, and the state saved
        // after its quiet time.
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
             std::chrono::steady_clock::now() < end;)
            loop.RunOnce(1000);
        const double cpu0 = threadCpuMs(), wake0 = wakeUps();
        for (auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kSeconds);
             std::chrono::steady_clock::now() < end;)
            loop.RunOnce(1000);
        cpuMs = (threadCpuMs() - cpu0) / kSeconds;
        wakes = (wakeUps() - wake0) / kSeconds;
    }
    state.counters["cpu_ms_per_s"] = cpuMs;
    state.counters["wakeups_per_s"] = wakes;
}
BENCHMARK(BM_AtRestWith100000Servers)->Unit(benchmark::kSecond)->Iterations(1);

double ResidentMb() {
    std::ifstream statm("/proc/self/statm");
    double size = 0, resident = 0;
    statm >> size >> resident;
    return resident * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

void RunFor(platform::PollEventLoop& loop, std::chrono::milliseconds time) {
    for (auto end = std::chrono::steady_clock::now() + time; std::chrono::steady_clock::now() < end;)
        loop.RunOnce(100);
}

// The started program at rest, then with a list of 100,000 more servers
// opened, then after that list was closed again: the memory comes back.
void BM_ResidentAfterClosingA100000ServerList(benchmark::State& state) {
    // The closed list is one as a refresh leaves it (rules and players). The
    // folder is made first and its memory given back, so that "idle" is the
    // started program's own (it once held the making of the folder too, and
    // "closed" came out below it).
    static Folder f(true);
    malloc_trim(0);
    Started<YesUserInterface> started(f);
    if (!started.running) state.SkipWithError("not started");
    RunFor(started.loop, std::chrono::seconds(4));
    const double idle = ResidentMb();
    double open = 0, closed = 0;
    for (auto _ : state) {
        CAllServerLists& lists = started.program->Lists();
        const int at = lists.AddTempList();
        CServerList& list = *lists.GetAt(size_t(at));
        list.loadFile = f.extraList;
        list.loadType = CServerList::kNative;
        if (!list.Load().empty() || list.Size() != size_t(kServers)) state.SkipWithError("load failed");
        RunFor(started.loop, std::chrono::seconds(1));
        open = ResidentMb();
        bool deleted = false;
        started.program->Controller().DeleteServerList(at, [&](bool gone) { deleted = gone; });
        for (int i = 0; i < 100 && !deleted; ++i) started.loop.RunOnce(100);
        if (!deleted) state.SkipWithError("list not closed");
        RunFor(started.loop, std::chrono::seconds(1));
        closed = ResidentMb();
    }
    state.counters["idle_mb"] = idle;
    state.counters["open_mb"] = open;
    state.counters["closed_mb"] = closed;
    state.counters["closed_minus_idle_mb"] = closed - idle;
}
BENCHMARK(BM_ResidentAfterClosingA100000ServerList)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
