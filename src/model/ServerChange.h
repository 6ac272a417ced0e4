#pragma once
// The one table of change bits that the "Server" event carries (a = mask) and
// the codes of the "ServerList" event (a = code). Every subsystem that fires
// or tests these uses the names below, never the bare numbers.
#include <cstdint>

enum ServerChange : uint32_t {
    kServerChangeEntry = 0x1,         // the entry's user data, or a new current entry
    kServerChangeRules = 0x2,         // rules (also when they grew old)
    kServerChangePlayers = 0x4,       // players (also when they grew old)
    kServerChangeInfo = 0x8,          // server information (also when it grew old)
    kServerChangeRconSettings = 0x10, // RCON settings or state
    kServerChangeRconText = 0x20,     // RCON or log text, RCON password or map list
    kServerChangePing = 0x40,         // ping sample, lost ping or banned flag
    kServerChangeChallenge = 0x80,    // RCON challenge received
    kServerChangeRconStatus = 0x100,  // RCON status changed
    kServerChangeGameKind = 0x200,    // game kind changed
    kServerChangeRconLists = 0x400,   // RCON lists: bans, plug-ins
    kServerChangeLimits = 0x800,      // limits changed
    kServerChangeReplaced = 0x8000,   // another server became current (only inside kServerChangeAll)
    kServerChangeAll = 0xFFFF,        // everything
};

enum ServerListChange : int {
    kServerListSwitched = 0,          // another list became current
    kServerListSelectionChanged = 1,
    kServerListServersChanged = 2,
    kServerListServersMoved = 3,
    kServerListFilterChanged = 4,     // b = the window of the sending page
};
