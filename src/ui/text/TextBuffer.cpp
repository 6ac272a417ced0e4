/*
 * Stores text as a vector of lines and edits it by splitting and joining them at byte positions.
 * Public methods check their indexes first, through Line, CheckPos or CheckRange, and then use
 * lines_ directly. Attributes live inside the line object, so they move with it when lines are
 * inserted or erased around it and vanish when it is erased. A buffer without lines has no valid
 * position at all, so InitEmpty must run before text can be inserted.
 */
#include "ui/text/TextBuffer.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>

namespace {

bool OneBit(uint32_t mask) { return std::has_single_bit(mask); }

}  // namespace

const TextLine& CCrystalTextWndBuffer::Line(int line) const {
    if (line < 0 || line >= GetLineCount()) throw std::out_of_range("text buffer: no line " + std::to_string(line));
    return lines_[size_t(line)];
}

TextLine& CCrystalTextWndBuffer::Line(int line) {
    // Dropping const is allowed because this overload runs only on a buffer that is not const
    // itself.
    return const_cast<TextLine&>(static_cast<const CCrystalTextWndBuffer*>(this)->Line(line));
}

// GetLineLength goes through Line, so a bad line index throws here too. An offset equal to the
// length is valid: it is the place behind the last byte.
void CCrystalTextWndBuffer::CheckPos(TextPos pos) const {
    if (pos.x < 0 || pos.x > GetLineLength(pos.y))
        throw std::out_of_range("text buffer: no offset " + std::to_string(pos.x) + " in line " + std::to_string(pos.y));
}

void CCrystalTextWndBuffer::CheckRange(TextPos start, TextPos end) const {
    CheckPos(start);
    CheckPos(end);
    if (start.y > end.y || (start.y == end.y && start.x > end.x))
        throw std::out_of_range("text buffer: range ends before it starts");
}

void CCrystalTextWndBuffer::InitEmpty() { lines_.emplace_back(); }

void CCrystalTextWndBuffer::RemoveAllLines() { lines_.clear(); }

// With -1 the line found already holds the bit, so this form is useful for clearing only. An
// exclusive set clears just the first holder, so the bit stays on at most one line as long as it
// is set exclusively each time.
void CCrystalTextWndBuffer::SetLineFlag(int line, uint32_t mask, bool set, bool exclusive) {
    if (!OneBit(mask)) return;
    if (line == -1) {
        line = FindLineWithFlag(mask);
        if (line == -1) return;
    }
    TextLine& target = Line(line);
    const uint32_t flags = set ? target.flags | mask : target.flags & ~mask;
    if (flags == target.flags) return;
    if (exclusive && set) {
        // The target lacks the bit at this point, so the holder found is another line.
        const int holder = FindLineWithFlag(mask);
        if (holder != -1) lines_[size_t(holder)].flags &= ~mask;
    }
    target.flags = flags;
}

int CCrystalTextWndBuffer::FindLineWithFlag(uint32_t mask) const {
    if (!OneBit(mask)) return -1;
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].flags & mask) return int(i);
    return -1;
}

int CCrystalTextWndBuffer::FindNextBookmarkLine(int line) const {
    const int count = GetLineCount();
    for (int i = std::max(line + 1, 0); i < count; ++i)
        if (lines_[size_t(i)].flags & kBookmark) return i;
    for (int i = 0; i < count; ++i)
        if (lines_[size_t(i)].flags & kBookmark) return i;
    return -1;
}

int CCrystalTextWndBuffer::FindPrevBookmarkLine(int line) const {
    // Called for its range check alone: the loop below starts at line - 1 and would read outside
    // the buffer for a line too large.
    Line(line);
    for (int i = line - 1; i >= 0; --i)
        if (lines_[size_t(i)].flags & kBookmark) return i;
    for (int i = GetLineCount() - 1; i >= 0; --i)
        if (lines_[size_t(i)].flags & kBookmark) return i;
    return -1;
}

void CCrystalTextWndBuffer::GetLineColors(int line, ColorRef& text, ColorRef& bk) const {
    const TextLine& l = Line(line);
    text = l.textColor;
    bk = l.bkColor;
}

void CCrystalTextWndBuffer::SetLineColors(int line, ColorRef text, ColorRef bk) {
    TextLine& l = Line(line);
    l.textColor = text;
    l.bkColor = bk;
}

uint32_t CCrystalTextWndBuffer::GetLineData(int line) const {
    return line >= GetLineCount() ? 0 : Line(line).lineData;
}

void CCrystalTextWndBuffer::SetLineData(int line, uint32_t value) { Line(line).lineData = value; }

void CCrystalTextWndBuffer::SetLineColorRanges(int line, const std::vector<TextColorRange>& ranges) {
    TextLine& l = Line(line);
    // A caller may pass back the reference that LineColorRanges gave for this same line; nothing
    // needs copying then.
    if (&l.ranges != &ranges) l.ranges = ranges;
}

std::string CCrystalTextWndBuffer::GetText(TextPos start, TextPos end, std::string_view lineBreak) const {
    CheckRange(start, end);
    if (start.y == end.y) return lines_[size_t(start.y)].text.substr(size_t(start.x), size_t(end.x - start.x));
    // One allocation: a whole log copied at once stays linear in its size.
    size_t size = lines_[size_t(start.y)].text.size() - size_t(start.x) + size_t(end.x);
    for (int y = start.y + 1; y < end.y; ++y) size += lines_[size_t(y)].text.size();
    // One break per line crossed: "abc", "de", "fgh" from offset 1 of the first to offset 2 of the
    // last gives 4 + 2 bytes of text and two breaks of 2, so 10.
    size += size_t(end.y - start.y) * lineBreak.size();
    std::string text;
    text.reserve(size);
    text.append(lines_[size_t(start.y)].text, size_t(start.x));
    text += lineBreak;
    for (int y = start.y + 1; y < end.y; ++y) {
        text += lines_[size_t(y)].text;
        text += lineBreak;
    }
    text.append(lines_[size_t(end.y)].text, 0, size_t(end.x));
    return text;
}

// The line is cut at pos, the pieces are added, and the cut-off tail goes behind the last one.
// Inserting "X\rY" at offset 2 of "abcd" gives "abX" and "Ycd" and returns offset 1 of the second
// line. Text ending in CR leaves an empty piece, so the tail, or an empty line, follows the break.
TextPos CCrystalTextWndBuffer::InsertText(TextPos pos, std::string_view text) {
    CheckPos(pos);
    std::string tail = lines_[size_t(pos.y)].text.substr(size_t(pos.x));
    lines_[size_t(pos.y)].text.resize(size_t(pos.x));
    int y = pos.y;
    size_t begin = 0;
    for (;;) {
        const size_t cr = text.find('\r', begin);
        const std::string_view piece = text.substr(begin, cr == std::string_view::npos ? std::string_view::npos : cr - begin);
        lines_[size_t(y)].text += piece;
        if (cr == std::string_view::npos) break;
        begin = cr + 1;
        if (begin < text.size() && text[begin] == '\n') ++begin;
        // Inserting may move the whole vector, so the loop keeps the index y and no reference to a
        // line.
        lines_.insert(lines_.begin() + y + 1, TextLine{});
        ++y;
    }
    TextLine& last = lines_[size_t(y)];
    // The end is taken before the tail is added, or it would point behind the old text.
    const TextPos end{int(last.text.size()), y};
    last.text += tail;
    return end;
}

void CCrystalTextWndBuffer::DeleteText(TextPos start, TextPos end) {
    CheckRange(start, end);
    std::string& first = lines_[size_t(start.y)].text;
    if (start.y == end.y) {
        first.erase(size_t(start.x), size_t(end.x - start.x));
        return;
    }
    // The rest of the last line is copied before the erase below destroys it. Deleting from offset
    // 1 of "abc" to offset 2 of "fgh" leaves "ah", and the attributes of the last line are lost
    // with it.
    std::string kept = lines_[size_t(end.y)].text.substr(size_t(end.x));
    first.resize(size_t(start.x));
    first += kept;
    lines_.erase(lines_.begin() + start.y + 1, lines_.begin() + end.y + 1);
}

void CCrystalTextWndBuffer::RemoveFirstLines(int count) {
    // On a buffer without lines this gives -1, and nothing is erased.
    count = std::min(count, GetLineCount() - 1);
    if (count > 0) lines_.erase(lines_.begin(), lines_.begin() + count);
}
