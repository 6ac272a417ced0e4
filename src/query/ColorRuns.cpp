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

void PlacedColorBuffer::AddFillers(size_t at) {
    for (size_t filler = last_ + 255; filler < at; filler += 255) Push({filler, kColorRunFiller.color});
}

void PlacedColorBuffer::Spill(PlacedColor placed) {
    if (spill_.empty()) {
        spill_.assign(local_.placed, local_.placed + kLocal);
        count_ = kLocal + 1;
    }
    spill_.push_back(placed);
}

namespace {

// Room for n entries: on the stack for the usual few.
class PlacedScratch {
public:
    explicit PlacedScratch(size_t n) {
        if (n > std::size(onStack_)) {
            onHeap_.resize(n);
            data_ = onHeap_.data();
        }
    }
    PlacedColor* Data() { return data_; }

private:
    PlacedColor onStack_[32];
    std::vector<PlacedColor> onHeap_;
    PlacedColor* data_ = onStack_;
};

}  // namespace

void NormalizeColorRuns(ColorRuns& runs, size_t textLength) {
    PlacedScratch scratch(runs.size());
    PlacedColor* placed = scratch.Data();
    size_t at = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        at += runs[i].length;
        placed[i] = {at, runs[i].color};
    }
    NormalizeColorRuns(std::span<const PlacedColor>(placed, runs.size()), textLength, runs);
}

void NormalizeColorRuns(std::span<const PlacedColor> placed, size_t textLength, ColorRuns& out) {
    // Lengths merged together can exceed a byte; fillers are made again on
    // the way out. Each code keeps at most one place.
    PlacedScratch scratch(placed.size());
    PlacedColor* kept = scratch.Data();
    size_t count = 0;
    uint32_t inEffect = ColorRun::kDefaultColor;
    size_t at = 0;
    size_t lastKept = SIZE_MAX;
    for (const PlacedColor& code : placed) {
        if (at >= textLength) {
            // Past the end of the text only the list's last run stays, its
            // length counted from the run before it.
            const size_t n = placed.size();
            const size_t lastLength = placed[n - 1].at - (n >= 2 ? placed[n - 2].at : 0);
            kept[count++] = {at + lastLength, placed[n - 1].color};
            break;
        }
        at = code.at;
        if (code.color > ColorRun::kDefaultColor) {
            kept[count++] = code;
        } else if (code.color == inEffect) {
            // Changes nothing; the next run still takes effect where it did.
        } else if (lastKept != SIZE_MAX && kept[lastKept].at == at) {
            kept[lastKept].color = inEffect = code.color;
        } else {
            lastKept = count;
            kept[count++] = code;
            inEffect = code.color;
        }
    }
    size_t total = 0;
    size_t previous = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t gap = kept[i].at - previous;
        total += gap == 0 ? 1 : 1 + (gap - 1) / 255;
        previous = kept[i].at;
    }
    out.clear();
    out.reserve(total);
    previous = 0;
    for (size_t i = 0; i < count; ++i) {
        SplitColorGap(kept[i].at - previous, kept[i].color, [&out](ColorRun run) { out.push_back(run); });
        previous = kept[i].at;
    }
}

void ParseHashColors(std::string& text, ColorRuns* runs) {
    PlacedColorBuffer placed;
    for (size_t i = 0; i + 1 < text.size();) {
        const int code = text[i] == '#' ? HashCode(text[i + 1]) : -1;
        if (code < 0) {
            ++i;
            continue;
        }
        text.erase(i, 2);
        if (runs) placed.Add(i, kHashColors[code]);
    }
    if (runs) NormalizeColorRuns(placed.Placed(), text.size(), *runs);
}
