// The list of extra programs from the settings: any bytes load or fail
// cleanly, and a loaded list stores again and reads back unchanged.
#include <cstddef>
#include <cstdint>

#include "foundation/data/Archive.h"
#include "launch/ExeAppList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CExeAppList list;
    ArchiveReader r(std::string_view(reinterpret_cast<const char*>(data), size));
    Archive ar(r);
    try {
        list.Serialize(ar);
    } catch (const ArchiveError&) {
        return 0;
    }
    ArchiveWriter w;
    Archive store(w);
    list.Serialize(store);
    CExeAppList again;
    ArchiveReader r2(w.Bytes());
    Archive load(r2);
    again.Serialize(load);
    if (again.entries != list.entries) __builtin_trap();
    return 0;
}
