/*
 * Answers a list view's per-cell questions from a stored vector of trace rows. SetRows takes over
 * a new vector, fills in the provider text and country code through the location lookup, and then
 * announces the new count and the change; the getters afterwards only read that state. flags_ runs
 * parallel to rows_, so the two must be replaced together. The getters find their row through
 * RowAt or RowOfCell, so an item outside the list yields a neutral default.
 */
#include "dialogs/TraceHopRows.h"

#include <arpa/inet.h>

#include "foundation/text/Country.h"
#include "foundation/text/Helpers.h"
#include "foundation/text/StringEx.h"

const CTraceHopRows::ColumnSpec CTraceHopRows::kColumns[trace::kColumns] = {
    {"#", kFormatRight, 25},           {"Ping", kFormatRight, 50},        {"\xC3\x98 Ping", kFormatRight, 50},
    {"Diff", kFormatRight, 50},        {"IP", kFormatRight, 100},         {"Reverse DNS", kFormatLeft, 150},
    {"Provider", kFormatLeft, 150},    {"Ping Graph", kFormatLeft, 250},
};

std::string CTraceHopRows::ColumnTitle(int column) {
    // "#", "Ping" and "IP" read the same in every language.
    constexpr unsigned kStrings[trace::kColumns] = {0, 0, 0, 64333, 0, 64334, 61257, 32896};
    if (column < 0 || column >= trace::kColumns) return std::string();
    // A string id of 0 or an empty translation falls back to the title in kColumns. Text from the
    // first tab on is cut off; without a tab, find returns npos and substr keeps it all.
    const std::string text = kStrings[column] ? CStringEx::LoadTranslated(kStrings[column]) : std::string();
    return text.empty() ? kColumns[column].title : text.substr(0, text.find('\t'));
}

CTraceHopRows::CTraceHopRows(LocationLookup locations) : locations_(std::move(locations)) {
    for (int column = 0; column < trace::kColumns; ++column)
        InsertColumn(column, ColumnTitle(column), kColumns[column].format);
    SetOwnerDataCount(0);
}

void CTraceHopRows::SetRows(std::vector<TraceRow> rows) {
    rows_ = std::move(rows);
    // One empty code per row, so that rows skipped in the loop still have an entry and later
    // indexing by item stays in range.
    flags_.assign(rows_.size(), std::string());
    for (size_t i = 0; i < rows_.size(); ++i) {
        TraceRow& row = rows_[i];
        core::IPSpaceRange range;
        // Loop rows, rows without history and addresses of unknown range keep the texts they came
        // with. The hop stores its address in network order, the lookup wants host order.
        if (!locations_ || row.hop.loop || !row.hop.history ||
            !locations_(ntohl(row.hop.ip), range))
            continue;
        // Short name "DE" with long name "Some Net" gives "DE - Some Net"; an empty long name
        // leaves just "DE".
        std::string text = range.shortName;
        if (!range.longName.empty()) text += " - " + range.longName;
        row.texts[trace::kColProvider] = text;
        flags_[i] = range.shortName;
    }
    SetOwnerDataCount(int(rows_.size()));
    RowsChanged(0, -1);
}

const TraceRow* CTraceHopRows::RowAt(int item) const {
    return item >= 0 && size_t(item) < rows_.size() ? &rows_[size_t(item)] : nullptr;
}

const TraceRow* CTraceHopRows::RowOfCell(int item, int cell, int column) const {
    // Checks row and column in one step: the result is null unless cell is the one column the
    // caller handles.
    return cell == column ? RowAt(item) : nullptr;
}

std::string CTraceHopRows::GetItemText(int item, int cell) const {
    const TraceRow* row = RowAt(item);
    return row && cell >= 0 && cell < trace::kColumns ? row->texts[cell] : std::string();
}

uint8_t CTraceHopRows::GetCellSpan(int item, int cell) const {
    const TraceRow* row = RowOfCell(item, cell, trace::kColPing);
    return row && row->hop.loop ? kLoopSpan : 1;
}

ColorRef CTraceHopRows::GetCellTextColor(int item, int cell) const {
    const TraceRow* row = RowOfCell(item, cell, trace::kColPing);
    return row && row->hop.loop ? kLoopColor : kDefaultColor;
}

void CTraceHopRows::GetCellImage(int item, int cell, int index, CellImage& image) const {
    const TraceRow* row = RowOfCell(item, cell, trace::kColProvider);
    // Here image stays as the caller passed it.
    if (!row || row->texts[trace::kColProvider].empty()) return;
    if (index > 0) {
        image = CellImage{};
        return;
    }
    // A non-null row proves that item is within rows_, and flags_ has the same length.
    const std::string& code = flags_[size_t(item)];
    const int country = CCountryTable::CodeToIndex(code);
    // An unknown country or a missing flag file gives a blank of the flag's size, so the provider
    // texts still start at the same place.
    image = country >= 0 && !g_CountryTable.GetFlagFile(code).empty()
                ? CellImage{kCellImageBitmapId, uintptr_t(country), kFlagWidth, kFlagHeight, 0}
                : CellImage{kCellImageSpace, 0, kFlagWidth, kFlagHeight, 0};
}

ColorRef CTraceHopRows::GetItemBkColor(int item, ColorRef defaultColor) const {
    const TraceRow* row = RowAt(item);
    return row && row->target ? BlendColor(defaultColor, 0x000000, 90, 10) : defaultColor;
}

uint8_t CTraceHopRows::GetItemIntensity(int item) const {
    const TraceRow* row = RowAt(item);
    return row ? row->intensity : kFullIntensity;
}
