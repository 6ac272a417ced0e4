// The stored record of a join: loading never trusts its counts, the loaded
// RULE variables read the record's own rules, and a loaded record stores
// again to no more bytes than it was read from plus the start times and, for
// a record written before the list of game files, that list's empty count.
#include <cstddef>
#include <cstdint>

#include "launch/ConnectInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    CConnectInfo info;
    ArchiveReader r(input);
    Archive ar(r);
    try {
        info.Serialize(ar);
    } catch (const ArchiveError&) {
        return 0;
    }
    for (const auto& e : info.Entries()) (void)info.Substitute("<" + e.name + "(x)>");
    ArchiveWriter w;
    Archive store(w);
    info.Serialize(store);
    if (w.Size() > r.Position() + 8 * info.killOnReturn.size() + 4) __builtin_trap();
    return 0;
}
