// The Savage answer: the bytes after the five-byte header, parsed and
// interpreted; and the input as a name with colour codes.
#include <string>

#include "query/DiscardingQuery.h"
#include "query/Savage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact copy, so that a read past its end is a read past the allocation.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    CDiscardingQuery q(CEndpoint(0x0500000a, 11235));
    if (q.Query_Savage(bytes)) q.Apply_Parse();
    std::string name = bytes;
    ColorRuns runs;
    ParseSavageColors(name, &runs);
    return 0;
}
