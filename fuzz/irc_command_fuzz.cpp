// Commands of the IRC command interface with arbitrary text: whatever the
// command, no line it becomes holds a CR, LF or NUL or passes the line limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "launch/MIRCWindow.h"
#include "launch/irc/IrcLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    static const std::vector<std::string> joined = {"#a", "#b"};
    std::vector<std::string> lines;
    MapIrcCommand(IrcWireText(bytes), joined, lines);
    for (const std::string& line : lines)
        if (line.size() > kIrcMaxLine - 2 || line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
            abort();
    return 0;
}
