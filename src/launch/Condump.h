#pragma once
// The in-game player ID query: the game, told by "woniddb.cfg", runs
// "status" and dumps its console into a "condump*.txt" of the mod folder;
// the player list is read back from the end of that dump and the database's
// entries of the players sent to the game's console.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/StringEx.h"

class CWONIDDatabase;

struct CondumpPlayer {
    std::string name;
    std::string uniqueId;
};

struct CondumpRequest {
    bool addMode = false;  // "]qvoxdb_add": the players' names go into the database
    std::vector<CondumpPlayer> players;
};

// A dump is read whole up to this size; longer lines are cut.
inline constexpr size_t kMaxCondumpBytes = size_t{4} << 20;
inline constexpr size_t kMaxCondumpLine = 4096;

// The newest "condump*.txt" (by modification time) among the regular files
// of dir; nothing when there is none.
std::optional<std::filesystem::path> FindNewestCondump(const std::filesystem::path& dir);

// The lines of a dump's bytes (LF or CR LF), each cut at kMaxCondumpLine.
StringList SplitCondumpLines(std::string_view bytes);
// The lines of a dump: a regular file, never through a link, at most
// kMaxCondumpBytes; nothing when it cannot be read.
std::optional<StringList> LoadCondump(const std::filesystem::path& file);

// The status output at the end of the dump and the command that asked for
// it; nothing when the dump does not end with such an answer.
std::optional<CondumpRequest> ReadCondumpRequest(StringList lines);

// The console text listing the players the database knows; in add mode the
// players' names are added afterwards (a new ID as "Auto Added").
std::string AnswerCondumpRequest(const CondumpRequest& request, CWONIDDatabase& database);
