#pragma once
// The rows of a colour list and the rules it draws them by, without Qt: each
// row is a record with its texts, its owner's pointer, an intensity and a
// grid of cells (lines x columns), each with its own colours, intensity,
// picture, span and colour runs. Subclasses compute cell contents on the fly
// by overriding the getters; the view (ColorListView.h) only asks them.
//
// Colours are 0x00BBGGRR; kDefaultColor means the list's default. An
// intensity is a percentage of full colour, 255 also meaning full.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/ServerRecords.h"
#include "foundation/text/Helpers.h"

enum CellImageKind : int {
    kCellImageEnd = 0,        // ends the cell's pictures
    kCellImageSkip = 1,       // takes no space
    kCellImageSpace = 2,      // empty space of the given width
    kCellImageIconId = 3,     // icon by resource id
    kCellImageIcon = 4,       // icon by handle
    kCellImageBitmapId = 5,   // bitmap by resource id
    kCellImageBitmap = 6,     // bitmap by handle
};

// A picture in a cell. Width and height 0 together mean a square as high as
// the cell. With overlay set the picture does not move the text start.
struct CellImage {
    int kind = kCellImageEnd;
    uintptr_t id = 0;  // resource id, or the handle the picture provider knows
    int width = 0;
    int height = 0;
    uint8_t overlay = 0;
    bool operator==(const CellImage&) const = default;
};

inline constexpr uint8_t kFullIntensity = 255;

struct ColorListCell {
    ColorRef textColor = kDefaultColor;
    ColorRef bkColor = kDefaultColor;  // default: the row's background shows
    uint8_t intensity = kFullIntensity;
    CellImage image;
    uint8_t span = 1;  // header columns covered
    ColorRuns runs;    // empty: plain text
};

struct ColorListItem {
    void* data = nullptr;
    uint8_t intensity = kFullIntensity;
    std::vector<ColorListCell> cells;  // grows on demand; index line x columns + column
    std::vector<std::string> texts;    // by cell index, the same way
};

// What the widget side hears of changes to the rows and columns.
class IColorListObserver {
public:
    virtual ~IColorListObserver() = default;
    virtual void RowsAboutToBeInserted(int first, int last) = 0;
    virtual void RowsInserted() = 0;
    virtual void RowsAboutToBeRemoved(int first, int last) = 0;
    virtual void RowsRemoved() = 0;
    virtual void ColumnsAboutToBeInserted(int first, int last) = 0;
    virtual void ColumnsInserted() = 0;
    virtual void ColumnsAboutToBeRemoved(int first, int last) = 0;
    virtual void ColumnsRemoved() = 0;
    virtual void AboutToReset() = 0;
    virtual void Reset() = 0;
    // Rows first..last changed how they look; last -1 means to the end.
    virtual void RowsChanged(int first, int last) = 0;
    virtual void HeaderChanged(int column) = 0;
    virtual void AboutToReorder() = 0;
    // newRow[old] is where the row formerly at old now stands.
    virtual void Reordered(const std::vector<int>& newRow) = 0;
    // Lines per item or the line height changed.
    virtual void LinesChanged() = 0;
};

// Alignment of a column (the list's column format bits).
enum ColumnFormat : int { kFormatLeft = 0, kFormatRight = 1, kFormatCenter = 2, kFormatAlignMask = 3 };

class CColorListDataMembers {
public:
    CColorListDataMembers() = default;
    virtual ~CColorListDataMembers() = default;
    CColorListDataMembers(const CColorListDataMembers&) = delete;
    CColorListDataMembers& operator=(const CColorListDataMembers&) = delete;

    void SetObserver(IColorListObserver* observer) { observer_ = observer; }

    // Columns of the list (the header's items).
    int GetColumnCount() const { return int(columns_.size()); }
    // Inserts before index (clamped); gives the new column's index.
    int InsertColumn(int index, std::string_view title, int format = kFormatLeft);
    bool DeleteColumn(int index);
    const std::string& GetColumnTitle(int column) const;
    void SetColumnTitle(int column, std::string_view title);
    int GetColumnFormat(int column) const;
    void SetColumnFormatOf(int column, int format);
    // Replaces the alignment bits of the first column's format.
    void SetColumnFormat(int alignment);

    // Rows. Indexes outside the list are refused (-1, false or nothing).
    int GetItemCount() const { return ownerData_ ? ownerDataCount_ : int(rows_.size()); }
    // Owner-data mode: the list stores no rows, the getters compute every
    // row of count. Entering it drops the stored rows; later counts keep the
    // rows below them, so the view keeps its place and current row.
    void SetOwnerDataCount(int count);
    bool IsOwnerData() const { return ownerData_; }
    int InsertItem(int index, std::string_view text);
    bool DeleteItem(int item);
    void DeleteAllItems();
    // No cells, intensity full, no data, every text empty.
    void ResetItem(int item);
    // Drops the cells of every row, keeping the texts; gives the row count.
    int ClearAllCells();
    bool SetItemText(int item, int cell, std::string_view text);
    // The stored text; empty for a row or cell that has none.
    const std::string& GetStoredText(int item, int cell) const;
    bool SetItemData(int item, void* data);
    void* GetItemData(int item) const;
    bool SetItemIntensity(int item, uint8_t percent);
    // The row's record; null outside the list.
    ColorListItem* GetItem(int item) const;

    // The cell, created with defaults on first use; null when the row has no
    // record or cell is at or past columns x lines.
    ColorListCell* GetCell(int item, int cell);
    void SetCellTextColor(int item, int cell, ColorRef color);
    void SetCellBkColor(int item, int cell, ColorRef color);
    void SetCellIntensity(int item, int cell, uint8_t percent);
    void SetCellColorRuns(int item, int cell, const ColorRuns& runs);
    void SetCellImage(int item, int cell, const CellImage& image);
    void SetCellSpan(int item, int cell, int columns);

    // Lines per row and the height of one line in pixels (0: from the font).
    void SetItemLines(int lines, int lineHeight);
    int GetItemLines() const { return linesPerItem_; }
    int GetLineHeight() const { return lineHeight_; }

    uint8_t GetListIntensity() const { return listIntensity_; }
    void SetListIntensity(uint8_t percent);

    // Tells the view that rows first..last (-1: to the end) must be redrawn.
    void RowsChanged(int first, int last);

    // Orders the rows by less over their owner's pointers (a strict weak
    // order); equal rows keep their order. The view hears one reorder and
    // keeps its selection on the rows.
    void SortRows(const std::function<bool(const void* dataA, const void* dataB)>& less);

    // The getters the view draws by; subclasses compute contents here.
    virtual std::string GetItemText(int item, int cell) const;
    virtual uint8_t GetCellIntensity(int item, int cell) const;
    virtual uint8_t GetCellSpan(int item, int cell) const;
    virtual ColorRef GetCellTextColor(int item, int cell) const;
    virtual void GetCellColorRuns(int item, int cell, ColorRuns& runs) const;
    virtual ColorRef GetCellBkColor(int item, int cell) const;
    // index 0..9; the base answers 0 with the stored picture and leaves image
    // untouched for the others.
    virtual void GetCellImage(int item, int cell, int index, CellImage& image) const;
    virtual ColorRef GetItemBkColor(int item, ColorRef defaultColor) const;
    virtual uint8_t GetItemIntensity(int item) const;

    // Width a cell's content needs: its pictures (16 for a picture of width
    // 0), 5 more when it has any, and textWidth of its text.
    int GetCellContentWidth(int item, int cell, const std::function<int(const std::string&)>& textWidth) const;

private:
    const ColorListCell* FindCell(int item, int cell) const;
    bool ValidCell(int item, int cell) const;
    void Changed(int item);

    struct Column {
        std::string title;
        int format = kFormatLeft;
    };
    std::vector<Column> columns_;
    std::vector<std::unique_ptr<ColorListItem>> rows_;
    IColorListObserver* observer_ = nullptr;
    uint8_t listIntensity_ = kFullIntensity;
    bool ownerData_ = false;
    int ownerDataCount_ = 0;
    int linesPerItem_ = 1;
    int lineHeight_ = 0;
};

// The colour rules, as pure functions.
namespace colorlist {

// A cell background on a selected row: cell XOR row background XOR window.
constexpr ColorRef SelectedCellBk(ColorRef cell, ColorRef rowBk, ColorRef window) {
    return (cell ^ rowBk ^ window) & 0xFFFFFF;
}
// Each channel 255 minus the channel.
constexpr ColorRef InvertColor(ColorRef color) { return ~color & 0xFFFFFF; }
// The percentage the cell's text is drawn at.
int IntensityPercent(uint8_t cell, uint8_t row, uint8_t list);
// percent of the way from bk to text.
ColorRef ApplyIntensity(ColorRef text, ColorRef bk, int percent);
// Sum of the channel differences.
int ColorDistance(ColorRef a, ColorRef b);
// The contrast of two colours as the web's accessibility rules define it,
// from 1 (the same) to 21 (black on white).
double ContrastRatio(ColorRef a, ColorRef b);
// Text needs this much against its background to be read easily.
inline constexpr double kReadableContrast = 4.5;
// A row tint: bk with weight percent of tint, the tint weakened as far as
// needed for text on it to stay readable (no weaker than bk itself allows).
ColorRef TintFor(ColorRef bk, ColorRef tint, int weight, ColorRef text);
// The half-way colour between the default text and the background.
inline ColorRef MidColor(ColorRef defaultText, ColorRef bk) { return BlendColor(defaultText, bk, 1, 1); }
// Whether text in color needs a halo to stand out from bk.
bool NeedsHalo(ColorRef color, ColorRef bk, ColorRef mid);
// The offsets of the eight halo copies.
struct Offset {
    int dx;
    int dy;
};
extern const Offset kHaloOffsets[8];

// One piece of a coloured text: bytes [start, end) in color (before intensity).
struct ColoredPiece {
    int start = 0;
    int end = 0;
    ColorRef color = 0;
    bool halo = false;
    int shift = 0;  // extra pixels right before the piece
};
// Splits text by runs. In valid UTF-8 a piece that would end inside a
// character ends after it. Stops at the first run that reaches past the text.
// A run's colour is made readable on bk (ReadableOn): it is the sender's.
std::vector<ColoredPiece> SplitColoredText(std::string_view text, const ColorRuns& runs, ColorRef defaultText,
                                           ColorRef cellText, ColorRef bk);

// Pictures of a cell placed along it.
struct PlacedImage {
    CellImage image;  // width and height resolved
    int x = 0;
    int y = 0;
    bool drawn = false;
};
struct ImageLayout {
    std::vector<PlacedImage> images;  // the pictures to draw (drawn set)
    int left = 0;   // where the text starts
    int right = 0;  // where the text ends
};
// Places images (kind 0 ends) in the cell [left, right) x [top, bottom).
ImageLayout LayoutCellImages(const std::vector<CellImage>& images, int left, int right, int top, int bottom,
                             bool rightAligned);

// The cell index of a line and column.
constexpr int CellIndex(int line, int column, int columns) { return line * columns + column; }

}  // namespace colorlist
