/*
 * Keeps a text view's cursor, selection and scroll position and converts between byte offsets,
 * display columns and pixels. The text and its line flags stay in the attached buffer and are read
 * through LineText and LineFlags. Columns count characters with tabs widened, and the metrics turn
 * them into pixels. lines_ and longestLine_ hold values worked out on demand, so after a change of
 * text UpdateView or FirstLinesRemoved has to be called before they are used again. Scrolling goes
 * through SetTopLine and SetFirstColumn, which clamp and tell whether anything moved.
 */
#include "ui/text/TextViewState.h"

#include <algorithm>

#include "foundation/text/TextConvert.h"

namespace {

// Lies always beyond column, so a tab that begins on a stop takes a full tab width.
int NextTabStop(int column) { return (column / TextViewState::kTabSize + 1) * TextViewState::kTabSize; }

}  // namespace

// Just the pointer is kept, so the buffer must live as long as it is attached. Null is allowed and
// reads as one empty line.
void TextViewState::AttachBuffer(CCrystalTextWndBuffer* buffer) {
    buffer_ = buffer;
    Reset();
}

void TextViewState::Reset() {
    topLine_ = 0;
    firstColumn_ = 0;
    // -1 marks this and the ideal column as not known. The metrics and the window size outlast a
    // reset.
    longestLine_ = -1;
    idealColumn_ = -1;
    wheelRest_ = 0;
    lines_.clear();
    cursor_ = anchor_ = selStart_ = selEnd_ = TextPos{};
    findDialogOpen_ = false;
    hasBookmarks_ = false;
    mouseSelecting_ = false;
    lastSearch_ = Search{};
}

void TextViewState::UpdateView(int flags, int line) {
    const int count = LineCount();
    if (cursor_.y >= count) cursor_.y = count - 1;
    if (cursor_.y < 0) cursor_.y = 0;
    if (cursor_.x > int(LineText(cursor_.y).size())) cursor_.x = 0;
    if (flags & kUpdateReset) {
        Reset();
        return;
    }
    // For a single line just its cached values are dropped. Otherwise those from line to the end
    // go, as later lines may have shifted, and a negative line drops them all.
    if (flags & kUpdateSingleLine) {
        if (line >= 0 && line < int(lines_.size())) lines_[size_t(line)] = LineInfo{};
    } else {
        const size_t from = size_t(std::max(line, 0));
        lines_.resize(size_t(count));
        for (size_t i = from; i < lines_.size(); ++i) lines_[i] = LineInfo{};
    }
    if (flags & kUpdateHorzScrollBar) longestLine_ = -1;
    // The text may have shrunk under them.
    cursor_ = Clamp(cursor_);
    anchor_ = Clamp(anchor_);
    selStart_ = Clamp(selStart_);
    selEnd_ = Clamp(selEnd_);
}

void TextViewState::FirstLinesRemoved(int count) {
    if (count <= 0) return;
    lines_.erase(lines_.begin(), lines_.begin() + ptrdiff_t(std::min(size_t(count), lines_.size())));
    // The longest line may have been among those removed.
    longestLine_ = -1;
    const auto moved = [this, count](TextPos pos) { return pos.y < count ? TextPos{} : Clamp({pos.x, pos.y - count}); };
    cursor_ = moved(cursor_);
    anchor_ = moved(anchor_);
    selStart_ = moved(selStart_);
    selEnd_ = moved(selEnd_);
    topLine_ = std::clamp(topLine_ - count, 0, LineCount() - 1);
    // The window repaints all of it.
    dirty_.clear();
}

// Clamping uses LineCount() - 1 as its upper limit, so the count must be at least 1, as it is
// without a buffer.
int TextViewState::LineCount() const { return buffer_ ? buffer_->GetLineCount() : 1; }

std::string_view TextViewState::LineText(int line) const {
    if (!buffer_ || line < 0 || line >= buffer_->GetLineCount()) return {};
    return buffer_->GetLineText(line);
}

uint32_t TextViewState::LineFlags(int line) const {
    if (!buffer_ || line < 0 || line >= buffer_->GetLineCount()) return 0;
    return buffer_->GetLineFlags(line);
}

// Makes room in the cache when needed. line must not be negative, and the reference holds only
// until lines_ is next resized.
TextViewState::LineInfo& TextViewState::Info(int line) const {
    if (size_t(line) >= lines_.size()) lines_.resize(size_t(std::max(line + 1, LineCount())));
    return lines_[size_t(line)];
}

bool TextViewState::LineIsUtf8(int line) const {
    if (line < 0 || line >= LineCount()) return false;
    LineInfo& info = Info(line);
    // Negative means not checked yet. The answer is kept, as checking reads the whole line and
    // nearly every conversion here asks for it.
    if (info.utf8 < 0) info.utf8 = IsValidUtf8(LineText(line)) ? 1 : 0;
    return info.utf8 == 1;
}

// offset must be inside text and at a character's start. A sequence cut off by the end counts just
// the bytes left.
int TextViewState::CharLength(std::string_view text, size_t offset, bool utf8) const {
    if (!utf8) return 1;
    const auto lead = uint8_t(text[offset]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return int(std::min(size_t(length), text.size() - offset));
}

int TextViewState::NextCharOffset(int line, int offset) const {
    const std::string_view text = LineText(line);
    if (offset < 0) return 0;
    if (size_t(offset) >= text.size()) return int(text.size());
    return offset + CharLength(text, size_t(offset), LineIsUtf8(line));
}

int TextViewState::PrevCharOffset(int line, int offset) const {
    const std::string_view text = LineText(line);
    offset = std::clamp(offset, 0, int(text.size()));
    if (offset == 0) return 0;
    --offset;
    if (LineIsUtf8(line))
        while (offset > 0 && (uint8_t(text[size_t(offset)]) & 0xC0) == 0x80) --offset;
    return offset;
}

// The line is limited first, since the limit for x is that line's length. The length itself is a
// valid x, the place behind the last character. An x inside a UTF-8 sequence goes back to its
// start.
TextPos TextViewState::Clamp(TextPos pos) const {
    pos.y = std::clamp(pos.y, 0, LineCount() - 1);
    const std::string_view text = LineText(pos.y);
    pos.x = std::clamp(pos.x, 0, int(text.size()));
    if (LineIsUtf8(pos.y))
        while (pos.x > 0 && size_t(pos.x) < text.size() && (uint8_t(text[size_t(pos.x)]) & 0xC0) == 0x80) --pos.x;
    return pos;
}

int TextViewState::DisplayColumn(int line, int offset) const {
    const std::string_view text = LineText(line);
    const bool utf8 = LineIsUtf8(line);
    const size_t end = std::min(size_t(std::max(offset, 0)), text.size());
    int column = 0;
    for (size_t i = 0; i < end; i += size_t(CharLength(text, i, utf8)))
        column = text[i] == '\t' ? NextTabStop(column) : column + 1;
    return column;
}

int TextViewState::LineDisplayLength(int line) {
    if (line < 0 || line >= LineCount()) return 0;
    LineInfo& info = Info(line);
    if (info.displayLength < 0) info.displayLength = DisplayColumn(line, int(LineText(line).size()));
    return info.displayLength;
}

int TextViewState::LongestLine() {
    // Measures all lines once, then keeps the result until something sets it back to -1.
    if (longestLine_ < 0) {
        longestLine_ = 0;
        for (int i = 0, n = LineCount(); i < n; ++i) longestLine_ = std::max(longestLine_, LineDisplayLength(i));
    }
    return longestLine_;
}

// The reverse of DisplayColumn. A column beyond the text gives the line's end.
int TextViewState::OffsetAtColumn(int line, int column) const {
    const std::string_view text = LineText(line);
    const bool utf8 = LineIsUtf8(line);
    int current = 0;
    size_t i = 0;
    while (i < text.size() && current < column) {
        const int next = text[i] == '\t' ? NextTabStop(current) : current + 1;
        const size_t after = i + size_t(CharLength(text, i, utf8));
        // Only a tab can jump past column. The offset behind it is taken if column lies less than
        // half a tab width before its right edge, else the one before it.
        if (next > column) return next - kTabSize / 2 < column ? int(after) : int(i);
        current = next;
        i = after;
    }
    return int(i);
}

void TextViewState::SetMetrics(int lineHeight, int charWidth) {
    // Both serve as divisors, so they must not be 0.
    lineHeight_ = std::max(lineHeight, 1);
    charWidth_ = std::max(charWidth, 1);
}

void TextViewState::SetClientSize(int width, int height) {
    clientWidth_ = width;
    clientHeight_ = height;
}

// Counts whole lines; one cut off at the bottom is left out.
int TextViewState::ScreenLines() const { return std::max(clientHeight_, 0) / std::max(lineHeight_, 1); }

int TextViewState::ScreenColumns() const {
    return std::max(clientWidth_ - kMarginWidth, 0) / std::max(charWidth_, 1);
}

// Finds the character under the point, not the nearest gap. With characters 10 wide and no
// scrolling, 25 pixels into the text is column 2, the third character. Any place on a tab gives
// the tab itself.
TextPos TextViewState::PointToTextPos(int x, int y) const {
    const int lineHeight = std::max(lineHeight_, 1);
    const int charWidth = std::max(charWidth_, 1);
    TextPos pos;
    pos.y = std::clamp(y / lineHeight + topLine_, 0, LineCount() - 1);
    const int column = std::max((x - kMarginWidth) / charWidth + firstColumn_, 0);
    const std::string_view text = LineText(pos.y);
    const bool utf8 = LineIsUtf8(pos.y);
    int current = 0;
    size_t i = 0;
    while (i < text.size()) {
        current = text[i] == '\t' ? NextTabStop(current) : current + 1;
        if (current > column) break;
        i += size_t(CharLength(text, i, utf8));
    }
    pos.x = int(std::min(i, text.size()));
    return pos;
}

// The point may lie outside the window, even at negative values, when pos is scrolled out of
// sight.
std::pair<int, int> TextViewState::TextPosToPoint(TextPos pos) const {
    return {(DisplayColumn(pos.y, pos.x) - firstColumn_) * std::max(charWidth_, 1) + kMarginWidth,
            (pos.y - topLine_) * std::max(lineHeight_, 1)};
}

bool TextViewState::SetTopLine(int line) {
    line = std::clamp(line, 0, LineCount() - 1);
    if (line == topLine_) return false;
    topLine_ = line;
    return true;
}

bool TextViewState::SetFirstColumn(int column) {
    column = std::clamp(column, 0, std::max(LongestLine() - 1, 0));
    if (column == firstColumn_) return false;
    firstColumn_ = column;
    return true;
}

std::pair<bool, bool> TextViewState::MakeVisible(TextPos pos) {
    pos = Clamp(pos);
    int top = topLine_;
    const int lines = ScreenLines();
    if (pos.y >= top + lines) top = pos.y - lines + 1;
    if (pos.y < top) top = pos.y;
    const bool vertical = SetTopLine(top);
    const int column = DisplayColumn(pos.y, pos.x);
    int first = firstColumn_;
    if (first + ScreenColumns() < column) first = column - ScreenColumns();
    if (column < first) first = column;
    const bool horizontal = SetFirstColumn(first);
    return {vertical, horizontal};
}

bool TextViewState::Wheel(int delta) {
    const int lineHeight = std::max(lineHeight_, 1);
    int lines = 0;
    if (delta % 120 == 0) {
        lines = delta / lineHeight;
        wheelRest_ = 0;
    } else {
        wheelRest_ += delta;
        lines = wheelRest_ / lineHeight;
        wheelRest_ -= lines * lineHeight;
    }
    // A positive delta scrolls toward the text's start.
    return lines != 0 && SetTopLine(topLine_ - lines);
}

namespace {

// The result may be out of range; the setters it is passed to clamp it. Pages overlap by one line
// or column.
int ScrollTarget(TextViewState::ScrollAction action, int current, int page, int total, int position) {
    using Action = TextViewState::ScrollAction;
    switch (action) {
    case Action::LineUp: return current - 1;
    case Action::LineDown: return current + 1;
    case Action::PageUp: return current - (page - 1);
    case Action::PageDown: return current + (page - 1);
    case Action::Top: return 0;
    case Action::Bottom: return total - page + 1;
    case Action::Track: return position;
    }
    return current;
}

}  // namespace

bool TextViewState::ScrollVert(ScrollAction action, int position) {
    return SetTopLine(ScrollTarget(action, topLine_, ScreenLines(), LineCount(), position));
}

bool TextViewState::ScrollHorz(ScrollAction action, int position) {
    return SetFirstColumn(ScrollTarget(action, firstColumn_, ScreenColumns(), LongestLine(), position));
}

int TextViewState::VertScrollMax() const { return std::max(LineCount() - ScreenLines(), 0); }

int TextViewState::HorzScrollMax() { return std::max(LongestLine() - ScreenColumns(), 0); }

// Goes back to the top once all lines fit the window, and gives whether that moved anything.
bool TextViewState::FitVert() {
    if (ScreenLines() < LineCount() || topLine_ == 0) return false;
    topLine_ = 0;
    return true;
}

bool TextViewState::FitHorz() {
    if (ScreenColumns() < LongestLine() || firstColumn_ == 0) return false;
    firstColumn_ = 0;
    return true;
}

// Sets the column that up and down moves aim for, but neither scrolls nor touches the anchor or
// the selection.
void TextViewState::SetCursor(TextPos pos) {
    cursor_ = Clamp(pos);
    idealColumn_ = DisplayColumn(cursor_.y, cursor_.x);
}

// Unlike SetSelectionPoints this notes no lines for repainting.
void TextViewState::SetSelection(TextPos start, TextPos end) {
    selStart_ = Clamp(start);
    selEnd_ = Clamp(end);
}

std::pair<TextPos, TextPos> TextViewState::Selection() const {
    auto before = [](TextPos a, TextPos b) { return a.y < b.y || (a.y == b.y && a.x < b.x); };
    return before(selEnd_, selStart_) ? std::pair{selEnd_, selStart_} : std::pair{selStart_, selEnd_};
}

// The selection's end is not part of it. On the first line all from start.x counts, on the last
// all before end.x, and lines between count whole.
bool TextViewState::IsInsideSelection(TextPos pos) const {
    if (!SelectionShown() || SelectionEmpty()) return false;
    const auto [start, end] = Selection();
    if (start.y == end.y) return pos.y == start.y && start.x <= pos.x && pos.x < end.x;
    if (pos.y > start.y && pos.y < end.y) return true;
    if (pos.y == start.y) return pos.x >= start.x;
    if (pos.y == end.y) return pos.x < end.x;
    return false;
}
