#pragma once
// What the server list's cells and its order both read of a server.
#include <cstdint>

class CServerState;

namespace serverlist {

// The ping a row sorts by: tenths of the average ping; a sample that went
// stale (no answer for ten seconds after it) sorts after every fresh one.
int64_t PingKey(const CServerState& s, int64_t now);
// The first time at which PingKey of s answers stale; 0 when it never
// changes by time alone (no sample yet).
int64_t PingStaleAt(const CServerState& s);
// The add-on kind a column shows: 0 add-ons, 1 anti-cheat, 2 ranking.
int AddOnKind(int columnId);

}  // namespace serverlist
