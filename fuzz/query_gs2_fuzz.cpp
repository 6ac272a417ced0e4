// Sequences of GameSpy 2 answers and challenge answers (see GameSpyFuzz.h):
// the bytes after the request id; a first byte 0x09 makes the rest a
// challenge answer.
#include "GameSpyFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return RunGameSpyRecords(data, size, [](CServerQuery& q, const std::string& d) {
        if (d.starts_with('\x09')) return q.Query_GS2Challenge(std::string_view(d).substr(1));
        return q.Query_GS2(d);
    });
}
