#pragma once
// Builds archive bytes field by field from the file tables, independently of
// the writer under test, and small databases for the tests.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rcon/playerdb/WONIDDatabase.h"

struct Bytes {
    std::string b;
    Bytes& u8(uint8_t v) {
        b += char(v);
        return *this;
    }
    Bytes& u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    Bytes& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
    Bytes& raw(std::string_view s) {
        b += s;
        return *this;
    }
    // Archive string: one length byte below 255, else FF and a u16.
    Bytes& str(std::string_view s) {
        if (s.size() < 255) {
            u8(uint8_t(s.size()));
        } else {
            u8(0xFF).u16(uint16_t(s.size()));
        }
        return raw(s);
    }
};

inline CWONIDEntry MakeEntry(const CGlobalPlayerID& id, std::vector<std::string> names, std::string comment = {},
                             WONIDEntryType type = WONID_TYPE_NONE, uint8_t banned = 0) {
    CWONIDEntry e;
    e.id = id;
    e.names = std::move(names);
    e.comment = std::move(comment);
    e.type = type;
    e.banned = banned;
    return e;
}

inline CGlobalPlayerID Wonid(uint32_t n) { return CGlobalPlayerID::Make(CGlobalPlayerID::kWONID, n); }
inline CGlobalPlayerID Steam(uint8_t x, uint8_t y, uint32_t n) { return CGlobalPlayerID::MakeSteam(x, y, n); }
inline CGlobalPlayerID GameSpy(uint32_t n) { return CGlobalPlayerID::Make(CGlobalPlayerID::kGameSpy, n); }

// Entries compared field by field (the editor's mark aside).
inline bool SameEntries(const CWONIDDatabase& a, const CWONIDDatabase& b) {
    if (a.Size() != b.Size()) return false;
    bool same = true;
    a.Entries().ForEach([&](const CWONIDEntry& e) {
        const CWONIDEntry* o = b.Find(e.id);
        if (!o || o->names != e.names || o->comment != e.comment || o->type != e.type || o->banned != e.banned)
            same = false;
    });
    return same;
}
