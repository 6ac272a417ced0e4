#pragma once
// The icon resources the program draws in code (CGameIconProvider), by their
// resource numbers, and how a cell picture names a game or a flag.
#include <cstdint>

enum IconResource : uintptr_t {
    kIconKey = 1189,       // the server wants a password
    kIconTv = 1257,        // a relay proxy
    kIconGreenKey = 1268,  // ... and the entry holds it
    kIconUserData = 1277,  // the user stored data for the entry
    kIconKeyGray = 1321,   // no password asked, or nothing known
};

// Cell pictures: kCellImageIconId names an IconResource; kCellImageIcon a
// game by its id text (a const char* that lives for the run);
// kCellImageBitmapId a country flag by its CCountryTable slot.
