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

void ColorRunBuffer::Spill(ColorRun run) {
    if (spill_.empty()) {
        spill_.assign(local_.runs, local_.runs + kLocal);
        count_ = kLocal + 1;
    }
    spill_.push_back(run);
}

void NormalizeColorRuns(ColorRuns& runs, size_t textLength) {
    const ColorRuns raw = std::move(runs);
    runs.clear();
    NormalizeColorRuns(raw, textLength, runs);
}

void NormalizeColorRuns(std::span<const ColorRun> runs, size_t textLength, ColorRuns& out) {
    // Work on the positions where runs take effect, so that lengths merged
    // together can exceed a byte; fillers are made again on the way out.
    // Each run places at most one position.
    struct Placed {
        size_t at;
        uint32_t color;
    };
    Placed onStack[32];
    std::vector<Placed> onHeap;
    Placed* kept = onStack;
    if (runs.size() > std::size(onStack)) {
        onHeap.resize(runs.size());
        kept = onHeap.data();
    }
    size_t count = 0;
    uint32_t inEffect = ColorRun::kDefaultColor;
    size_t at = 0;
    size_t lastKept = SIZE_MAX;
    for (size_t i = 0; i < runs.size(); ++i) {
        if (at >= textLength) {
            // Past the end of the text only the list's last run stays.
            kept[count++] = {at + runs.back().length, runs.back().color};
            break;
        }
        const ColorRun& run = runs[i];
        at += run.length;
        if (run.color > ColorRun::kDefaultColor) {
            kept[count++] = {at, run.color};
        } else if (run.color == inEffect) {
            // Changes nothing; the next run still takes effect where it did.
        } else if (lastKept != SIZE_MAX && kept[lastKept].at == at) {
            kept[lastKept].color = inEffect = run.color;
        } else {
            lastKept = count;
            kept[count++] = {at, run.color};
            inEffect = run.color;
        }
    }
    out.clear();
    size_t total = 0;
    size_t previous = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t gap = kept[i].at - previous;
        total += gap == 0 ? 1 : 1 + (gap - 1) / 255;
        previous = kept[i].at;
    }
    out.resize(total);
    ColorRun* next = out.data();
    previous = 0;
    for (size_t i = 0; i < count; ++i) {
        SplitColorGap(kept[i].at - previous, kept[i].color, [&next](ColorRun run) { *next++ = run; });
        previous = kept[i].at;
    }
}

void ParseHashColors(std::string& text, ColorRuns* runs) {
    ColorRunBuffer raw;
    size_t last = 0;
    for (size_t i = 0; i + 1 < text.size();) {
        const int code = text[i] == '#' ? HashCode(text[i + 1]) : -1;
        if (code < 0) {
            ++i;
            continue;
        }
        text.erase(i, 2);
        if (runs) raw.Append(i - last, kHashColors[code]);
        last = i;
    }
    if (runs) NormalizeColorRuns(raw.Runs(), text.size(), *runs);
}
