#pragma once
// What the read-only text window knows besides its buffer, without Qt: the
// scroll position, cursor, anchor and selection, the metrics it lays lines
// out with, and the cached display lengths. The window feeds it sizes and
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

#include "ui/TextBuffer.h"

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

    // Attaches buffer (not owned; null for none) and resets the view.
    void AttachBuffer(const CCrystalTextWndBuffer* buffer);
    const CCrystalTextWndBuffer* Buffer() const { return buffer_; }
    // Forgets everything derived from the buffer and the font.
    void Reset();
    // After a change of the buffer: brings the cursor back into the text and
    // forgets the display lengths from line on (only line's with
    // kUpdateSingleLine), the longest line with kUpdateHorzScrollBar; with
    // kUpdateReset, Reset alone.
    void UpdateView(int flags, int line);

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

private:
    struct LineInfo {
        int displayLength = -1;
        int8_t utf8 = -1;  // -1 not known
    };
    LineInfo& Info(int line) const;
    int CharLength(std::string_view text, size_t offset, bool utf8) const;

    const CCrystalTextWndBuffer* buffer_ = nullptr;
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
    Search lastSearch_;
};
