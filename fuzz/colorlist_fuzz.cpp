// The colour list's handling of outside input: a server name split by its
// colour runs, cell indexes and spans of any size, and the stored column
// layout values, which users may edit by hand.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ui/list/ColorListData.h"
#include "ui/list/ColumnLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // First byte: number of runs; then 4 bytes a run (length, colour), then the text.
    if (size > 0) {
        const size_t count = std::min<size_t>(data[0], (size - 1) / 4);
        ColorRuns runs;
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* p = data + 1 + i * 4;
            runs.push_back({p[0], uint32_t(p[1]) | uint32_t(p[2]) << 8 | uint32_t(p[3] & 0x1) << 24});
        }
        const std::string_view text = input.substr(1 + count * 4);
        int end = 0;
        for (const auto& piece : colorlist::SplitColoredText(text, runs, 0, 0xFF, 0xFFFFFF)) {
            if (piece.start < end || piece.end <= piece.start || size_t(piece.end) > text.size()) abort();
            end = piece.end;
        }

        CColorListDataMembers list;
        list.InsertColumn(0, "A");
        list.InsertColumn(1, "B");
        list.SetItemLines(1 + data[0] % 3, 16);
        list.InsertItem(0, text);
        const int cell = int(size) * (data[0] % 2 ? 1 : -1);
        list.SetCellSpan(0, cell, data[0]);
        list.SetCellColorRuns(0, cell, runs);
        list.SetItemText(0, cell, text);
        if (list.GetItem(0)->cells.size() > 6 || list.GetItem(0)->texts.size() > 6) abort();
        (void)list.GetCellContentWidth(0, cell, [](const std::string& t) { return int(t.size()); });
    }

    (void)ParseColumnsValue(input);
    if (const auto keys = ParseColumnSortValue(input); keys && keys->size() > 2) abort();
    return 0;
}
