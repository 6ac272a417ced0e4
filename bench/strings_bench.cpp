// Throughput of the byte-level helpers that run over whole files and lists.
#include <benchmark/benchmark.h>

#include "foundation/data/Archive.h"
#include "foundation/data/Crc32.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"

namespace {
// Times four byte-level helpers: a checksum, command-line parsing, reading strings from an
// archive, and formatting. Inputs for the first three are built before the timed loop, and their
// throughput is input size times iterations.
void BM_Crc32(benchmark::State& state) {
    const std::string bytes(static_cast<size_t>(state.range(0)), 'x');
    CCrc32 crc32;
    for (auto _ : state) {
        // Update carries the running value in crc, so each round starts again from the same seed.
        uint32_t crc = 0xFFFFFFFF;
        crc32.Update(bytes.data(), bytes.size(), crc);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(102400);

StringList MapList() {
    StringList maps;
    // The suffix goes where i % 7 is 0 (0, 7, up to 196), so 29 of the 200 names contain a space.
    for (int i = 0; i < 200; ++i) maps.push_back("de_map_" + std::to_string(i) + (i % 7 ? "" : " (custom)"));
    return maps;
}

void BM_ParseCommandLine(benchmark::State& state) {
    const std::string text = CStringArrayEx::JoinCommandLine(MapList(), true);
    StringList list;
    for (auto _ : state) {
        CStringArrayEx::ParseCommandLine(list, text, true);
        benchmark::DoNotOptimize(list.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseCommandLine);

void BM_ArchiveStrings(benchmark::State& state) {
    ArchiveWriter w;
    for (int i = 0; i < 10000; ++i) w.WriteString("server name number " + std::to_string(i));
    const std::string bytes = w.Take();
    for (auto _ : state) {
        // A reader moves forward as it reads, so each round needs a new one.
        ArchiveReader r(bytes);
        size_t total = 0;
        while (!r.AtEnd()) total += r.ReadString().size();
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ArchiveStrings);

void BM_Format(benchmark::State& state) {
    CStr s;
    for (auto _ : state) {
        s.Format("%s:%u %d/%d", "192.168.100.200", 27015u, 12, 32);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_Format);
}  // namespace
