// Quake colour codes out of a name, in place and while copying, then the
// normalisation of the runs; the runs must never reach past the text they
// colour.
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
    return 0;
}
