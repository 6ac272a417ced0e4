// "filter.dat" over arbitrary bytes: the saved filters' stream either loads or
// is refused with an ArchiveError; what loads writes and reads back the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "model/ServerFilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CServerFilterList list;
    try {
        ArchiveReader reader(std::string_view(reinterpret_cast<const char*>(data), size));
        Archive in(reader);
        list.SerializeElements(in);
    } catch (const ArchiveError&) {
        return 0;
    }
    ArchiveWriter writer;
    Archive out(writer);
    list.SerializeElements(out);
    CServerFilterList again;
    ArchiveReader reader(writer.Bytes());
    Archive in(reader);
    again.SerializeElements(in);
    if (again.Filters().size() != list.Filters().size()) __builtin_trap();
    for (size_t i = 0; i < list.Filters().size(); ++i)
        if (!again.Filters()[i].IsEqual(list.Filters()[i]) || again.Filters()[i].addOns != list.Filters()[i].addOns)
            __builtin_trap();
    return 0;
}
