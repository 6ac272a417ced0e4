// The Tribes 2 answers: the bytes after the six-byte header as an
// information answer and as a status answer, each followed by the rule
// interpretation, unbound and bound to stored information values.
#include <string>

#include "query/DiscardingQuery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact copy, so that a read past its end is a read past the allocation.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const CEndpoint sender(0x0500000a, 28000);
    CRuleList stored;
    stored.Add("hostname", "Stored");
    for (int form = 0; form < 4; ++form) {
        CDiscardingQuery q(sender);
        if (form >= 2) q.stateInfoValues = &stored;
        if (form % 2 ? q.Query_Tribes2Status(bytes) : q.Query_Tribes2Info(bytes)) q.Apply_Parse();
    }
    return 0;
}
