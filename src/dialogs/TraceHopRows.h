#pragma once
// The hop list's rows without Qt: the engine's rows (TraceEngine.h) as the
// colour list draws them, each row computed on demand. The provider column
// comes from the location lookup (a country code, " - " and the provider,
// with the country's flag); a loop row says "Loop with" over five columns in
// red; the target's row is darkened by a tenth of black.
#include <functional>
#include <vector>

#include "dialogs/TraceEngine.h"
#include "model/ModelServices.h"
#include "ui/list/ColorListData.h"

class CTraceHopRows : public CColorListDataMembers {
public:
    static constexpr ColorRef kLoopColor = 0x0000FF;  // red
    static constexpr int kLoopSpan = 5;

    // The provider range of an address (host order), asked for when unknown;
    // false while unknown.
    using LocationLookup = std::function<bool(uint32_t ipHostOrder, core::IPSpaceRange& range)>;

    // Without locations the provider column stays empty.
    explicit CTraceHopRows(LocationLookup locations = {});

    // The eight columns with their titles, alignments and widths.
    struct ColumnSpec {
        const char* title;
        int format;
        int width;
    };
    static const ColumnSpec kColumns[trace::kColumns];
    // A column's title in the current language.
    static std::string ColumnTitle(int column);

    // Replaces the rows; the view redraws them.
    void SetRows(std::vector<TraceRow> rows);
    // Null outside the list.
    const TraceRow* RowAt(int item) const;

    std::string GetItemText(int item, int cell) const override;
    uint8_t GetCellSpan(int item, int cell) const override;
    ColorRef GetCellTextColor(int item, int cell) const override;
    void GetCellImage(int item, int cell, int index, CellImage& image) const override;
    ColorRef GetItemBkColor(int item, ColorRef defaultColor) const override;
    uint8_t GetItemIntensity(int item) const override;

private:
    const TraceRow* RowOfCell(int item, int cell, int column) const;

    LocationLookup locations_;
    std::vector<TraceRow> rows_;
    std::vector<std::string> flags_;  // country code per row; empty for none
};
