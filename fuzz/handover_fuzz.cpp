// Bytes a local peer sends to the hand-over socket, read as they arrive in
// pieces: every prefix must read as "needs more" until the first verdict, and
// a whole message must survive a round trip.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/net/HandOver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    HandOverMessage message;
    const HandOverRead whole = ReadHandOverMessage(bytes, message);
    if (whole == HandOverRead::Done) {
        if (message.text.empty() || message.text.size() > kMaxHandOverText) __builtin_trap();
        if (EncodeHandOverMessage(message.kind, message.text) != bytes) __builtin_trap();
    }
    if (whole == HandOverRead::NeedsMore && size > 1 + kMaxHandOverText) __builtin_trap();
    // A prefix never gives a verdict the whole would not.
    for (size_t cut = 0; cut < size; cut += 1 + size / 8) {
        HandOverMessage part;
        const HandOverRead prefix = ReadHandOverMessage(bytes.substr(0, cut), part);
        if (prefix == HandOverRead::Done && whole != HandOverRead::Bad) __builtin_trap();
        if (prefix == HandOverRead::Bad && whole != HandOverRead::Bad) __builtin_trap();
    }
    return 0;
}
