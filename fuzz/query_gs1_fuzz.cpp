// Sequences of GameSpy 1 datagrams (see GameSpyFuzz.h), each given a leading
// backslash.
#include "GameSpyFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return RunGameSpyRecords(data, size, [](CServerQuery& q, const std::string& d) {
        return q.Query_GS(d.starts_with('\\') ? d : "\\" + d);
    });
}
