// The printf check that guards translated string tables: whatever text it
// accepts is formatted with the arguments it names (up to two), so a
// conversion whose argument glibc reads differently shows up as a bad read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <string_view>

#include "foundation/text/Str.h"

namespace {

const std::string kNarrow = "n";  // read as wchar_t*, it would run off its buffer
const std::wstring kWide = L"w";
int g_pointee;

template <typename... Args>
void Format(const std::string& format, std::string_view signature, Args... args) {
    if (signature.empty()) {
        char out[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
        std::snprintf(out, sizeof out, format.c_str(), args...);
#pragma GCC diagnostic pop
        return;
    }
    if constexpr (sizeof...(Args) < 2) {
        const std::string_view rest = signature.substr(1);
        switch (signature[0]) {
            case 'i': Format(format, rest, args..., 42); break;
            case 'l': Format(format, rest, args..., 42L); break;
            case 'f': Format(format, rest, args..., 1.5); break;
            case 'F': Format(format, rest, args..., 1.5L); break;
            case 's': Format(format, rest, args..., kNarrow.c_str()); break;
            case 'S': Format(format, rest, args..., kWide.c_str()); break;
            case 'C': Format(format, rest, args..., wint_t(L'w')); break;
            case 'p': Format(format, rest, args..., static_cast<void*>(&g_pointee)); break;
            default: __builtin_trap();  // a letter the check does not document
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string format(reinterpret_cast<const char*>(data), size);
    std::string signature;
    if (!PrintfSignature(format, &signature)) return 0;
    // Formatting needs a NUL-free text, at most two arguments and no huge
    // widths (glibc allocates for those).
    if (format.find('\0') != std::string::npos || signature.size() > 2) return 0;
    size_t digits = 0;
    for (char c : format) {
        digits = c >= '0' && c <= '9' ? digits + 1 : 0;
        if (digits > 3) return 0;
    }
    Format(format, signature);
    return 0;
}
