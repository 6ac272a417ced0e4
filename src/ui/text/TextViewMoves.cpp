// The moves, mouse selection and bookmarks of TextViewState.
#include <algorithm>

#include "ui/text/TextChars.h"
#include "ui/text/TextViewState.h"

namespace {

bool Before(TextPos a, TextPos b) { return a.y < b.y || (a.y == b.y && a.x < b.x); }

}  // namespace

// Queues a span of lines for repainting. The ends are sorted because a selection may run
// backwards.
void TextViewState::NoteLines(TextPos a, TextPos b) { dirty_.push_back({std::min(a.y, b.y), std::max(a.y, b.y)}); }

void TextViewState::SetSelectionPoints(TextPos start, TextPos end) {
    start = Clamp(start);
    end = Clamp(end);
    if (start == selStart_ && end == selEnd_) return;
    if (start == selStart_) {
        NoteLines(selEnd_, end);
    } else {
        if (!SelectionEmpty()) NoteLines(selStart_, selEnd_);
        NoteLines(start, end);
    }
    // Kept in the order given, so the start may lie after the end. Selection() sorts them.
    selStart_ = start;
    selEnd_ = end;
}

// Hands over the noted spans and leaves the list empty, so each is given out once.
std::vector<TextViewState::LineSpan> TextViewState::TakeDirtyLines() {
    std::vector<LineSpan> taken;
    taken.swap(dirty_);
    return taken;
}

// A line ends at the start of the next one, so a selection up to here takes in the line break. The
// last line has no next and ends after its last byte.
TextPos TextViewState::LineEnd(int line) const {
    if (line + 1 < LineCount()) return {0, line + 1};
    return {int(LineText(line).size()), line};
}

// Gives 0 outside the line, which is neither a blank nor a word character and so ends the loops
// that skip those.
char32_t TextViewState::CharAt(int line, int offset) const {
    const std::string_view text = LineText(line);
    if (offset < 0 || size_t(offset) >= text.size()) return 0;
    return DecodeLineChar(text, size_t(offset), LineIsUtf8(line));
}

char32_t TextViewState::CharBefore(int line, int offset) const {
    return offset > 0 ? CharAt(line, PrevCharOffset(line, offset)) : 0;
}

// The common end of the cursor moves. It expects cursor_ to be set and brings the rest in line:
// the column to aim for, the scroll position, the anchor and the selection. Without select the
// anchor joins the cursor, which empties the selection. With it the anchor stays and the selection
// reaches from there to the cursor.
void TextViewState::FinishMove(bool select, bool keepIdealColumn) {
    cursor_ = Clamp(cursor_);
    if (!keepIdealColumn) idealColumn_ = DisplayColumn(cursor_.y, cursor_.x);
    MakeVisible(cursor_);
    if (!select) anchor_ = cursor_;
    anchor_ = Clamp(anchor_);
    SetSelectionPoints(anchor_, cursor_);
}

void TextViewState::MoveLeft(bool select) {
    cursor_ = Clamp(cursor_);
    // A plain move with text selected goes to the selection's near end instead of one character
    // on.
    if (!SelectionEmpty() && !select) {
        cursor_ = Selection().first;
    } else if (cursor_.x > 0) {
        cursor_.x = PrevCharOffset(cursor_.y, cursor_.x);
    } else if (cursor_.y > 0) {
        --cursor_.y;
        cursor_.x = int(LineText(cursor_.y).size());
    }
    FinishMove(select);
}

void TextViewState::MoveRight(bool select) {
    cursor_ = Clamp(cursor_);
    if (!SelectionEmpty() && !select) {
        cursor_ = Selection().second;
    } else if (cursor_.x < int(LineText(cursor_.y).size())) {
        // Steps by whole characters, as x counts bytes and must not land inside a UTF-8 sequence.
        cursor_.x = NextCharOffset(cursor_.y, cursor_.x);
    } else if (cursor_.y + 1 < LineCount()) {
        ++cursor_.y;
        cursor_.x = 0;
    }
    FinishMove(select);
}

// Skips blanks to the left, then one run of either word characters or other signs. In "foo  bar"
// it goes from 8 to 5 and then to 0. From a line's start it first steps to the end of the line
// above and goes on from there.
void TextViewState::MoveWordLeft(bool select) {
    if (!SelectionEmpty() && !select) return MoveLeft(false);
    cursor_ = Clamp(cursor_);
    // Nothing lies before the text's start. This also keeps the step to the line above from
    // reaching line -1.
    if (cursor_ == TextPos{}) return;
    if (cursor_.x == 0) {
        --cursor_.y;
        cursor_.x = int(LineText(cursor_.y).size());
    }
    const int line = cursor_.y;
    int x = cursor_.x;
    while (x > 0 && IsBlankChar(CharBefore(line, x))) x = PrevCharOffset(line, x);
    if (x > 0) {
        const bool word = IsWordChar(CharBefore(line, x));
        // Blanks need a test of their own: they are not word characters either, so a run of
        // punctuation would otherwise run on through them.
        while (x > 0 && !IsBlankChar(CharBefore(line, x)) && IsWordChar(CharBefore(line, x)) == word)
            x = PrevCharOffset(line, x);
    }
    cursor_.x = x;
    FinishMove(select);
}

// Skips the run under the cursor and then the blanks behind it, so it stops where the next run
// starts: in "foo  bar" from 0 to 5, then to 8.
void TextViewState::MoveWordRight(bool select) {
    if (!SelectionEmpty() && !select) return MoveRight(false);
    cursor_ = Clamp(cursor_);
    int length = int(LineText(cursor_.y).size());
    if (cursor_.x == length) {
        if (cursor_.y + 1 >= LineCount()) return;
        ++cursor_.y;
        cursor_.x = 0;
        length = int(LineText(cursor_.y).size());
        // An empty line has no run to skip, so MoveRight takes the cursor on to the following line
        // if there is one.
        if (length == 0) return MoveRight(select);
    }
    const int line = cursor_.y;
    int x = cursor_.x;
    if (!IsBlankChar(CharAt(line, x))) {
        const bool word = IsWordChar(CharAt(line, x));
        while (x < length && !IsBlankChar(CharAt(line, x)) && IsWordChar(CharAt(line, x)) == word)
            x = NextCharOffset(line, x);
    }
    while (x < length && IsBlankChar(CharAt(line, x))) x = NextCharOffset(line, x);
    cursor_.x = x;
    FinishMove(select);
}

// Aims for idealColumn_ rather than the present column, so passing a short line doesn't lose the
// place: from column 20 over a line of 5 characters to a long one the cursor shows at 5 and then
// at 20 again.
void TextViewState::MoveUp(bool select) {
    cursor_ = Clamp(cursor_);
    if (!SelectionEmpty() && !select) cursor_ = Selection().first;
    if (cursor_.y > 0) {
        // A negative value means that no column is set yet.
        if (idealColumn_ < 0) idealColumn_ = DisplayColumn(cursor_.y, cursor_.x);
        --cursor_.y;
        cursor_.x = OffsetAtColumn(cursor_.y, idealColumn_);
    }
    FinishMove(select, true);
}

void TextViewState::MoveDown(bool select) {
    cursor_ = Clamp(cursor_);
    if (!SelectionEmpty() && !select) cursor_ = Selection().second;
    if (cursor_.y + 1 < LineCount()) {
        if (idealColumn_ < 0) idealColumn_ = DisplayColumn(cursor_.y, cursor_.x);
        ++cursor_.y;
        cursor_.x = OffsetAtColumn(cursor_.y, idealColumn_);
    }
    // The true keeps the column aimed for; FinishMove would otherwise replace it with the one
    // reached.
    FinishMove(select, true);
}

void TextViewState::MoveHome(bool select) {
    cursor_ = Clamp(cursor_);
    const int line = cursor_.y;
    const int length = int(LineText(line).size());
    int first = 0;
    while (first < length && IsBlankChar(CharAt(line, first))) first = NextCharOffset(line, first);
    // Goes to the first character that isn't blank, or to 0 if already there or if the line has
    // none. With four leading spaces, repeated calls from the line's end give 4, 0, 4.
    cursor_.x = first == length || cursor_.x == first ? 0 : first;
    FinishMove(select);
}

void TextViewState::MoveEnd(bool select) {
    cursor_ = Clamp(cursor_);
    cursor_.x = int(LineText(cursor_.y).size());
    FinishMove(select);
}

void TextViewState::MovePageUp(bool select) {
    // One line less than the screen holds, so a line of the old page stays in sight: 20 lines give
    // a step of 19. A tiny window still moves by 1.
    const int step = std::max(ScreenLines() - 1, 1);
    SetTopLine(std::max(topLine_ - step, 0));
    // The byte offset is carried over to the new line, where Clamp fits it to the length and to a
    // character's start.
    cursor_ = Clamp({cursor_.x, std::max(cursor_.y - step, 0)});
    FinishMove(select);
}

void TextViewState::MovePageDown(bool select) {
    const int step = std::max(ScreenLines() - 1, 1);
    SetTopLine(topLine_ + step);
    cursor_ = Clamp({cursor_.x, std::min(cursor_.y + step, LineCount() - 1)});
    FinishMove(select);
}

void TextViewState::MoveTextBegin(bool select) {
    cursor_ = {};
    FinishMove(select);
}

void TextViewState::MoveTextEnd(bool select) {
    cursor_ = LineEnd(LineCount() - 1);
    FinishMove(select);
}

// Scrolls without moving the cursor. SetTopLine limits the line, so -1 is fine here.
void TextViewState::ScrollUpLine() { SetTopLine(topLine_ - 1); }

void TextViewState::ScrollDownLine() { SetTopLine(topLine_ + 1); }

// The cursor goes to the end, but the view doesn't scroll there, as SetCursor leaves the scroll
// position alone.
void TextViewState::SelectAll() {
    SetCursor(LineEnd(LineCount() - 1));
    SetSelectionPoints({}, cursor_);
}

// Gives pos back, clamped, when no word character stands right before it.
TextPos TextViewState::WordStart(TextPos pos) const {
    pos = Clamp(pos);
    while (pos.x > 0 && IsWordChar(CharBefore(pos.y, pos.x))) pos.x = PrevCharOffset(pos.y, pos.x);
    return pos;
}

TextPos TextViewState::WordEnd(TextPos pos) const {
    pos = Clamp(pos);
    const int length = int(LineText(pos.y).size());
    while (pos.x < length && IsWordChar(CharAt(pos.y, pos.x))) pos.x = NextCharOffset(pos.y, pos.x);
    return pos;
}

// Stretches the selection from anchor_ to pos in units of the mouse mode. The anchor itself is not
// changed, so a drag can turn round and cross it.
void TextViewState::MouseSelect(TextPos pos) {
    pos = Clamp(pos);
    switch (mouseMode_) {
    case MouseMode::Lines: {
        SetCursor({0, pos.y});
        const int anchorLine = anchor_.y;
        if (pos.y >= anchorLine)
            SetSelectionPoints({0, anchorLine}, LineEnd(pos.y));
        else
            SetSelectionPoints(LineEnd(anchorLine), {0, pos.y});
        break;
    }
    case MouseMode::Words: {
        // The earlier point has to be widened to the left and the later one to the right, so their
        // order is settled first.
        const bool cursorFirst = Before(pos, anchor_);
        const TextPos start = WordStart(cursorFirst ? pos : anchor_);
        const TextPos end = WordEnd(cursorFirst ? anchor_ : pos);
        SetSelectionPoints(start, end);
        SetCursor(end);
        break;
    }
    case MouseMode::Chars:
        SetCursor(pos);
        SetSelectionPoints(anchor_, cursor_);
        break;
    }
}

// Gives whether a drag by lines has begun. With ctrl all is selected and none begins.
bool TextViewState::MouseDownMargin(TextPos pos, bool shift, bool ctrl) {
    if (ctrl) {
        SelectAll();
        return false;
    }
    pos = Clamp(pos);
    // With shift the old anchor stays, so the selection is drawn out from there.
    if (!shift) anchor_ = {0, pos.y};
    anchor_ = Clamp(anchor_);
    mouseSelecting_ = true;
    mouseMode_ = MouseMode::Lines;
    MouseSelect(pos);
    return true;
}

void TextViewState::MouseDownText(TextPos pos, bool shift, bool ctrl) {
    // Comes first, as the anchor is taken from the clamped cursor.
    SetCursor(pos);
    if (!shift) anchor_ = cursor_;
    anchor_ = Clamp(anchor_);
    mouseSelecting_ = true;
    mouseMode_ = ctrl ? MouseMode::Words : MouseMode::Chars;
    MouseSelect(cursor_);
}

// Selects the word at pos. A drag that follows goes on word by word.
void TextViewState::MouseDoubleClick(TextPos pos) {
    SetCursor(pos);
    anchor_ = cursor_;
    mouseSelecting_ = true;
    mouseMode_ = MouseMode::Words;
    MouseSelect(cursor_);
}

void TextViewState::MouseMove(TextPos pos, bool inMargin) {
    if (!mouseSelecting_) return;
    // Once the mouse leaves the margin the drag goes by characters, and coming back doesn't return
    // it to lines.
    if (mouseMode_ == MouseMode::Lines && !inMargin) mouseMode_ = MouseMode::Chars;
    MouseSelect(pos);
}

void TextViewState::MouseUp(TextPos pos) {
    if (!mouseSelecting_) return;
    pos = Clamp(pos);
    MouseSelect(pos);
    mouseSelecting_ = false;
    // MouseSelect left the cursor at the start of the line. After a drag downward it now moves to
    // the selection's far end.
    if (mouseMode_ == MouseMode::Lines) SetCursor(Before(pos, anchor_) ? TextPos{0, pos.y} : LineEnd(pos.y));
}

bool TextViewState::MouseTick(int x, int y) {
    if (!mouseSelecting_) return false;
    const int lineHeight = std::max(lineHeight_, 1);
    bool scrolled = false;
    if (y < 0)
        scrolled |= SetTopLine(topLine_ - (y < -lineHeight ? 3 : 1));
    else if (y >= clientHeight_)
        scrolled |= SetTopLine(topLine_ + (y - clientHeight_ >= lineHeight ? 3 : 1));
    if (x < 0)
        scrolled |= SetFirstColumn(firstColumn_ - 1);
    else if (x >= clientWidth_)
        scrolled |= SetFirstColumn(firstColumn_ + 1);
    // The text under a resting mouse changes only by scrolling, so otherwise the selection can
    // stay.
    if (scrolled) {
        SetCursor(MousePointToTextPos(x, y));
        SetSelectionPoints(anchor_, cursor_);
    }
    return scrolled;
}

void TextViewState::MouseRightDown(TextPos pos) {
    pos = Clamp(pos);
    // A right click inside the selection leaves it and the cursor alone.
    if (IsInsideSelection(pos)) return;
    SetCursor(pos);
    anchor_ = cursor_;
    SetSelectionPoints(cursor_, cursor_);
}

void TextViewState::CollapseSelectionAt(TextPos pos) {
    SetCursor(pos);
    SetSelectionPoints(cursor_, cursor_);
}

void TextViewState::SelectFoundText(TextPos pos, int length) {
    pos = Clamp(pos);
    // The length is in bytes, and a negative one counts as 0. The cursor ends up behind the match,
    // the selection's start before it.
    SetCursor({pos.x + std::max(length, 0), pos.y});
    anchor_ = cursor_;
    SetSelectionPoints(pos, cursor_);
    MakeVisible(cursor_);
}

// A line out of range ends up at the nearest one, through the clamping in SetCursor.
void TextViewState::GoToLine(int line) {
    SetCursor({0, line});
    anchor_ = cursor_;
    SetSelectionPoints(cursor_, cursor_);
    MakeVisible(cursor_);
}

void TextViewState::ToggleNumberedBookmark(int n) {
    if (!buffer_ || n < 0 || n > 9) return;
    const int line = Clamp(cursor_).y;
    const uint32_t bit = CCrystalTextWndBuffer::NumberedBookmark(n);
    buffer_->SetLineFlag(line, bit, !(buffer_->GetLineFlags(line) & bit), true);
}

bool TextViewState::GoToNumberedBookmark(int n) {
    if (!buffer_ || n < 0 || n > 9) return false;
    const int line = buffer_->FindLineWithFlag(CCrystalTextWndBuffer::NumberedBookmark(n));
    // Leaves the cursor where it is when no line carries the bookmark.
    if (line < 0) return false;
    GoToLine(line);
    return true;
}

void TextViewState::ClearNumberedBookmarks() {
    if (!buffer_) return;
    for (int line = 0, count = buffer_->GetLineCount(); line < count; ++line)
        for (int n = 0; n <= 9; ++n)
            if (buffer_->GetLineFlags(line) & CCrystalTextWndBuffer::NumberedBookmark(n))
                buffer_->SetLineFlag(line, CCrystalTextWndBuffer::NumberedBookmark(n), false, false);
}

void TextViewState::ToggleBookmark() {
    if (!buffer_) return;
    const int line = Clamp(cursor_).y;
    const uint32_t bit = CCrystalTextWndBuffer::kBookmark;
    buffer_->SetLineFlag(line, bit, !(buffer_->GetLineFlags(line) & bit), false);
    // The one just removed may have been the last, so the buffer is asked again.
    hasBookmarks_ = buffer_->FindLineWithFlag(bit) >= 0;
}

bool TextViewState::NextBookmark() {
    if (!buffer_) return false;
    // The search sets out from the cursor's line; a negative answer means there is none to go to.
    const int line = buffer_->FindNextBookmarkLine(Clamp(cursor_).y);
    if (line < 0) return false;
    GoToLine(line);
    return true;
}

bool TextViewState::PrevBookmark() {
    if (!buffer_) return false;
    const int line = buffer_->FindPrevBookmarkLine(Clamp(cursor_).y);
    if (line < 0) return false;
    GoToLine(line);
    return true;
}

void TextViewState::ClearBookmarks() {
    if (!buffer_) return;
    for (int line = 0, count = buffer_->GetLineCount(); line < count; ++line)
        if (buffer_->GetLineFlags(line) & CCrystalTextWndBuffer::kBookmark)
            buffer_->SetLineFlag(line, CCrystalTextWndBuffer::kBookmark, false, false);
    hasBookmarks_ = false;
}
