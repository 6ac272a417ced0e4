// Saving and loading a native server list of 100,000 servers. Each server
// carries a name, map, game folder, description and version, and either no
// rules and no players (as most servers of a large list, never asked for
// them), 20 rules, or what a refresh leaves: 6 rules and 12 players (the
// arguments). Memory is what the loaded list and its states hold per server
// (heap in use after the load less before it).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "model/ServerList.h"
#include "model/ServerState.h"
#include "platform/Clock.h"

namespace {

constexpr int kServers = 100000;

std::filesystem::path MakeFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvox-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

struct Fixture {
    platform::ManualClock clock;
    core::ServerModelContext context{clock};
    CServerStateRegistry registry{context};
    ServerListServices services{registry};
    std::filesystem::path dir = MakeFolder();
    CServerList list{services};

    ~Fixture() { std::filesystem::remove_all(dir); }
    Fixture(int rules, int players) {
        services.workDir = dir;
        list.saveFile = list.loadFile = "bench.sl28";
        list.saveType = list.loadType = CServerList::kNative;
        for (int i = 0; i < kServers; ++i) {
            CEndpoint e;
            e.SetIpHostOrder(0x0A000000u + uint32_t(i / 500));
            e.port = uint16_t(27000 + i % 500);
            CHostAddress a;
            a.SetEndpoint(e);
            auto* entry = new CServerEntry(registry, a, 0, CServerUserData());
            CServerState& s = entry->State();
            s.info.name = "Benchmark server number " + std::to_string(i);
            s.info.map = "de_dust2";
            s.info.gameDir = "cstrike";
            s.info.description = "Counter-Strike";
            s.info.version = "1.1.2.7";
            s.info.players = uint16_t(i % 20);
            s.info.maxPlayers = 20;
            s.infoTime = clock.NowMs1601();
            s.rulesTime = clock.NowMs1601();
            for (int r = 0; r < rules; ++r) s.rules.Add("sv_rule" + std::to_string(r), std::to_string(r * 7));
            for (int p = 0; p < players; ++p) {
                CPlayerInfo player = NewPlayer(uint8_t(p + 1), "Player " + std::to_string(i % 1000 + p) + " [clan]",
                                               (i + p) % 40, uint32_t(60 + p * 17));
                player.ping = int16_t(30 + p);
                s.players.Add(player);
            }
            if (players != 0) s.playersTime = clock.NowMs1601();
            s.SetGameKind(1);
            list.Add(entry, true);
        }
    }
};

// One list in memory at a time; the second argument is the players.
Fixture& Shared(const benchmark::State& state) {
    static std::unique_ptr<Fixture> f;
    static std::pair<int64_t, int64_t> current{-1, -1};
    const std::pair<int64_t, int64_t> wanted{state.range(0), state.range(1)};
    if (current != wanted) {
        f.reset();
        f = std::make_unique<Fixture>(int(wanted.first), int(wanted.second));
        current = wanted;
    }
    return *f;
}

// A save after one server changed: the first (the file is written as it is
// made), the last (the whole file is compared with the one written before,
// then written), or none (compared, nothing written).
void BM_SaveList(benchmark::State& state) {
    Fixture& f = Shared(state);
    if (!f.list.Save()) state.SkipWithError("save failed");
    const int64_t changed = state.range(2);
    int32_t ping = 0;
    for (auto _ : state) {
        if (changed == 1) f.list.At(0).State().ping = ++ping;
        if (changed == 2) f.list.At(f.list.Size() - 1).State().ping = ++ping;
        if (!f.list.Save()) state.SkipWithError("save failed");
    }
    state.counters["servers"] = kServers;
}
BENCHMARK(BM_SaveList)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->ArgNames({"rules", "players", "changed"})
    ->Args({0, 0, 1})
    ->Args({20, 0, 1})
    ->Args({6, 12, 1})
    ->Args({6, 12, 2})
    ->Args({6, 12, 0});

// The stream alone, without the file: through a bounded buffer emptied at
// each 1 MB chunk, as the save writes it. (Building the whole file in one
// string, as this case did before, cost more than the save itself: the string
// doubles its way up to the file's size in memory never touched before, so
// every round paid the copies and the first-touch faults of tens of MB.)
void BM_SerializeList(benchmark::State& state) {
    Fixture& f = Shared(state);
    for (auto _ : state) {
        ArchiveWriter writer;
        writer.Reserve((size_t(1) << 20) + CServerEntry::kMaxBlobBytes + 8);
        size_t total = 0;
        auto sink = [&](ArchiveWriter& w) {
            total += w.Size();
            w.Truncate(0);
        };
        Archive ar(writer);
        f.list.Serialize(ar, sink);
        sink(writer);
        benchmark::DoNotOptimize(total);
        state.counters["file_bytes"] = double(total);
    }
}
BENCHMARK(BM_SerializeList)->Unit(benchmark::kMillisecond)->Iterations(5)->ArgNames({"rules", "players"})->Args({0, 0})->Args({20, 0})->Args({6, 12});

void BM_LoadList(benchmark::State& state) {
    Fixture& f = Shared(state);
    if (!f.list.Save()) state.SkipWithError("save failed");
    double bytesPerServer = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto registry = std::make_unique<CServerStateRegistry>(f.context);
        ServerListServices services(*registry);
        services.workDir = f.dir;
        const size_t before = mallinfo2().uordblks;
        state.ResumeTiming();
        {
            CServerList list(services);
            list.loadFile = "bench.sl28";
            list.loadType = CServerList::kNative;
            if (!list.Load().empty() || list.Size() != size_t(kServers)) state.SkipWithError("load failed");
            state.PauseTiming();
            bytesPerServer = double(mallinfo2().uordblks - before) / kServers;
        }
        registry.reset();
        // Fresh memory, as at start-up (the first touch of a page costs
        // much on some virtual machines), or the heap the last load left.
        if (state.range(2) != 0) malloc_trim(0);
        state.ResumeTiming();
    }
    state.counters["bytes_per_server"] = bytesPerServer;
    state.counters["rules_per_server"] = double(state.range(0));
    state.counters["players_per_server"] = double(state.range(1));
}
BENCHMARK(BM_LoadList)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->ArgNames({"rules", "players", "fresh_memory"})
    ->Args({0, 0, 1})
    ->Args({20, 0, 1})
    ->Args({6, 12, 1})
    ->Args({0, 0, 0})
    ->Args({20, 0, 0})
    ->Args({6, 12, 0});

}  // namespace
