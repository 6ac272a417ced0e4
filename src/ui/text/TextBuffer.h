#pragma once
// The line store behind the read-only coloured text window: lines of bytes
// with, per line, bookmark flags, a margin icon number, whole-line colours and
// coloured ranges. Positions are (byte offset, line index) pairs; offsets
// count bytes because the code that colours log lines counts bytes. No Qt.
//
// A line index outside the buffer, an offset outside its line or a start
// after its end throws std::out_of_range; the window clamps what it passes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/Helpers.h"

struct TextPos {
    int x = 0;  // byte offset in the line; may equal the line's length
    int y = 0;  // line index
    friend bool operator==(const TextPos&, const TextPos&) = default;
};

// One coloured stretch of a line, from start to the next range's start (the
// last one to the line's end).
struct TextColorRange {
    int start = 0;
    // 0: text is an index into the window's colour palette and the range has
    // no background of its own; else text and bk are colours.
    uint8_t rgb = 0;
    ColorRef text = 0;
    ColorRef bk = 0;
    friend bool operator==(const TextColorRange&, const TextColorRange&) = default;
};

struct TextLine {
    std::string text;
    uint32_t flags = 0;     // bookmark bits
    uint32_t lineData = 0;  // margin icon number, 0 for none
    ColorRef textColor = kDefaultColor;
    ColorRef bkColor = kDefaultColor;
    std::vector<TextColorRange> ranges;
};

class CCrystalTextWndBuffer {
public:
    // Flag bits: numbered bookmarks 0-9 and the plain bookmark.
    static constexpr uint32_t NumberedBookmark(int n) { return 1u << n; }
    static constexpr uint32_t kBookmark = 0x80000;

    // Appends one empty line.
    void InitEmpty();
    void RemoveAllLines();

    int GetLineCount() const { return int(lines_.size()); }
    int GetLineLength(int line) const { return int(Line(line).text.size()); }
    const char* GetLineChars(int line) const { return Line(line).text.data(); }
    std::string_view GetLineText(int line) const { return Line(line).text; }

    uint32_t GetLineFlags(int line) const { return Line(line).flags; }
    // Sets or clears the one bit of mask on line (-1: the line that holds it
    // now). A mask of other than one bit changes nothing. exclusive with set
    // first clears the bit where it stands, so it marks at most one line.
    void SetLineFlag(int line, uint32_t mask, bool set, bool exclusive);
    // The first line holding the one bit of mask; -1 when none or when mask
    // is not a single bit.
    int FindLineWithFlag(uint32_t mask) const;
    // The next (previous) line with the plain bookmark after (before) line,
    // wrapping once round the buffer; line itself when it is the only one;
    // -1 when there is none.
    int FindNextBookmarkLine(int line) const;
    int FindPrevBookmarkLine(int line) const;

    void GetLineColors(int line, ColorRef& text, ColorRef& bk) const;
    void SetLineColors(int line, ColorRef text, ColorRef bk);
    // 0 for a line at or past the end.
    uint32_t GetLineData(int line) const;
    void SetLineData(int line, uint32_t value);
    void GetLineColorRanges(int line, std::vector<TextColorRange>& out) const { out = Line(line).ranges; }
    const std::vector<TextColorRange>& LineColorRanges(int line) const { return Line(line).ranges; }
    void SetLineColorRanges(int line, const std::vector<TextColorRange>& ranges);

    // The bytes from start to end, lines joined by lineBreak.
    std::string GetText(TextPos start, TextPos end, std::string_view lineBreak = "\r\n") const;
    // Inserts text at pos: CR and CR LF break lines, a lone LF stays in its
    // line. New lines have no attributes; pos's line keeps its own. Returns
    // the position right after the inserted text.
    TextPos InsertText(TextPos pos, std::string_view text);
    // Removes the bytes from start to end; the first line keeps its attributes.
    void DeleteText(TextPos start, TextPos end);
    // Removes the first count lines with their attributes, at most all but
    // the last.
    void RemoveFirstLines(int count);

private:
    const TextLine& Line(int line) const;
    TextLine& Line(int line);
    void CheckPos(TextPos pos) const;
    void CheckRange(TextPos start, TextPos end) const;

    std::vector<TextLine> lines_;
};
