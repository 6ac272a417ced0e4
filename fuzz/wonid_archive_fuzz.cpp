// Player ID archive over arbitrary bytes: it loads in full or changes
// nothing, and what loaded writes out and reads back to the same entries.
#include <cstddef>
#include <cstdint>
#include <string>

#include "rcon/playerdb/WONIDDatabase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CWONIDDatabase db;
    db.AddName(CGlobalPlayerID::Make(CGlobalPlayerID::kWONID, 1), "sentinel", false, false);
    if (!db.ReadArchiveBytes(bytes).empty()) {
        if (db.Size() != 1) __builtin_trap();
        return 0;
    }
    const std::string written = db.ToArchiveBytes();
    CWONIDDatabase back;
    if (!back.ReadArchiveBytes(written).empty() || back.Size() != db.Size()) __builtin_trap();
    if (back.ToArchiveBytes() != written) __builtin_trap();
    return 0;
}
