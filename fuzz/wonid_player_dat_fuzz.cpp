// Player file of the editor's hidden import over arbitrary bytes: every
// record seen lies inside the bytes, and each valid WONID is then stored.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Clock.h"
#include "rcon/playerdb/WONIDDatabase.h"
#include "rcon/playerdb/WONIDPlayerFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static platform::ManualClock clock;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    size_t consumed = 0;
    ForEachPlayerRecord(bytes, [&](uint32_t, std::string_view name) {
        if (name.data() < bytes.data() || name.data() + name.size() >= bytes.data() + bytes.size()) __builtin_trap();
        consumed += 4 + name.size() + 1;
    });
    if (consumed > size) __builtin_trap();
    CWONIDDatabase db(clock);
    ImportPlayerRecords(db, bytes);
    ForEachPlayerRecord(bytes, [&](uint32_t wonid, std::string_view) {
        const CGlobalPlayerID id = CGlobalPlayerID::Make(CGlobalPlayerID::kWONID, wonid);
        if (wonid && id.IsValid() && !db.Find(id)) __builtin_trap();
    });
    return 0;
}
