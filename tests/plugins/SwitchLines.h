#pragma once
// Expected message lines ("send <id> <message> <wParam> <lParam>", the form
// both the fake window system and the fake messenger print), built in parts.
#include <initializer_list>
#include <string>
#include <vector>

namespace pluginstest {

using Lines = std::vector<std::string>;

inline Lines Repeat(const std::string& line, int count) { return Lines(size_t(count), line); }

inline Lines Join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Trillian's way online: the commands 5501 to 5520 sent to window.
inline Lines TwentyCommands(int window) {
    Lines lines;
    for (int command = 5501; command <= 5520; ++command)
        lines.push_back("send " + std::to_string(window) + " 273 " + std::to_string(command) + " 0");
    return lines;
}

}  // namespace pluginstest
