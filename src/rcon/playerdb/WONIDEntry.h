#pragma once
// One player of the player ID database and its classification.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/GlobalPlayerID.h"

enum WONIDEntryType : uint8_t {
    WONID_TYPE_NONE = 0,
    WONID_TYPE_FRIEND = 1,
    WONID_TYPE_LAMER = 2,
    WONID_TYPE_AUTO_ADDED = 3,
    WONID_TYPE_BLUE = 4,
    WONID_TYPE_BROWN = 5,
};
inline constexpr int kWONIDTypeCount = 6;

// "None", "Friend", ...; "Unknown" for other values.
const char* GetWONIDTypeName(WONIDEntryType type);
// The type whose name equals text exactly; None for any other text.
WONIDEntryType ParseWONIDType(std::string_view text);
// List colour of a type as 0x00BBGGRR; 0 for other values.
uint32_t GetWONIDTypeColor(WONIDEntryType type);

struct CWONIDEntry {
    CGlobalPlayerID id;
    std::vector<std::string> names;
    std::string comment;
    WONIDEntryType type = WONID_TYPE_NONE;
    uint8_t banned = 0;
    uint8_t selected = 0;  // the editor's mark; never stored

    // toFront: the name moves to the head (most recent first); otherwise it is
    // appended unless already present. Names compare exactly.
    void AddName(std::string_view name, bool toFront);
    void Clear() { *this = CWONIDEntry(); }
    uint32_t GetColor() const { return GetWONIDTypeColor(type); }
    // Names joined by ", ".
    std::string GetNamesText() const;
};
