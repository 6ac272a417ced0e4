// INI key files over arbitrary bytes (the first byte picks the reader's
// flags): loading never fails for want of anything but memory, and every
// name and value found keeps the shape the reader promises.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/lang/IniReader.h"

namespace {
bool EndsInSpace(std::string_view s) { return !s.empty() && CIniReader::IsSpace(s.back()); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    CIniReader ini((data[0] & 1) != 0, (data[0] & 2) != 0);
    if (ini.LoadData(text) != 0) __builtin_trap();
    // A second load copies its texts; its source goes away right after.
    {
        std::string half(text.substr(text.size() / 2));
        if (ini.LoadData(half) != 0) __builtin_trap();
        half.assign(half.size(), '=');
    }
    for (const auto& [name, entries] : ini.Sections()) {
        if (name.find_first_of("]\n") != std::string_view::npos || EndsInSpace(name)) __builtin_trap();
        if (ini.GetSection(name) != &entries) __builtin_trap();
        for (const auto& [key, value] : entries) {
            if (key.empty() || key.find_first_of("=\n") != std::string_view::npos || EndsInSpace(key)) __builtin_trap();
            if (CIniReader::IsSpace(key.front()) || CIniReader::IsComment(key.front()) || key.front() == '[') {
                __builtin_trap();
            }
            if (value.find('\n') != std::string_view::npos || EndsInSpace(value)) __builtin_trap();
            if (!value.empty() && (value.front() == ' ' || value.front() == '\t')) __builtin_trap();
        }
    }
    return 0;
}
