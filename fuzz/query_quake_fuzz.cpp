// The text of a Quake-family answer after each of its headers: the Quake 3
// information and status forms, the Quake 2 and QuakeWorld status forms,
// console text and the 0x01 form, each followed by the rule interpretation.
#include <string>
#include <string_view>

#include "query/DiscardingQuery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact copy, so that a read past its end is a read past the allocation.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const CEndpoint sender(0x0500000a, 27960);
    for (int form = 0; form < 6; ++form) {
        CDiscardingQuery q(sender);
        switch (form) {
            case 0: (void)q.Query_Q3(text, PF_Q3STATUS); break;
            case 1: (void)q.Query_Q3(text, PF_Q3INFO); break;
            case 2: (void)q.Query_Q2(text, 2); break;
            case 3: (void)q.Query_Q2(text, 3); break;
            case 4: (void)q.Query_QuakePrint(text); break;
            default: (void)q.Query_MoHAA(text); break;
        }
        q.Apply_Parse();
    }
    return 0;
}
