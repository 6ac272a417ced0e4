// Text that other processes and the file system control: /proc/<pid>/stat
// lines, Wine command lines, and file names against search patterns.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/files/Files.h"
#include "foundation/files/Processes.h"
#include "platform/Process.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::ParseStatStartTime(text);
    WineProgramPath("/usr/lib/wine/wine64-preloader", text);
    // First line: the pattern; the rest: the name.
    size_t split = text.find('\n');
    if (split != std::string_view::npos) {
        std::string_view pattern = text.substr(0, split), name = text.substr(split + 1);
        bool match = MatchFilePattern(name, pattern);
        // "*" + pattern matches whatever pattern matches.
        if (match && !MatchFilePattern(name, std::string("*") + std::string(pattern))) __builtin_trap();
    }
    return 0;
}
