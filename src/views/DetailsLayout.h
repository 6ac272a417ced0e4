#pragma once
// Where the details view puts its captions, values, ping graph and pictures:
// the measuring and the real pass as arithmetic over the caption width, the
// client width and the scroll position (logical pixels).
#include <array>

#include "views/DetailsText.h"

struct DetailsRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const DetailsRect&) const = default;
};

struct DetailsPlacement {
    std::array<DetailsRect, kDetailsLineCount> captions;  // the heading's stays empty (hidden)
    std::array<DetailsRect, kDetailsLineCount> values;
    DetailsRect graph;
    bool graphShown = false;
    DetailsRect key;
    DetailsRect flag;
    // The size the content needs (the measuring pass's result).
    int width = 0;
    int height = 0;
};

class DetailsLayout {
public:
    static constexpr int kMargin = 4;
    static constexpr int kHeadingHeight = 24;
    static constexpr int kLineHeight = 18;
    static constexpr int kGap = 4;
    static constexpr int kGraphHeight = 36;
    static constexpr int kCaptionSpace = 10;  // between caption and value

    // The measuring pass: the size the content needs.
    static DetailsPlacement Measure(int captionWidth, bool hidePingGraph);
    // The real pass: the content as wide as the larger of the client width
    // and the measured width, moved up by the scroll position.
    static DetailsPlacement Place(int clientWidth, int scrollY, int captionWidth, bool hidePingGraph);

private:
    static DetailsPlacement Run(bool measure, int width, int scrollY, int captionWidth, bool hidePingGraph);
};
