// Reading a master search reply of 100,000 records (goal: at most 100 ms),
// and the heap it takes beyond the reply's own bytes at its peak (goal: at
// most 300 bytes a record). Every allocation of the process is counted.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "master/MasterCodec.h"
#include "master/MasterMessage.h"
#include "master/SearchDownload.h"

namespace {

// Swaps the global operator new and delete for versions that keep a running total of live heap
// bytes and its high-water mark. It then times ReadListReply on a fresh copy of one prepared
// reply. Each pass first sets the mark to the current total, so the mark minus that total is what
// the read held at its peak.
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};

void* Allocate(size_t size) {
    // malloc(0) may return null, which the next line would take for exhausted memory.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    // Counts the block's usable size, not the requested one. Release can ask for the same figure
    // from the pointer alone, so the total balances without a stored size.
    const int64_t live = g_live += int64_t(malloc_usable_size(p));
    int64_t peak = g_peak.load();
    // A failed exchange reloads peak, so the loop also ends once another thread has stored a
    // higher mark.
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
    return p;
}

void Release(void* p) noexcept {
    if (p == nullptr) return;
    // The size must be read before free, while the block is still valid.
    g_live -= int64_t(malloc_usable_size(p));
    std::free(p);
}

constexpr int kRecords = 100'000;

// Host names of 20 to 40 bytes, as real servers name themselves.
std::string BuildReply() {
    master::MasterWriter w{uint8_t(master::MasterListReply::LIST_REPLY_SERVERS)};
    for (int i = 0; i < kRecords; ++i) {
        // Record 0 gets 13 + 1 + 7 = 21 bytes.
        const std::string name = "Clan server #" + std::to_string(i) + std::string(size_t(7 + i % 21), '*');
        w.U32(0x0A000000u + uint32_t(i)).U16(27960).U16(27960).Text("q3").Text(name).U32(uint32_t(i % 17)).U32(16);
        w.Byte(uint8_t(i % 2)).Text("q3dm17").Text("baseq3").Text("ffa").U16(uint16_t(i % 600));
    }
    std::string body = w.Take();
    master::ScrambleMessage(body, [] { return uint8_t(0x42); });
    return master::FrameMessage(body);
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

static void BM_ReadListReply100k(benchmark::State& state) {
    const std::string reply = BuildReply();
    int64_t peakBeyond = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string bytes = reply;
        std::vector<MasterServerListEntry> records;
        std::string error;
        // Read after the copy of the reply is made, which keeps the copy's bytes out of the peak.
        const int64_t before = g_live.load();
        g_peak = before;
        state.ResumeTiming();

        const bool ok = master::ReadListReply(bytes, records, error);

        state.PauseTiming();
        peakBeyond = std::max(peakBeyond, g_peak.load() - before);
        if (!ok || records.size() != size_t(kRecords)) state.SkipWithError("the reply did not read whole");
        // Destroys the entries while the clock is stopped; at the end of the scope their
        // destruction would be timed.
        records = {};
        state.ResumeTiming();
    }
    state.counters["reply_bytes"] = double(reply.size());
    state.counters["peak_heap_bytes_per_record"] = double(peakBeyond) / kRecords;
}
BENCHMARK(BM_ReadListReply100k)->Unit(benchmark::kMillisecond);
