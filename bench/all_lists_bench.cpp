// Start-up loading of every server list: a working folder whose lists hold
// 100,000 servers in all (the custom list, a large second list and a few
// small ones, each beside its backup), read by CAllServerLists::Init into a
// fresh registry. Also reading an SSLF text of 100,000 servers.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchLists.h"
#include "model/AllServerLists.h"
#include "model/ForeignLists.h"
#include "model/ServerState.h"
#include "platform/Clock.h"

namespace {

// The counts in Folder's table must add up to this, since both benchmarks check their result
// against it.
constexpr int kServers = 100000;

// Writes the lists to disk once and builds the SSLF text from the same servers, so both benchmarks
// read equal content.
struct Folder {
    platform::ManualClock clock;
    core::ServerModelContext context{clock};
    std::filesystem::path dir = bench::MakeFolder();
    std::string sslf = "SSLF - Shared Server List Format - Version 1.01\r\nName=Bench\r\n";

    Folder() {
        // This registry ends with the constructor. The benchmarks share only the clock, the
        // context, the files and the text, and make registries of their own.
        CServerStateRegistry registry(context);
        ServerListServices services(registry);
        services.workDir = dir;
        // name, first server, count
        const struct {
            const char* base;
            int first, count;
        } lists[] = {{"serverlist", 0, 60000}, {"clan", 60000, 37000}, {"lan", 97000, 1000},
                     {"friends", 98000, 1000}, {"old", 99000, 1000}};
        for (const auto& l : lists) {
            CServerList list(services);
            list.saveFile = std::string(l.base) + ".sl28";
            list.saveType = CServerList::kNative;
            for (int i = l.first; i < l.first + l.count; ++i) {
                CServerEntry entry(registry, bench::NthServer(i), 0, CServerUserData());
                CServerState& s = entry.State();
                s.info.name = "Benchmark server number " + std::to_string(i);
                s.info.map = "de_dust2";
                s.info.gameDir = "cstrike";
                s.infoTime = clock.NowMs1601();
                s.SetGameKind(1);
                list.AddServer(entry);
                sslf += "Server=HL " + entry.GetAddressText(true, true) + " \"\" \"" + s.info.name + "\"\r\n";
            }
            if (!list.Save() || !list.Save()) std::abort();  // the second save leaves a backup
        }
    }
    ~Folder() { std::filesystem::remove_all(dir); }
};

Folder& Shared() {
    // Built on the first call, which both benchmarks make ahead of their loops, so writing the
    // files is never timed. The folder is removed when the program exits.
    static Folder f;
    return f;
}

void BM_InitAllLists(benchmark::State& state) {
    Folder& f = Shared();
    for (auto _ : state) {
        state.PauseTiming();
        // A new registry for each pass, so no server state is left over from the pass before.
        auto registry = std::make_unique<CServerStateRegistry>(f.context);
        ServerListServices services(*registry);
        services.workDir = f.dir;
        auto all = std::make_unique<CAllServerLists>(services, f.clock, nullptr);
        state.ResumeTiming();
        all->Init();
        state.PauseTiming();
        // Five lists with 100,000 entries between them must have come back; a list that failed to
        // load would otherwise pass for a fast run.
        size_t servers = 0;
        for (int i = 0; i < all->GetSize(); ++i) servers += all->GetAt(i)->Size();
        if (all->GetSize() != 5 || servers != size_t(kServers)) state.SkipWithError("lists missing");
        // The lists go before the registry their entries were made in, and the clock is paused so
        // that freeing them is not measured.
        all.reset();
        registry.reset();
        state.ResumeTiming();
    }
    state.counters["servers"] = kServers;
}
BENCHMARK(BM_InitAllLists)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReadSSLF(benchmark::State& state) {
    Folder& f = Shared();
    for (auto _ : state) {
        state.PauseTiming();
        auto registry = std::make_unique<CServerStateRegistry>(f.context);
        ServerListServices services(*registry);
        auto list = std::make_unique<CServerList>(services);
        state.ResumeTiming();
        // An empty return value counts as success here, and the size check catches servers that
        // were dropped on the way.
        if (!ReadSSLF(*list, f.sslf).empty() || list->Size() != size_t(kServers)) state.SkipWithError("read failed");
        state.PauseTiming();
        list.reset();
        registry.reset();
        state.ResumeTiming();
    }
    // The length of the text, so that the time can be set against the amount parsed.
    state.counters["bytes"] = double(f.sslf.size());
}
BENCHMARK(BM_ReadSSLF)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
