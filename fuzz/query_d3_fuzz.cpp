// The id Tech 4 answers after their prefixes: the information answer with
// its rule interpretation, and the console's print answer.
#include <string>

#include "query/DiscardingQuery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact copy, so that a read past its end is a read past the allocation.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const CEndpoint sender(0x0500000a, 27666);
    CDiscardingQuery info(sender);
    if (info.Query_D3(bytes)) info.Apply_Parse();
    CDiscardingQuery print(sender);
    (void)print.Query_D3Print(bytes);
    return 0;
}
