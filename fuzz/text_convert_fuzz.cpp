// The text conversions over arbitrary bytes, as servers send them: what they
// give back must be well-formed and no longer than the rules allow.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/text/TextConvert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::string display = DisplayTextToUtf8(bytes);
    if (!IsValidUtf8(display)) __builtin_trap();
    if (IsValidUtf8(bytes) && display != bytes) __builtin_trap();

    if (Utf8ToLatin1(bytes, '?').size() > size) __builtin_trap();
    const CStr utf8 = Latin1ToUtf8(bytes);
    if (!IsValidUtf8(utf8) || Utf8ToLatin1(utf8, '?') != bytes) __builtin_trap();

    if (Utf8ToUtf16(bytes).size() > size) __builtin_trap();

    const CStr dump = HexDump(bytes);
    if (static_cast<size_t>(std::count(dump.begin(), dump.end(), '\n')) != (size + 15) / 16) __builtin_trap();
    return 0;
}
