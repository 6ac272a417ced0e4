// The game table's conversion over any tree the configuration language can
// build, without the meta check in front of it: it either builds a table or
// gives one error, never writes past a record's lists, and a built table
// converts back. Nothing is put in place, so every input starts alike.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "config/lang/ConfigParser.h"
#include "config/games/GameConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CConfigParser parser;
    if (!parser.ParseText(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    const std::unique_ptr<GameTable> build = CurrentGameTable().StartNext();
    std::string error;
    const bool ok = BuildGameTable(parser.GetTree(), *build, error);
    if (ok != error.empty()) __builtin_trap();
    if (build->count > kMaxGameDefs) __builtin_trap();
    if (ok) {
        CConfigValue loaded = parser.GetTree();
        loaded.RemoveUndef(true);
        CConfigValue path;
        GameTableToConfig(*build).Compare(loaded, 0, &path);
        (void)CConfigValue::PathToText(path);
    }
    return 0;
}
