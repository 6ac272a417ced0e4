// Player references and the chat form of log lines over arbitrary text. The
// input is split at NUL bytes into the parts of an event: a reference that
// parses keeps its groups inside the text, and Format never fails whatever
// the names, teams, arguments and widths.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/model/LogLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const std::string_view all(reinterpret_cast<const char*>(data + 3), size - 3);
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        size_t end = all.find('\0', start);
        parts.push_back(all.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    auto part = [&](size_t i) { return i < parts.size() ? std::string(parts[i]) : std::string(); };

    CLogPlayer player;
    if (player.Parse(parts[0])) {
        if (player.name.size() + player.team.size() > parts[0].size()) __builtin_trap();
    } else if (player.name != parts[0] || !player.team.empty() || player.uid != 0) {
        __builtin_trap();
    }

    CServerLogLine line(0, RLK_LOG, part(0), kStateNone, 0);
    line.event = std::make_unique<CLogEvent>();
    CLogEvent& e = *line.event;
    e.kind = data[0] % 60;
    e.flags = kEventFromLogStream;
    e.prefixLength = data[1];
    e.player1.Parse(part(1));
    e.player2.name = part(2);
    for (int i = 0; i < 3; ++i) e.args[i] = part(3 + size_t(i));
    e.properties.Add("text", part(6));
    int mark = 0;
    const int width = int8_t(data[2]);
    line.Format(width, width / 2, &mark);
    line.GetText();
    e.GetRestartRoundSeconds();
    CServerLogLine copy = line;
    if (copy.Format(width, -width, nullptr) != line.Format(width, -width, nullptr)) __builtin_trap();
    return 0;
}
