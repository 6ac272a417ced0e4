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
    for (; gap > 255; gap -= 255) runs.push_back(kColorRunFiller);
    runs.push_back({static_cast<uint8_t>(gap), color});
}

void NormalizeColorRuns(ColorRuns& runs, size_t textLength) {
    // Work on the positions where runs take effect, so that lengths merged
    // together can exceed a byte; fillers are made again on the way out.
    struct Placed {
        size_t at;
        uint32_t color;
    };
    std::vector<Placed> kept;
    uint32_t inEffect = ColorRun::kDefaultColor;
    size_t at = 0;
    size_t lastKept = SIZE_MAX;
    for (size_t i = 0; i < runs.size(); ++i) {
        if (at >= textLength) {
            // Past the end of the text only the list's last run stays.
            kept.push_back({at + runs.back().length, runs.back().color});
            break;
        }
        const ColorRun& run = runs[i];
        at += run.length;
        if (run.color > ColorRun::kDefaultColor) {
            kept.push_back({at, run.color});
        } else if (run.color == inEffect) {
            // Changes nothing; the next run still takes effect where it did.
        } else if (lastKept != SIZE_MAX && kept[lastKept].at == at) {
            kept[lastKept].color = inEffect = run.color;
        } else {
            kept.push_back({at, run.color});
            lastKept = kept.size() - 1;
            inEffect = run.color;
        }
    }
    runs.clear();
    size_t previous = 0;
    for (const Placed& p : kept) {
        AppendColorRun(runs, p.at - previous, p.color);
        previous = p.at;
    }
}

void ParseHashColors(std::string& text, ColorRuns* runs) {
    if (runs) runs->clear();
    size_t last = 0;
    for (size_t i = 0; i + 1 < text.size();) {
        const int code = text[i] == '#' ? HashCode(text[i + 1]) : -1;
        if (code < 0) {
            ++i;
            continue;
        }
        text.erase(i, 2);
        if (runs) AppendColorRun(*runs, i - last, kHashColors[code]);
        last = i;
    }
    if (runs) NormalizeColorRuns(*runs, text.size());
}
