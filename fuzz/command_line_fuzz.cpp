// Command-line list parser over arbitrary text; joining what it gives and
// parsing that again must give the same list.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/text/StringEx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool escapes = data[0] & 1;
    const int maxItems = (data[0] >> 1) & 7;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    StringList list;
    CStringArrayEx::ParseCommandLine(list, text, escapes, maxItems);
    if (escapes) {
        StringList again;
        CStringArrayEx::ParseCommandLine(again, CStringArrayEx::JoinCommandLine(list, true), true, 0);
        if (again != list) __builtin_trap();
    }
    StringList comma;
    CStringArrayEx::ParseCommaList(comma, text);
    return 0;
}
