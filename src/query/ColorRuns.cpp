/*
 * Turns colour codes and raw run lists into normalised colour runs. Both the '#' parser and the
 * normalisation feed a ColorRunBuilder, which writes straight into the caller's list and sets its
 * count last.
 */
#include "query/ColorRuns.h"

#include <vector>

namespace {

constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

// The colours of '#0' to '#9' and '#a' to '#f'.
constexpr uint32_t kHashColors[16] = {
    Rgb(0, 0, 0),       Rgb(0, 0, 128),     Rgb(0, 128, 0),   Rgb(0, 128, 128),
    Rgb(128, 0, 0),     Rgb(128, 0, 128),   Rgb(128, 128, 0), Rgb(128, 128, 128),
    Rgb(192, 192, 192), Rgb(0, 0, 255),     Rgb(0, 255, 0),   Rgb(0, 255, 255),
    Rgb(255, 0, 0),     Rgb(255, 0, 255),   Rgb(255, 255, 0), Rgb(255, 255, 255),
};

int HashCode(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

void AppendColorRun(ColorRuns& runs, size_t gap, uint32_t color) {
    SplitColorGap(gap, color, [&runs](ColorRun run) { runs.push_back(run); });
}

void NormalizeColorRuns(ColorRuns& runs, size_t textLength) {
    // The move must come before the builder, which copies the list's pointer and room when it is
    // made.
    const ColorRuns raw = std::move(runs);
    ColorRunBuilder builder(runs);
    size_t at = 0;
    for (const ColorRun& run : raw) {
        // Run lengths are gaps, so at is the sum so far. Once it reaches the end of the text, the
        // remaining runs shrink to the list's last one.
        if (at >= textLength) {
            builder.Push(at + raw.back().length, raw.back().color);
            break;
        }
        at += run.length;
        builder.Place<false>(at, run.color);
    }
    builder.Store();
}

void ParseHashColors(std::string& text, ColorRuns* runs) {
    ColorRuns unused;
    ColorRunBuilder builder(runs ? *runs : unused);
    for (size_t i = 0; i + 1 < text.size();) {
        const int code = text[i] == '#' ? HashCode(text[i + 1]) : -1;
        if (code < 0) {
            ++i;
            continue;
        }
        // The index stays put after an erase, so it is already the position in the text without
        // codes, and "#1#2x" puts both codes at 0. Characters already passed are not looked at
        // again: "##11" leaves "#1".
        text.erase(i, 2);
        if (runs) builder.Add(i, kHashColors[code]);
    }
    if (runs) builder.Finish(text.size());
}
