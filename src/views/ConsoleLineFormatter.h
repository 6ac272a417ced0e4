#pragma once
// How the RCON console shows one line of a server's line cache: which lines
// the six display options hide, the text (time prefix, log prefix, the
// password-free form of RCON log lines, continuation lines, control bytes
// spelled out) and its colours with the change points of its colour runs,
// ready for CLogCtrl::AppendText.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text/Helpers.h"
#include "ui/text/TextBuffer.h"

class CServerLogLine;

// The console's display options, DWORD values of "Settings".
struct ConsoleOptions {
    bool showDateTime = true;       // "D" RconShowDateTime
    bool showEmptyLines = false;    // "E" RconShowEmptyLines
    bool translateLog = false;      // "C" RconTranslateLog
    bool hideFeedback = false;      // "F" RconHideFeedback
    bool hideAutomatic = false;     // "A" RconHideAutomaticMessages
    bool hideRconPassword = true;   // "*" RconHideRconPassword

    // The values as stored now.
    static ConsoleOptions Read();
};

struct ConsoleLine {
    std::string text;  // ends with "\r\n"
    ColorRef textColor = kDefaultColor;
    ColorRef bkColor = kDefaultColor;
    uint32_t lineData = 0;
    std::vector<TextColorRange> ranges;
    // Bytes of the line's text past the bounds below, not shown.
    size_t cutBytes = 0;
};

// Blanks that line continuation lines up under the text when the time
// prefix ("HH:MM:SS ") is shown.
inline constexpr size_t kConsoleTimeWidth = 9;

// What one line of the cache may become in the console: a server's reply
// holds a few hundred lines at most, so a peer's flood costs the view no
// more than this per line of the cache.
inline constexpr size_t kConsoleMaxLines = 1000;
inline constexpr size_t kConsoleMaxBytes = 64 * 1024;

// The line as the console shows it; none when the options hide it. The
// time is the line's time in local time. A run of line breaks shows as one
// empty line at most, and none after the text; the text stops at
// kConsoleMaxLines lines or once it reaches kConsoleMaxBytes.
std::optional<ConsoleLine> FormatConsoleLine(const CServerLogLine& line, const ConsoleOptions& options);
