// The settings file and Wine's registry files are read from disk: any text
// parses without fault, and what it gives writes out and reads back the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/RegFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::RegParseResult first = platform::ParseRegText(text);
    if (first.badLines > 0 && first.firstBadLine == 0) __builtin_trap();
    std::string written = platform::WriteRegText(first.tree);
    platform::RegParseResult second = platform::ParseRegText(written);
    if (second.badLines != 0 || !(second.tree == first.tree)) __builtin_trap();
    if (platform::WriteRegText(second.tree) != written) __builtin_trap();
    return 0;
}
