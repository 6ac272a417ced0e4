// The player ID database at 100,000 entries: Steam IDs with one to three
// names, every tenth with a comment (an archive of about 4 MB). Goals: load
// <= 50 ms, save with flush <= 30 ms, Find <= 100 ns, text form written and
// read <= 200 ms each; the memory an entry takes is reported as a counter.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "rcon/playerdb/WONIDDatabase.h"

namespace {

constexpr int kEntries = 100000;

// Each iteration frees what the last one allocated (a whole database, or the
// megabytes of a save's sort); glibc would hand large blocks back to the
// system and the next iteration would measure page faults, which on this kind
// of virtual machine cost about 100 us each (some 400 ms for a first load).
// Keep the memory, so the loops measure the database's own work.
const int kKeepFreedMemory = mallopt(M_TRIM_THRESHOLD, 1 << 30) + mallopt(M_MMAP_THRESHOLD, 32 << 20);

CGlobalPlayerID IdOf(int i) { return CGlobalPlayerID::MakeSteam(0, uint8_t(i & 1), uint32_t(1000000 + i * 7)); }

// The machine is shared: the fastest of the repetitions tells what the code
// does, the median what a busy machine gives.
double Fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

void Fill(CWONIDDatabase& db) {
    std::mt19937 random(42);
    for (int i = 0; i < kEntries; ++i) {
        CWONIDEntry e;
        e.id = IdOf(i);
        const int names = 1 + int(random() % 3);
        for (int n = 0; n < names; ++n) e.names.push_back("Player" + std::to_string(random() % 1000000));
        if (i % 10 == 0) e.comment = "seen on the clan server, plays fair " + std::to_string(i);
        e.type = WONIDEntryType(random() % 4);
        db.Put(std::move(e));
    }
}

class Folder {
public:
    Folder() {
        char pattern[] = "/tmp/qvox-wonid-bench-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~Folder() { std::filesystem::remove_all(path_); }
    std::string operator/(const char* name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

void BM_Load(benchmark::State& state) {
    Folder folder;
    const std::string path = folder / "wonid.db5";
    {
        CWONIDDatabase db;
        Fill(db);
        db.Save(path);
    }
    for (auto _ : state) {
        auto db = std::make_unique<CWONIDDatabase>();
        if (!db->Load(path, false).empty()) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(db->Size());
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    state.counters["file_MB"] = double(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);

void BM_SaveWithFlush(benchmark::State& state) {
    Folder folder;
    const std::string path = folder / "wonid.db5";
    CWONIDDatabase db;
    Fill(db);
    for (auto _ : state)
        if (!db.Save(path).empty()) state.SkipWithError("save failed");
}
BENCHMARK(BM_SaveWithFlush)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);

void BM_Find(benchmark::State& state) {
    CWONIDDatabase db;
    Fill(db);
    std::vector<CGlobalPlayerID> ids;
    std::mt19937 random(7);
    for (int i = 0; i < 4096; ++i) ids.push_back(IdOf(int(random() % kEntries)));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(db.Find(ids[i++ & 4095]));
    }
}
BENCHMARK(BM_Find)->ComputeStatistics("min", Fastest);

void BM_SaveText(benchmark::State& state) {
    Folder folder;
    CWONIDDatabase db;
    Fill(db);
    for (auto _ : state)
        if (!db.SaveText(folder / "wonid.txt").empty()) state.SkipWithError("save failed");
}
BENCHMARK(BM_SaveText)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);

void BM_LoadText(benchmark::State& state) {
    Folder folder;
    const std::string path = folder / "wonid.txt";
    {
        CWONIDDatabase db;
        Fill(db);
        db.SaveText(path);
    }
    for (auto _ : state) {
        auto db = std::make_unique<CWONIDDatabase>();
        if (!db->LoadText(path).empty()) state.SkipWithError("load failed");
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadText)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);

// Heap bytes an entry takes once loaded (names, comment, map node, buckets).
void BM_MemoryPerEntry(benchmark::State& state) {
    CWONIDDatabase source;
    Fill(source);
    const std::string bytes = source.ToArchiveBytes();
    double perEntry = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const size_t before = mallinfo2().uordblks;
        auto db = std::make_unique<CWONIDDatabase>();
        db->ReadArchiveBytes(bytes);
        perEntry = double(mallinfo2().uordblks - before) / kEntries;
        db.reset();
    }
    state.counters["bytes_per_entry"] = perEntry;
}
BENCHMARK(BM_MemoryPerEntry)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
