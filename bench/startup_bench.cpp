// Start-up on a working folder whose lists hold 100,000 servers: from a new
// program object to the last server selected (settings root, game
// configuration, socket, every list, the player database, the selection).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchLists.h"
#include "program/QVOXProgram.h"
#include "foundation/settings/RegistrySettings.h"
#include "platform/PollEventLoop.h"
#include "platform/Registry.h"

namespace {

constexpr int kServers = 100000;

struct Folder {
    std::filesystem::path dir;
    std::unique_ptr<platform::Registry> registry;
    std::unique_ptr<platform::ScopedRegistry> scoped;
    CRegistryKey root;
    std::unique_ptr<CRegistrySettings::ScopedRoot> scopedRoot;
    std::string lastServer;

    Folder() {
        dir = bench::MakeFolder();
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
        } lists[] = {{"serverlist", 0, 60000}, {"clan", 60000, 40000}};
        for (const auto& l : lists) {
            CServerList list(services);
            list.saveFile = std::string(l.base) + ".sl28";
            list.saveType = CServerList::kNative;
            for (int i = l.first; i < l.first + l.count; ++i) {
                CServerEntry entry(states, bench::NthServer(i), 0, CServerUserData());
                entry.State().info.name = "Benchmark server number " + std::to_string(i);
                entry.State().info.map = "de_dust2";
                list.AddServer(entry);
            }
            if (!list.Save()) std::abort();
        }
        lastServer = bench::NthServer(kServers - 1).Format();
        CRegistrySettings::WriteString("Settings", "LastServerList", "clan.sl28");
        CRegistrySettings::WriteString("Settings", "LastServer", lastServer);
        CRegistrySettings::WriteDword("Settings", "SelLastServer", 1);
    }
    ~Folder() { std::filesystem::remove_all(dir); }
};

void BM_StartUpTo100000Servers(benchmark::State& state) {
    static Folder f;
    for (auto _ : state) {
        platform::PollEventLoop loop;
        core::CNoUserInterface ui(loop);
        core::ProgramContext context(loop, platform::CurrentClock(), ui);
        context.workingDir = f.dir;
        context.shippedConfigDir = std::filesystem::path(QVOX_SOURCE_DIR) / "resources" / "cfg";
        auto program = std::make_unique<core::CQVOXProgram>(context);
        core::StartupOptions options;
        options.port = 0;
        const bool running = program->InitInstance(options).running;
        const CServerEntry& current = program->Controller().GetCurrentServer();
        state.PauseTiming();
        if (!running || current.Address().Format() != f.lastServer) state.SkipWithError("last server not selected");
        program.reset();
        state.ResumeTiming();
    }
    state.counters["servers"] = kServers;
}
BENCHMARK(BM_StartUpTo100000Servers)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
