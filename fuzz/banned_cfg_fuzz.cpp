// banned.cfg over arbitrary bytes: every ban it takes is a valid WONID or
// Steam ID, and exporting the result lists each once.
#include <cstddef>
#include <cstdint>
#include <string>

#include "rcon/playerdb/WONIDDatabase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CWONIDDatabase db;
    db.ReadBannedCfgBytes(bytes, "fuzz");
    db.Entries().ForEach([](const CWONIDEntry& entry) {
        const int kind = entry.id.GetKind();
        if (!entry.banned || (kind != CGlobalPlayerID::kWONID && kind != CGlobalPlayerID::kSteam)) __builtin_trap();
    });
    CWONIDDatabase again;
    again.ReadBannedCfgBytes(db.BannedCfgBytes(), "fuzz");
    if (again.Size() != db.Size()) __builtin_trap();
    return 0;
}
