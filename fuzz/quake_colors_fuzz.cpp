// Quake colour codes out of a name, in place and while copying, then the
// normalisation of the runs; the runs must never reach past the text they
// colour. The input read as codes (a gap and a colour each) must give the
// same runs built while the codes come as normalised from a list of them.
#include <cstdlib>
#include <string>

#include "query/ColorRuns.h"
#include "query/QuakeColors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    ColorRuns runs;
    ParseQuakeColors(text, &runs);
    if (text.size() > size) std::abort();
    // Reading the codes out while copying gives the same.
    std::string copied = "stale";
    ColorRuns copiedRuns{{1, 2}};
    ParseQuakeColors(std::string_view(reinterpret_cast<const char*>(data), size), copied, &copiedRuns);
    if (copied != text || copiedRuns != runs) std::abort();
    NormalizeColorRuns(runs, text.size());
    // Every run but the list's last takes effect within the text.
    size_t at = 0;
    for (size_t i = 0; i + 1 < runs.size(); ++i) {
        at += runs[i].length;
        if (at > text.size()) std::abort();
    }

    // Two bytes a code: the gap since the previous code (a high bit adds
    // 255 more, for the fillers), and a colour of a small set, so that
    // repeats and the unchanged colour occur.
    static constexpr uint32_t kColors[] = {0x0000FF, 0x00FF00, ColorRun::kDefaultColor, ColorRun::kDefaultColor + 1};
    ColorRuns listed;
    ColorRuns built;
    ColorRunBuilder builder(built);
    size_t place = 0;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const size_t gap = (data[i] & 0x7F) % 8 + (data[i] & 0x80 ? 255 : 0);
        const uint32_t color = kColors[data[i + 1] % std::size(kColors)];
        place += gap;
        AppendColorRun(listed, gap, color);
        builder.Add(place, color);
    }
    // The text ends at the last code or a little after it.
    const size_t length = place + (size % 2 ? data[size - 1] % 3 : 0);
    builder.Finish(length);
    NormalizeColorRuns(listed, length);
    if (built != listed) std::abort();
    return 0;
}
