/*
 * Walks the packed records of a player file and adds their names to the ID database.
 * ImportPlayerFile reads the file whole, ImportPlayerRecords drops unusable IDs, and
 * ForEachPlayerRecord does the walking for it.
 */
#include "rcon/playerdb/WONIDPlayerFile.h"

#include "foundation/files/FileIO.h"
#include "platform/ByteReader.h"
#include "rcon/playerdb/WONIDDatabase.h"

namespace {
// A record for the name Bob takes 4 + 4 + 6 = 14 bytes.
constexpr size_t kUnreadTail = 6;
}

size_t ForEachPlayerRecord(std::string_view bytes, const std::function<void(uint32_t, std::string_view)>& f) {
    ByteReader reader(bytes);
    size_t count = 0;
    while (!reader.AtEnd()) {
        uint32_t wonid = 0;
        std::string_view name;
        if (!reader.ReadU32LE(wonid) || !reader.ReadCString(name)) break;
        f(wonid, name);
        ++count;
        if (!reader.Skip(kUnreadTail)) break;
    }
    return count;
}

size_t ImportPlayerRecords(CWONIDDatabase& database, std::string_view bytes) {
    size_t added = 0;
    ForEachPlayerRecord(bytes, [&](uint32_t wonid, std::string_view name) {
        if (wonid == 0) return;
        CGlobalPlayerID id;
        id.SetWONID(wonid);
        if (!id.IsValid()) return;
        database.AddName(id, name, false, true);
        // Counts calls to AddName, so a name that comes twice for one ID counts twice.
        ++added;
    });
    return added;
}

std::string ImportPlayerFile(CWONIDDatabase& database, const std::string& path) {
    std::string bytes;
    std::string error;
    if (!ReadWholeFile(path, bytes, kPlayerFileMaxBytes, &error)) return path + ": " + error;
    ImportPlayerRecords(database, bytes);
    return {};
}
