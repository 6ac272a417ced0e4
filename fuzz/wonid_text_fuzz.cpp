// Player ID text form over arbitrary bytes: read, written and read again to
// the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Clock.h"
#include "rcon/playerdb/WONIDDatabase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static platform::ManualClock clock;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CWONIDDatabase db(clock);
    db.ReadTextBytes(bytes);
    const std::string text = db.TextBytes();
    CWONIDDatabase back(clock);
    if (!back.ReadTextBytes(text).empty() || back.TextBytes() != text) __builtin_trap();
    return 0;
}
