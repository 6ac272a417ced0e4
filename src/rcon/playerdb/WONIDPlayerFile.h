#pragma once
// The player file an old game client kept ("*.dat"): records of a 32-bit
// little-endian WONID, the player's name up to and including a NUL, and 6
// bytes nobody reads. The editor's hidden import takes names from it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class CWONIDDatabase;

// Largest player file read.
inline constexpr size_t kPlayerFileMaxBytes = size_t(256) << 20;

// Calls f for each record whose WONID and name are whole, in file order;
// the walk stops at the first record cut inside them. A last record whose
// unread tail is cut still counts. Gives the number of records seen.
size_t ForEachPlayerRecord(std::string_view bytes, const std::function<void(uint32_t wonid, std::string_view name)>& f);

// Adds the name of every record with a valid WONID other than 0 to database (no
// names replaced, new IDs auto-added). Gives the number of names added.
size_t ImportPlayerRecords(CWONIDDatabase& database, std::string_view bytes);

// Reads the file at path and imports it; the error text, empty on success
// (then nothing changed).
std::string ImportPlayerFile(CWONIDDatabase& database, const std::string& path);
