#pragma once
// The lines of the server details view without widgets: for the controller's
// current server, each of the thirteen lines as segments (text, colour,
// link), the line's colour with fading for old data, the key picture and the
// flag's country code. Server texts stay segments of plain text: only the
// location and add-on addresses become links.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/Helpers.h"
#include "ui/text/LinkMarkup.h"

class CServerController;

// One line of the view: its caption, the space after it and the room kept
// in front of its value for a picture.
struct DetailsSection {
    unsigned captionId;  // kDetailsHeading: the heading, which has no caption
    bool gapAfter;
    int extraIndent;
};

inline constexpr unsigned kDetailsHeading = 1;
inline constexpr int kDetailsLineCount = 13;

enum DetailsLineIndex : int {
    kLineHeading = 0,
    kLinePing = 1,
    kLineLocation = 2,
    kLineGame = 3,
    kLinePlayers = 4,
    kLineMap = 5,
    kLineLimits = 6,
    kLineFriendlyFire = 7,
    kLineVersion = 8,
    kLineAddOns = 9,
    kLineAntiCheat = 10,
    kLineRanking = 11,
    kLineLastConnected = 12,
};

extern const std::array<DetailsSection, kDetailsLineCount> kDetailsSections;

struct DetailsLine {
    std::vector<linkmarkup::Segment> segments;
    // The colour of the text outside coloured segments; kDefaultColor: the
    // control's own.
    ColorRef color = kDefaultColor;
    bool faded = false;
};

struct DetailsContent {
    std::array<DetailsLine, kDetailsLineCount> lines;
    uintptr_t keyIcon = 0;  // an IconResource
    std::string flagCode;   // the country of the address range; empty: none
};

// The system colours fading mixes.
struct DetailsColors {
    ColorRef windowText = 0x000000;
    ColorRef buttonFace = 0xF0F0F0;
};

class DetailsText {
public:
    // Information and limits older than this fade their lines.
    static constexpr int64_t kOldMs = 10000;
    // The text format of "Last Connected" (three blanks before the hour).
    static constexpr const char* kLastConnectedFormat = "%d %b %y   %H:%M:%S";

    // Whether the plain text of a long add-on line fits its value control.
    using Fits = std::function<bool(int line, const std::string& plain)>;

    // fits null: the short add-on names always.
    static DetailsContent Build(CServerController& controller, const DetailsColors& colors, const Fits& fits = {});

    // The map line: the map in red when missing here (status 0), yellow when
    // only in the download cache (2), and the next map when there is one.
    static std::vector<linkmarkup::Segment> MapSegments(std::string_view map, std::string_view nextMap, int status);
};
