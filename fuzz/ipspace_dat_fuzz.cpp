// "ipspace.dat" over arbitrary bytes: loading keeps what it read before any
// damage; what loaded writes out, reads back to the same bytes, and every
// range that holds an address answers a first lookup of its first address
// exactly as a walk over the list does.
#include <cstddef>
#include <cstdint>
#include <string>

#include "master/IPSpaceCache.h"

namespace {

constexpr int64_t kNow = 13'000'000'000'000;

void Read(master::CIPSpaceCache& cache, std::string_view bytes) {
    ArchiveReader reader(bytes);
    Archive ar(reader);
    try {
        cache.Serialize(ar, kNow);
    } catch (const ArchiveError&) {
    }
}

std::string Write(master::CIPSpaceCache& cache) {
    ArchiveWriter writer;
    Archive ar(writer);
    cache.Serialize(ar, kNow);
    return writer.Take();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    master::CIPSpaceCache cache;
    Read(cache, std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string written = Write(cache);
    master::CIPSpaceCache back;
    Read(back, written);
    if (back.Ranges().size() != cache.Ranges().size() || Write(back) != written) __builtin_trap();

    const auto& ranges = cache.Ranges();
    for (const master::IPSpaceRange& range : ranges) {
        const master::IPSpaceRange* found = cache.Lookup(
            range.first, true, kNow, [](uint32_t) { return kAddressRemote; }, [](uint32_t) { __builtin_trap(); });
        const master::IPSpaceRange* first = nullptr;
        for (const master::IPSpaceRange& r : ranges)
            if (r.Holds(range.first)) {
                first = &r;
                break;
            }
        if (found != first) __builtin_trap();
    }
    return 0;
}
