// A master search reply as the download receives it, and the same bytes as
// the body of a well-framed reply so that the record reading sees them. A
// reply either gives records or an error text, never both, and no record
// holds more bytes than the reply brought.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "master/MasterCodec.h"
#include "master/SearchDownload.h"

namespace {

void Check(std::string reply) {
    const size_t size = reply.size();
    std::vector<MasterServerListEntry> records;
    std::string error;
    const bool ok = master::ReadListReply(reply, records, error);
    if (ok != error.empty() || (!ok && !records.empty())) __builtin_trap();
    // A record takes at least 24 bytes.
    if (records.size() > size / 24) __builtin_trap();
    for (const MasterServerListEntry& r : records)
        if (r.name.size() + r.game.size() + r.map.size() + r.extra1.size() + r.extra2.size() > size) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    Check(input);
    std::string body = input;
    if (master::ScrambleMessage(body, [] { return uint8_t(0x21); })) Check(master::FrameMessage(body));
    return 0;
}
