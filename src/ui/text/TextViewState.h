#pragma once
// What the read-only text window knows besides its buffer, without Qt: the
// scroll position, cursor, anchor and selection, the metrics it lays lines
// out with, and the cached display lengths; the moves of the keys, the
// selection by mouse and the bookmark commands. The window feeds it sizes and
// events and paints what it says.
//
// A line that is valid UTF-8 shows decoded, any other line byte by byte (as
// Windows-1252); either way a character takes one display column, a tab runs
// to the next multiple of the tab size, and positions are byte offsets that
// never stand inside a character.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/text/TextBuffer.h"

class TextViewState {
public:
    static constexpr int kTabSize = 4;
    static constexpr int kMarginWidth = 20;

    // Flags of UpdateView.
    static constexpr int kUpdateHorzScrollBar = 0x1;
    static constexpr int kUpdateVertScrollBar = 0x2;
    static constexpr int kUpdateSingleLine = 0x100;
    static constexpr int kUpdateReset = 0x1000;

    // The last search, forgotten by Reset.
    struct Search {
        bool made = false;
        std::string text;
        uint32_t flags = 0;  // match case 1, whole word 2, upward 0x10
    };

    TextViewState() { Reset(); }

    // Attaches buffer (not owned; null for none) and resets the view. The
    // view changes nothing in it but the bookmark flags.
    void AttachBuffer(CCrystalTextWndBuffer* buffer);
    const CCrystalTextWndBuffer* Buffer() const { return buffer_; }
    // Forgets everything derived from the buffer and the font.
    void Reset();
    // After a change of the buffer: brings the cursor back into the text and
    // forgets the display lengths from line on (only line's with
    // kUpdateSingleLine), the longest line with kUpdateHorzScrollBar; with
    // kUpdateReset, Reset alone.
    void UpdateView(int flags, int line);
    // After the buffer lost its first count lines: the scroll position, the
    // cursor and the selection move up with the text they stood in (a point
    // in a lost line goes to the start), and the lines left keep their
    // cached lengths.
    void FirstLinesRemoved(int count);

    // The buffer's lines; without a buffer, one empty line.
    int LineCount() const;
    std::string_view LineText(int line) const;
    uint32_t LineFlags(int line) const;
    // Whether line shows decoded as UTF-8 (else byte by byte).
    bool LineIsUtf8(int line) const;

    // Character boundaries: the byte offset of the character after (before)
    // offset, clamped to the line.
    int NextCharOffset(int line, int offset) const;
    int PrevCharOffset(int line, int offset) const;
    // pos brought into the text: line within the buffer, offset within its
    // line and on a character boundary.
    TextPos Clamp(TextPos pos) const;

    int DisplayColumn(int line, int offset) const;
    int LineDisplayLength(int line);
    int LongestLine();
    // The offset at display column (vertical moves): a tab that passes column
    // is taken when its start lies more than half a tab before it.
    int OffsetAtColumn(int line, int column) const;

    // Metrics: line height and character width in pixels, and the client
    // area; screen lines and columns follow from them.
    void SetMetrics(int lineHeight, int charWidth);
    void SetClientSize(int width, int height);
    int LineHeight() const { return lineHeight_; }
    int CharWidth() const { return charWidth_; }
    int ScreenLines() const;
    int ScreenColumns() const;

    // Client point to text position and back. The mouse form first moves the
    // point right by half a character so a click takes the nearer boundary.
    TextPos PointToTextPos(int x, int y) const;
    TextPos MousePointToTextPos(int x, int y) const { return PointToTextPos(x + charWidth_ / 2, y); }
    std::pair<int, int> TextPosToPoint(TextPos pos) const;

    int TopLine() const { return topLine_; }
    int FirstColumn() const { return firstColumn_; }
    // Set the scroll position, kept within the text; true when it changed.
    bool SetTopLine(int line);
    bool SetFirstColumn(int column);
    // Scrolls so pos is visible; gives whether the top line and the first
    // column changed.
    std::pair<bool, bool> MakeVisible(TextPos pos);
    // Wheel delta in eighths of a degree (120 a notch): whole notches move the
    // top line by delta / line height, remainder dropped; the small steps of
    // touchpads add up until they make a line. True when the top line moved.
    bool Wheel(int delta);
    // The scroll bars: the largest position and the page; a bar is needed
    // when the largest position is above 0.
    int VertScrollMax() const;
    int HorzScrollMax();
    // The scroll bar codes. Line and page steps move by 1 and by a page less
    // one; Bottom puts the last line just above the window's bottom row;
    // Track goes to position. True when the scroll position changed.
    enum class ScrollAction { LineUp, LineDown, PageUp, PageDown, Top, Bottom, Track };
    bool ScrollVert(ScrollAction action, int position = 0);
    bool ScrollHorz(ScrollAction action, int position = 0);
    // When all lines (columns) fit, the scroll position returns to 0; true
    // when it moved.
    bool FitVert();
    bool FitHorz();

    TextPos Cursor() const { return cursor_; }
    // Moves the cursor (clamped) and recomputes the ideal column.
    void SetCursor(TextPos pos);
    int IdealColumn() const { return idealColumn_; }
    void SetIdealColumn(int column) { idealColumn_ = column; }
    TextPos Anchor() const { return anchor_; }
    void SetAnchor(TextPos pos) { anchor_ = Clamp(pos); }
    // Selection points as set, and ordered (earlier first).
    void SetSelection(TextPos start, TextPos end);
    std::pair<TextPos, TextPos> Selection() const;
    bool SelectionEmpty() const { return selStart_ == selEnd_; }
    // Whether pos is inside the selection, which shows (and counts) only
    // while the window has the focus or the find dialog is open.
    bool IsInsideSelection(TextPos pos) const;
    bool SelectionShown() const { return hasFocus_ || findDialogOpen_; }

    bool HasFocus() const { return hasFocus_; }
    void SetFocus(bool focus) { hasFocus_ = focus; }
    bool FindDialogOpen() const { return findDialogOpen_; }
    void SetFindDialogOpen(bool open) { findDialogOpen_ = open; }
    Search& LastSearch() { return lastSearch_; }
    const Search& LastSearch() const { return lastSearch_; }
    bool HasBookmarks() const { return hasBookmarks_; }
    void SetHasBookmarks(bool has) { hasBookmarks_ = has; }

    // Lines from first to last, both included.
    struct LineSpan {
        int first = 0;
        int last = -1;
        friend bool operator==(const LineSpan&, const LineSpan&) = default;
    };
    // Sets the selection points (in the order given) and notes the rows
    // whose look changes: when only the end moved, those between the old and
    // the new end; else those of the old selection and of the new one.
    void SetSelectionPoints(TextPos start, TextPos end);
    // The rows noted since the last call, for the window to repaint.
    std::vector<LineSpan> TakeDirtyLines();

    // The moves of the keys. select extends the selection from the anchor;
    // without it a non-empty selection collapses as each move says, and the
    // anchor follows the cursor. Each ends with the cursor made visible.
    void MoveLeft(bool select);
    void MoveRight(bool select);
    void MoveWordLeft(bool select);
    void MoveWordRight(bool select);
    void MoveUp(bool select);
    void MoveDown(bool select);
    void MoveHome(bool select);
    void MoveEnd(bool select);
    void MovePageUp(bool select);
    void MovePageDown(bool select);
    void MoveTextBegin(bool select);
    void MoveTextEnd(bool select);
    // The top line moves by one; cursor and selection stay.
    void ScrollUpLine();
    void ScrollDownLine();
    // Selects from (0, 0) to the end, the cursor at the end; the anchor stays
    // and nothing scrolls.
    void SelectAll();
    // The start (end) of the run of word characters around pos.
    TextPos WordStart(TextPos pos) const;
    TextPos WordEnd(TextPos pos) const;

    // Selection with the left button held: by characters, whole words (Ctrl,
    // double click) or whole lines (margin).
    enum class MouseMode { Chars, Words, Lines };
    bool MouseSelecting() const { return mouseSelecting_; }
    MouseMode MouseSelectMode() const { return mouseMode_; }
    // A press in the margin: Ctrl selects all (false: no selection by mouse
    // starts), else line selection from the clicked line.
    bool MouseDownMargin(TextPos pos, bool shift, bool ctrl);
    // A press in the text outside the selection.
    void MouseDownText(TextPos pos, bool shift, bool ctrl);
    // A double click: the word there, then word selection.
    void MouseDoubleClick(TextPos pos);
    // The mouse moved to pos while selecting; inMargin false ends line mode.
    void MouseMove(TextPos pos, bool inMargin);
    // The button went up at pos: the last step, then selection by mouse ends.
    void MouseUp(TextPos pos);
    // Ends selection by mouse where it stands (focus lost).
    void EndMouseSelection() { mouseSelecting_ = false; }
    // A tick of the selection timer with the mouse at client point (x, y):
    // outside the client area the view scrolls toward it (3 lines when more
    // than a line height away) and the selection follows by characters.
    // True when it scrolled.
    bool MouseTick(int x, int y);
    // A right press: outside the selection the cursor and an empty
    // selection go there.
    void MouseRightDown(TextPos pos);
    // A left release on the selection that never started a drag.
    void CollapseSelectionAt(TextPos pos);

    // Selects a found text of length bytes at pos, the cursor and the anchor
    // at its end, made visible.
    void SelectFoundText(TextPos pos, int length);

    // Bookmarks on the cursor line; without a buffer nothing happens. The
    // go-to commands give whether the cursor moved.
    void ToggleNumberedBookmark(int n);
    bool GoToNumberedBookmark(int n);
    void ClearNumberedBookmarks();
    void ToggleBookmark();
    bool NextBookmark();
    bool PrevBookmark();
    void ClearBookmarks();

private:
    void FinishMove(bool select, bool keepIdealColumn = false);
    // Cursor, anchor and an empty selection at the start of line, made visible.
    void GoToLine(int line);
    void MouseSelect(TextPos pos);
    TextPos LineEnd(int line) const;
    char32_t CharAt(int line, int offset) const;
    char32_t CharBefore(int line, int offset) const;
    void NoteLines(TextPos a, TextPos b);

    struct LineInfo {
        int displayLength = -1;
        int8_t utf8 = -1;  // -1 not known
    };
    LineInfo& Info(int line) const;
    int CharLength(std::string_view text, size_t offset, bool utf8) const;

    CCrystalTextWndBuffer* buffer_ = nullptr;
    int topLine_ = 0;
    int firstColumn_ = 0;
    int lineHeight_ = -1;
    int charWidth_ = -1;
    int clientWidth_ = 0;
    int clientHeight_ = 0;
    int longestLine_ = -1;
    int idealColumn_ = -1;
    int wheelRest_ = 0;
    mutable std::vector<LineInfo> lines_;
    TextPos cursor_;
    TextPos anchor_;
    TextPos selStart_;
    TextPos selEnd_;
    bool hasFocus_ = false;
    bool findDialogOpen_ = false;
    bool hasBookmarks_ = false;
    bool mouseSelecting_ = false;
    MouseMode mouseMode_ = MouseMode::Chars;
    std::vector<LineSpan> dirty_;
    Search lastSearch_;
};
