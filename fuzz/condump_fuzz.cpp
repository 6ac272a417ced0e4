// A console dump the game wrote with names a server chose: reading the
// status output back never goes past the lines, and every player found has
// a line of its own.
#include <cstddef>
#include <cstdint>

#include "launch/Condump.h"
#include "rcon/playerdb/WONIDDatabase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const StringList lines = SplitCondumpLines(input);
    for (const std::string& line : lines)
        if (line.size() > kMaxCondumpLine) __builtin_trap();
    const std::optional<CondumpRequest> request = ReadCondumpRequest(lines);
    if (!request) return 0;
    if (request->players.size() > lines.size()) __builtin_trap();
    CWONIDDatabase database;
    (void)AnswerCondumpRequest(*request, database);
    if (!request->addMode && database.Size() != 0) __builtin_trap();
    return 0;
}
