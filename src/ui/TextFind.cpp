/*
 * Finds a string in the lines of a text view, forward or upward from a position, optionally
 * wrapping round. Pattern and line are both decoded to characters, folded unless case matters, and
 * compared one to one; byte offsets recorded beside the characters turn a hit back into a position
 * and length. Lines are searched one at a time, so no match spans two.
 */
#include "ui/TextFind.h"

#include <algorithm>
#include <vector>

#include "foundation/text/TextConvert.h"
#include "ui/TextChars.h"

namespace {

// A line as characters, with the byte offset of each (and of the end).
struct Chars {
    std::vector<char32_t> chars;
    // One entry longer than chars: the UTF-8 text "aéb" gives 0, 1, 3, 4.
    std::vector<int> offsets;

    void Read(std::string_view text, bool utf8, bool fold) {
        chars.clear();
        offsets.clear();
        for (size_t i = 0; i < text.size();) {
            int length = 1;
            const char32_t c = DecodeLineChar(text, i, utf8, &length);
            chars.push_back(fold ? FoldChar(c) : c);
            offsets.push_back(int(i));
            i += size_t(length);
        }
        offsets.push_back(int(text.size()));
    }
};

class Finder {
public:
    Finder(const TextViewState& view, std::string_view what, uint32_t flags)
        : view_(view), fold_(!(flags & kFindMatchCase)), wholeWord_(flags & kFindWholeWord) {
        // The pattern's encoding is judged on its own, so a UTF-8 pattern can match a line shown
        // byte by byte.
        pattern_.Read(what, IsValidUtf8(what), fold_);
    }

    bool Empty() const { return pattern_.chars.empty(); }

    // The first match in line starting at or after byte from (Last: the
    // last one starting before byte before).
    std::optional<FoundText> First(int line, int from) {
        Load(line);
        for (size_t i = 0; i + pattern_.chars.size() <= line_.chars.size(); ++i)
            if (line_.offsets[i] >= from && MatchAt(i)) return Found(line, i);
        return std::nullopt;
    }
    std::optional<FoundText> Last(int line, int before) {
        Load(line);
        const size_t m = pattern_.chars.size();
        // Without this test the unsigned subtraction below would wrap. With 5 characters and a
        // pattern of 2, the loop tries 3, 2, 1, 0.
        if (line_.chars.size() < m) return std::nullopt;
        for (size_t i = line_.chars.size() - m + 1; i-- > 0;)
            if (line_.offsets[i] < before && MatchAt(i)) return Found(line, i);
        return std::nullopt;
    }

private:
    FoundText Found(int line, size_t i) const {
        const int x = line_.offsets[i];
        // The length is in the line's bytes, which can differ from the pattern's.
        return {{x, line}, line_.offsets[i + pattern_.chars.size()] - x};
    }
    void Load(int line) { line_.Read(view_.LineText(line), view_.LineIsUtf8(line), fold_); }

    bool MatchAt(size_t i) const {
        const size_t m = pattern_.chars.size();
        if (!std::equal(pattern_.chars.begin(), pattern_.chars.end(), line_.chars.begin() + ptrdiff_t(i))) return false;
        if (!wholeWord_) return true;
        // Only the match's neighbours count; either end of the line is a boundary.
        if (i > 0 && IsWordChar(line_.chars[i - 1])) return false;
        return i + m >= line_.chars.size() || !IsWordChar(line_.chars[i + m]);
    }

    const TextViewState& view_;
    bool fold_;
    bool wholeWord_;
    Chars pattern_;
    Chars line_;
};

}  // namespace

std::optional<FoundText> FindInText(const TextViewState& view, std::string_view what, TextPos start, uint32_t flags,
                                  bool wrap) {
    Finder finder(view, what, flags);
    if (finder.Empty()) return std::nullopt;
    start = view.Clamp(start);
    const int count = view.LineCount();
    if (!(flags & kFindUp)) {
        // A match starting exactly at start.x counts here.
        for (int line = start.y; line < count; ++line)
            if (auto found = finder.First(line, line == start.y ? start.x : 0)) return found;
        // The start line comes round again from offset 0, for matches before start.x.
        if (wrap)
            for (int line = 0; line <= start.y; ++line)
                if (auto found = finder.First(line, 0)) return found;
        return std::nullopt;
    }
    constexpr int kAll = 1 << 30;
    // Upward, a match must start strictly before start.x; one at start.x is found only after
    // wrapping.
    for (int line = start.y; line >= 0; --line)
        if (auto found = finder.Last(line, line == start.y ? start.x : kAll)) return found;
    if (wrap)
        for (int line = count - 1; line >= start.y; --line)
            if (auto found = finder.Last(line, kAll)) return found;
    return std::nullopt;
}
