#include "ui/list/ColorListData.h"

#include <cmath>

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "foundation/text/TextConvert.h"
#include "ui/list/ReadableColor.h"

namespace {
const std::string kEmpty;
}

int CColorListDataMembers::InsertColumn(int index, std::string_view title, int format) {
    const int columns = GetColumnCount();
    index = std::clamp(index, 0, columns);
    if (observer_) observer_->ColumnsAboutToBeInserted(index, index);
    // Cells and texts are kept by line x columns + column: open a slot in every line.
    for (auto& row : rows_) {
        for (int line = linesPerItem_ - 1; line >= 0; --line) {
            const size_t at = size_t(line * columns + index);
            if (at <= row->cells.size() && !row->cells.empty()) row->cells.insert(row->cells.begin() + at, ColorListCell{});
            if (at <= row->texts.size() && !row->texts.empty()) row->texts.insert(row->texts.begin() + at, std::string());
        }
    }
    columns_.insert(columns_.begin() + index, Column{std::string(title), format});
    if (observer_) observer_->ColumnsInserted();
    return index;
}

bool CColorListDataMembers::DeleteColumn(int index) {
    const int columns = GetColumnCount();
    if (index < 0 || index >= columns) return false;
    if (observer_) observer_->ColumnsAboutToBeRemoved(index, index);
    for (auto& row : rows_) {
        for (int line = linesPerItem_ - 1; line >= 0; --line) {
            const size_t at = size_t(line * columns + index);
            if (at < row->cells.size()) row->cells.erase(row->cells.begin() + at);
            if (at < row->texts.size()) row->texts.erase(row->texts.begin() + at);
        }
    }
    columns_.erase(columns_.begin() + index);
    if (observer_) observer_->ColumnsRemoved();
    return true;
}

const std::string& CColorListDataMembers::GetColumnTitle(int column) const {
    return column >= 0 && column < GetColumnCount() ? columns_[column].title : kEmpty;
}

void CColorListDataMembers::SetColumnTitle(int column, std::string_view title) {
    if (column < 0 || column >= GetColumnCount()) return;
    columns_[column].title = title;
    if (observer_) observer_->HeaderChanged(column);
}

int CColorListDataMembers::GetColumnFormat(int column) const {
    return column >= 0 && column < GetColumnCount() ? columns_[column].format : kFormatLeft;
}

void CColorListDataMembers::SetColumnFormatOf(int column, int format) {
    if (column < 0 || column >= GetColumnCount()) return;
    columns_[column].format = format;
    if (observer_) {
        observer_->HeaderChanged(column);
        observer_->RowsChanged(0, -1);
    }
}

void CColorListDataMembers::SetColumnFormat(int alignment) {
    if (columns_.empty()) return;
    SetColumnFormatOf(0, (columns_[0].format & ~kFormatAlignMask) | (alignment & kFormatAlignMask));
}

int CColorListDataMembers::InsertItem(int index, std::string_view text) {
    if (index < 0 || ownerData_) return -1;
    index = std::min(index, GetItemCount());
    if (observer_) observer_->RowsAboutToBeInserted(index, index);
    auto row = std::make_unique<ColorListItem>();
    if (!text.empty()) row->texts.emplace_back(text);
    rows_.insert(rows_.begin() + index, std::move(row));
    if (observer_) observer_->RowsInserted();
    return index;
}

bool CColorListDataMembers::DeleteItem(int item) {
    if (item < 0 || item >= GetItemCount() || ownerData_) return false;
    if (observer_) observer_->RowsAboutToBeRemoved(item, item);
    rows_.erase(rows_.begin() + item);
    if (observer_) observer_->RowsRemoved();
    return true;
}

void CColorListDataMembers::DeleteAllItems() {
    if (observer_) observer_->AboutToReset();
    rows_.clear();
    ownerDataCount_ = 0;
    if (observer_) observer_->Reset();
}

void CColorListDataMembers::ResetItem(int item) {
    ColorListItem* row = GetItem(item);
    if (!row) return;
    *row = ColorListItem{};
    Changed(item);
}

int CColorListDataMembers::ClearAllCells() {
    for (auto& row : rows_) row->cells.clear();
    if (observer_ && !rows_.empty()) observer_->RowsChanged(0, -1);
    return GetItemCount();
}

bool CColorListDataMembers::SetItemText(int item, int cell, std::string_view text) {
    ColorListItem* row = GetItem(item);
    // The first column always takes a text, as the list's own item text does.
    if (!row || cell < 0 || (cell > 0 && cell >= GetColumnCount() * linesPerItem_)) return false;
    if (size_t(cell) >= row->texts.size()) {
        if (text.empty()) return true;
        row->texts.resize(size_t(cell) + 1);
    }
    row->texts[size_t(cell)] = text;
    Changed(item);
    return true;
}

const std::string& CColorListDataMembers::GetStoredText(int item, int cell) const {
    const ColorListItem* row = GetItem(item);
    if (!row || cell < 0 || size_t(cell) >= row->texts.size()) return kEmpty;
    return row->texts[size_t(cell)];
}

bool CColorListDataMembers::SetItemData(int item, void* data) {
    ColorListItem* row = GetItem(item);
    if (!row) return false;
    row->data = data;
    return true;
}

void* CColorListDataMembers::GetItemData(int item) const {
    const ColorListItem* row = GetItem(item);
    return row ? row->data : nullptr;
}

bool CColorListDataMembers::SetItemIntensity(int item, uint8_t percent) {
    ColorListItem* row = GetItem(item);
    if (!row) return false;
    row->intensity = percent;
    Changed(item);
    return true;
}

ColorListItem* CColorListDataMembers::GetItem(int item) const {
    return item >= 0 && size_t(item) < rows_.size() ? rows_[size_t(item)].get() : nullptr;
}

void CColorListDataMembers::SetOwnerDataCount(int count) {
    count = std::max(count, 0);
    if (!ownerData_) {
        if (observer_) observer_->AboutToReset();
        rows_.clear();
        ownerData_ = true;
        ownerDataCount_ = count;
        if (observer_) observer_->Reset();
        return;
    }
    const int old = ownerDataCount_;
    if (count > old) {
        if (observer_) observer_->RowsAboutToBeInserted(old, count - 1);
        ownerDataCount_ = count;
        if (observer_) observer_->RowsInserted();
    } else if (count < old) {
        if (observer_) observer_->RowsAboutToBeRemoved(count, old - 1);
        ownerDataCount_ = count;
        if (observer_) observer_->RowsRemoved();
    }
    RowsChanged(0, -1);
}

bool CColorListDataMembers::ValidCell(int item, int cell) const {
    return item >= 0 && size_t(item) < rows_.size() && cell >= 0 && cell < GetColumnCount() * linesPerItem_;
}

ColorListCell* CColorListDataMembers::GetCell(int item, int cell) {
    if (!ValidCell(item, cell)) return nullptr;
    auto& cells = rows_[size_t(item)]->cells;
    if (size_t(cell) >= cells.size()) cells.resize(size_t(cell) + 1);
    Changed(item);  // callers change the cell through the pointer
    return &cells[size_t(cell)];
}

const ColorListCell* CColorListDataMembers::FindCell(int item, int cell) const {
    if (!ValidCell(item, cell)) return nullptr;
    const auto& cells = rows_[size_t(item)]->cells;
    return size_t(cell) < cells.size() ? &cells[size_t(cell)] : nullptr;
}

void CColorListDataMembers::SetCellTextColor(int item, int cell, ColorRef color) {
    if (ColorListCell* c = GetCell(item, cell)) c->textColor = color;
}

void CColorListDataMembers::SetCellBkColor(int item, int cell, ColorRef color) {
    if (ColorListCell* c = GetCell(item, cell)) c->bkColor = color;
}

void CColorListDataMembers::SetCellIntensity(int item, int cell, uint8_t percent) {
    if (ColorListCell* c = GetCell(item, cell)) c->intensity = percent;
}

void CColorListDataMembers::SetCellColorRuns(int item, int cell, const ColorRuns& runs) {
    if (ColorListCell* c = GetCell(item, cell)) c->runs = runs;
}

void CColorListDataMembers::SetCellImage(int item, int cell, const CellImage& image) {
    if (ColorListCell* c = GetCell(item, cell)) c->image = image;
}

void CColorListDataMembers::SetCellSpan(int item, int cell, int columns) {
    if (ColorListCell* c = GetCell(item, cell)) c->span = uint8_t(std::clamp(columns, 1, 255));
}

void CColorListDataMembers::SetItemLines(int lines, int lineHeight) {
    linesPerItem_ = std::max(lines, 1);
    lineHeight_ = std::max(lineHeight, 0);
    if (observer_) observer_->LinesChanged();
}

void CColorListDataMembers::SetListIntensity(uint8_t percent) {
    if (listIntensity_ == percent) return;
    listIntensity_ = percent;
    RowsChanged(0, -1);
}

void CColorListDataMembers::RowsChanged(int first, int last) {
    if (observer_ && GetItemCount() > 0) observer_->RowsChanged(first, last);
}

void CColorListDataMembers::Changed(int item) {
    if (observer_) observer_->RowsChanged(item, item);
}

void CColorListDataMembers::SortRows(const std::function<bool(const void*, const void*)>& less) {
    const size_t n = rows_.size();
    if (n < 2) return;
    // The owner's pointers with their old rows: comparisons read only the
    // owner's data, and the view learns where every row went.
    struct Entry {
        const void* data;
        int old;
    };
    std::vector<Entry> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = {rows_[i]->data, int(i)};
    std::stable_sort(order.begin(), order.end(), [&](const Entry& a, const Entry& b) { return less(a.data, b.data); });
    bool moved = false;
    for (size_t i = 0; i < n && !moved; ++i) moved = order[i].old != int(i);
    if (!moved) return;
    if (observer_) observer_->AboutToReorder();
    std::vector<std::unique_ptr<ColorListItem>> sorted(n);
    std::vector<int> newRow(n);
    for (size_t i = 0; i < n; ++i) {
        sorted[i] = std::move(rows_[size_t(order[i].old)]);
        newRow[size_t(order[i].old)] = int(i);
    }
    rows_ = std::move(sorted);
    if (observer_) observer_->Reordered(newRow);
}

std::string CColorListDataMembers::GetItemText(int item, int cell) const { return GetStoredText(item, cell); }

uint8_t CColorListDataMembers::GetCellIntensity(int item, int cell) const {
    const ColorListCell* c = FindCell(item, cell);
    return c ? c->intensity : kFullIntensity;
}

uint8_t CColorListDataMembers::GetCellSpan(int item, int cell) const {
    const ColorListCell* c = FindCell(item, cell);
    return c ? c->span : 1;
}

ColorRef CColorListDataMembers::GetCellTextColor(int item, int cell) const {
    const ColorListCell* c = FindCell(item, cell);
    return c ? c->textColor : kDefaultColor;
}

void CColorListDataMembers::GetCellColorRuns(int item, int cell, ColorRuns& runs) const {
    const ColorListCell* c = FindCell(item, cell);
    if (c)
        runs = c->runs;
    else
        runs.clear();
}

ColorRef CColorListDataMembers::GetCellBkColor(int item, int cell) const {
    const ColorListCell* c = FindCell(item, cell);
    return c ? c->bkColor : kDefaultColor;
}

void CColorListDataMembers::GetCellImage(int item, int cell, int index, CellImage& image) const {
    if (index != 0) return;
    const ColorListCell* c = FindCell(item, cell);
    image = c ? c->image : CellImage{};
}

ColorRef CColorListDataMembers::GetItemBkColor(int, ColorRef defaultColor) const { return defaultColor; }

uint8_t CColorListDataMembers::GetItemIntensity(int item) const {
    const ColorListItem* row = GetItem(item);
    return row ? row->intensity : kFullIntensity;
}

int CColorListDataMembers::GetCellContentWidth(int item, int cell,
                                               const std::function<int(const std::string&)>& textWidth) const {
    int width = 0;
    bool any = false;
    for (int i = 0; i < 10; ++i) {
        CellImage image;
        GetCellImage(item, cell, i, image);
        if (image.kind == kCellImageEnd) break;
        if (image.kind == kCellImageSkip) continue;
        width += image.width ? image.width : 16;
        any = true;
    }
    if (any) width += 5;
    width += textWidth(GetItemText(item, cell));
    return std::max(width, 0);
}

namespace colorlist {

int IntensityPercent(uint8_t cell, uint8_t row, uint8_t list) {
    int value = 100000;
    if (cell != kFullIntensity) value = cell * 1000;
    if (row != kFullIntensity) value = value * row / 100;
    if (list != kFullIntensity) value = value * list / 100;
    // Stray values between 100 and 255 mean full as well.
    return std::min(value / 1000, 100);
}

ColorRef ApplyIntensity(ColorRef text, ColorRef bk, int percent) {
    auto channel = [&](uint8_t t, uint8_t b) { return uint8_t((percent * t + (100 - percent) * b) / 100); };
    return MakeColorRef(channel(RedOf(text), RedOf(bk)), channel(GreenOf(text), GreenOf(bk)),
                        channel(BlueOf(text), BlueOf(bk)));
}

int ColorDistance(ColorRef a, ColorRef b) {
    return std::abs(RedOf(a) - RedOf(b)) + std::abs(GreenOf(a) - GreenOf(b)) + std::abs(BlueOf(a) - BlueOf(b));
}

namespace {
double Linear(uint8_t channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double Luminance(ColorRef color) {
    return 0.2126 * Linear(RedOf(color)) + 0.7152 * Linear(GreenOf(color)) + 0.0722 * Linear(BlueOf(color));
}
}  // namespace

double ContrastRatio(ColorRef a, ColorRef b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

namespace {
// The least weight (of 1000) of end blended into text for kReadableContrast
// on bk; 0 when not even end reaches it. Past the failing text the contrast
// only grows towards end, so the weights that reach it are one interval.
int LeastMoveTowards(ColorRef end, ColorRef text, ColorRef bk) {
    if (ContrastRatio(end, bk) < kReadableContrast) return 0;
    int fails = 0, reaches = 1000;
    while (reaches - fails > 1) {
        const int mid = (fails + reaches) / 2;
        (ContrastRatio(BlendColor(end, text, mid, 1000 - mid), bk) >= kReadableContrast ? reaches : fails) = mid;
    }
    return reaches;
}
}  // namespace

ColorRef ReadableOn(ColorRef text, ColorRef bk) {
    text &= 0xFFFFFF;
    bk &= 0xFFFFFF;
    if (ContrastRatio(text, bk) >= kReadableContrast) return text;
    // Views ask for the same few pairs on every paint.
    thread_local ColorRef lastText = kDefaultColor, lastBk = kDefaultColor, lastShown = 0;
    if (text == lastText && bk == lastBk) return lastShown;
    // Towards white or black, whichever reaches the contrast with the smaller
    // move; on any background one of them does.
    const int lighter = LeastMoveTowards(0xFFFFFF, text, bk), darker = LeastMoveTowards(0x000000, text, bk);
    const bool up = darker == 0 || (lighter != 0 && lighter <= darker);
    const int weight = up ? lighter : darker;
    lastText = text;
    lastBk = bk;
    lastShown = BlendColor(up ? 0xFFFFFF : 0x000000, text, weight, 1000 - weight);
    return lastShown;
}

ColorRef ApartFrom(ColorRef bk, ColorRef base, ColorRef text) {
    bk &= 0xFFFFFF;
    const auto fits = [&](ColorRef c) {
        return ColorDistance(c, base) >= kApartDistance && ContrastRatio(text, c) >= kReadableContrast;
    };
    if (fits(bk)) return bk;
    for (int weight = 5; weight <= 100; weight += 5) {
        for (const ColorRef end : {ColorRef(0xFFFFFF), ColorRef(0x000000)}) {
            const ColorRef moved = BlendColor(end, bk, weight, 100 - weight);
            if (fits(moved)) return moved;
        }
    }
    return bk;
}

ColorRef TintFor(ColorRef bk, ColorRef tint, int weight, ColorRef text) {
    const double floor = std::min(ContrastRatio(text, bk), kReadableContrast);
    for (int w = std::clamp(weight, 0, 100); w > 0; --w) {
        const ColorRef tinted = BlendColor(bk, tint, 100 - w, w);
        if (ContrastRatio(text, tinted) >= floor) return tinted;
    }
    return bk & 0xFFFFFF;
}

bool NeedsHalo(ColorRef color, ColorRef bk, ColorRef mid) {
    return 3 * ColorDistance(color, bk) / 2 < ColorDistance(color, mid);
}

const Offset kHaloOffsets[8] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};

namespace {
// The end of the UTF-8 character that covers byte pos (pos itself when it
// starts one).
size_t CharacterEnd(std::string_view text, size_t pos) {
    while (pos < text.size() && (uint8_t(text[pos]) & 0xC0) == 0x80) ++pos;
    return pos;
}
}  // namespace

std::vector<ColoredPiece> SplitColoredText(std::string_view text, const ColorRuns& runs, ColorRef defaultText,
                                           ColorRef cellText, ColorRef bk) {
    std::vector<ColoredPiece> pieces;
    const bool utf8 = IsValidUtf8(text);
    const ColorRef mid = MidColor(defaultText, bk);
    ColorRef current = defaultText;
    size_t position = 0;  // where the runs say this piece starts
    size_t start = 0;     // where it starts after moving past split characters
    bool previousHalo = false;
    for (size_t i = 0; i <= runs.size(); ++i) {
        const bool last = i == runs.size();
        const size_t length = last ? text.size() - std::min(position, text.size()) : runs[i].length;
        if (text.size() < position + length) break;
        size_t end = position + length;
        if (utf8) end = CharacterEnd(text, end);
        end = std::max(end, start);
        if (end > start) {
            ColoredPiece piece;
            piece.start = int(start);
            piece.end = int(end);
            piece.color = current;
            piece.halo = NeedsHalo(current, bk, mid);
            piece.shift = piece.halo || previousHalo ? 1 : 0;
            previousHalo = piece.halo;
            pieces.push_back(piece);
        }
        start = end;
        if (last) break;
        position += length;
        const uint32_t color = runs[i].color;
        if (color == ColorRun::kDefaultColor)
            current = cellText;
        else if (color < ColorRun::kDefaultColor)
            current = ReadableOn(color, bk);  // the sender's colour, readable on this row
    }
    return pieces;
}

ImageLayout LayoutCellImages(const std::vector<CellImage>& images, int left, int right, int top, int bottom,
                             bool rightAligned) {
    ImageLayout layout;
    bool any = false;
    for (const CellImage& given : images) {
        if (given.kind == kCellImageEnd) break;
        if (given.kind == kCellImageSkip) continue;
        CellImage image = given;
        if (image.width == 0 && image.height == 0) image.width = image.height = bottom - top;
        any = true;
        if (image.kind != kCellImageSpace && right - left >= image.width) {
            PlacedImage placed;
            placed.image = image;
            placed.x = rightAligned ? right - image.width : left;
            placed.y = top + (bottom - image.height - top + 1) / 2;
            placed.drawn = true;
            layout.images.push_back(placed);
        }
        if (!image.overlay) {
            if (rightAligned)
                right -= image.width + 1;
            else
                left += image.width + 1;
        }
    }
    if (any) left += 5;
    layout.left = left;
    layout.right = right;
    return layout;
}

}  // namespace colorlist
