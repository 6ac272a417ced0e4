// Sequences of GameSpy 3 datagrams (see GameSpyFuzz.h): the bytes after
// "splitnum" and its zero byte, collected per server until complete.
#include "GameSpyFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return RunGameSpyRecords(data, size,
                             [](CServerQuery& q, const std::string& d) { return q.Query_GS2ExSplit(d); });
}
