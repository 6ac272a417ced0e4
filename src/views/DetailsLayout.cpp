/*
 * Stacks the lines of the details view from top to bottom and gives captions, values and pictures
 * their rectangles. Both public passes go through Run, so they agree on line positions. Measure
 * starts from a minimal width that the lines widen, and Place repeats the walk at the final width,
 * shifted by the scroll position.
 */
#include "views/DetailsLayout.h"

#include <algorithm>

DetailsPlacement DetailsLayout::Measure(int captionWidth, bool hidePingGraph) {
    return Run(true, 2 * kMargin, 0, captionWidth, hidePingGraph);
}

DetailsPlacement DetailsLayout::Place(int clientWidth, int scrollY, int captionWidth, bool hidePingGraph) {
    const DetailsPlacement measured = Measure(captionWidth, hidePingGraph);
    DetailsPlacement placed = Run(false, std::max(clientWidth, measured.width), scrollY, captionWidth, hidePingGraph);
    // Run derived these from the widened client and the scrolled origin; without the measured size
    // the content height would shrink as the view scrolls.
    placed.width = measured.width;
    placed.height = measured.height;
    return placed;
}

DetailsPlacement DetailsLayout::Run(bool measure, int outerWidth, int scrollY, int captionWidth,
                                    bool hidePingGraph) {
    DetailsPlacement p;
    const int L = captionWidth;
    int w = outerWidth - kMargin;
    int y = kMargin - scrollY;
    int end = y;
    for (int i = 0; i < kDetailsLineCount; ++i) {
        const DetailsSection& section = kDetailsSections[size_t(i)];
        if (section.captionId == kDetailsHeading) {
            p.values[size_t(i)] = {kMargin, y, w - kMargin, kHeadingHeight};
            end = y + kHeadingHeight;
        } else {
            if (i == kLinePing && !hidePingGraph) {
                p.graphShown = true;
                p.graph = {kMargin, y, w - kMargin, kGraphHeight};
                y += kGraphHeight + kGap;
            }
            if (i == kLinePlayers) p.key = {L + kMargin + kCaptionSpace, y, 16, 16};
            if (i == kLineLocation) p.flag = {L + kMargin + kCaptionSpace, y, 21, 14};
            // With a caption width of 100 and the indent 24, w grows to 158; that value starts at
            // 138 and keeps 20 pixels.
            if (measure) w = std::max(w, L + 34 + section.extraIndent);
            p.captions[size_t(i)] = {kMargin, y, L, kLineHeight};
            const int x = L + kMargin + kCaptionSpace + section.extraIndent;
            p.values[size_t(i)] = {x, y, w - x, kLineHeight};
            end = y + kLineHeight;
        }
        y = end + (section.gapAfter ? kGap : 0);
    }
    p.width = w + kMargin;
    p.height = end + kMargin;
    return p;
}
