/*
 * Decides which bars start a row, which are shown and whether the status bar stays, from sizes
 * alone. PlaceBars first asks Flow for the roomy layout, tries the shared one when the height is
 * short, then drops rows until the rest fits. Rows hold indexes into bars, and each row has at
 * least one, so front() is valid.
 */
#include "views/BarFlow.h"

#include <algorithm>
#include <cstddef>

namespace frame {

namespace {

using Rows = std::vector<std::vector<size_t>>;

// The wanted bars in rows, each as full as its width allows.
Rows Flow(const std::vector<BarShape>& bars, int width, bool ownRows) {
    Rows rows;
    int used = 0;
    bool afterOwn = false;
    for (size_t i = 0; i < bars.size(); ++i) {
        const BarShape& bar = bars[i];
        if (!bar.wanted) continue;
        // afterOwn keeps the bar that follows an own-row bar from joining its row. A bar wider
        // than width still gets a row, as the first in it.
        const bool alone = ownRows && (bar.ownRow || afterOwn);
        if (rows.empty() || alone || used + bar.width > width) {
            rows.push_back({i});
            used = bar.width;
        } else {
            rows.back().push_back(i);
            used += bar.width;
        }
        afterOwn = bar.ownRow;
    }
    return rows;
}

int RowHeight(const std::vector<BarShape>& bars, const std::vector<size_t>& row) {
    int height = 0;
    for (const size_t i : row) height = std::max(height, bars[i].height);
    return height;
}

int Height(const std::vector<BarShape>& bars, const Rows& rows) {
    int height = 0;
    for (const auto& row : rows) height += RowHeight(bars, row);
    return height;
}

}  // namespace

BarRows PlaceBars(const std::vector<BarShape>& bars, int width, int room, int status) {
    Rows rows = Flow(bars, width, true);
    if (Height(bars, rows) + status > room) {
        Rows shared = Flow(bars, width, false);
        if (Height(bars, shared) < Height(bars, rows)) rows = std::move(shared);
    }
    int need = Height(bars, rows) + status;
    const auto dropRows = [&](size_t keep) {
        while (need > room && rows.size() > keep) {
            need -= RowHeight(bars, rows.back());
            rows.pop_back();
        }
    };
    // The first row outlives the status bar. With room 50, status 20 and two rows of 30, need goes
    // from 80 to 50 and the status bar stays.
    dropRows(1);
    BarRows placed;
    placed.statusShown = status > 0;
    if (need > room && placed.statusShown) {
        placed.statusShown = false;
        need -= status;
    }
    dropRows(0);
    placed.breakBefore.assign(bars.size(), false);
    placed.shown.assign(bars.size(), false);
    for (const auto& row : rows) {
        placed.breakBefore[row.front()] = true;
        for (const size_t i : row) placed.shown[i] = true;
    }
    return placed;
}

}  // namespace frame
