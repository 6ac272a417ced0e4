/*
 * Searches the view line by line for a pattern that is decoded once into code points. FindInText
 * decides which lines are looked at and in what order, and hands each to a Finder. Its First and
 * Last both run on Scan, which does the matching, so a match lies within one line. Pattern and
 * text pass through the same Char and are folded alike, while results are byte offsets.
 */
#include "ui/text/TextFind.h"

#include <algorithm>
#include <vector>

#include "foundation/text/TextConvert.h"
#include "ui/text/TextChars.h"

namespace {

// Reads the lines character by character as they show, folded when asked,
// without copying them: most characters are ASCII and cost a compare.
class Finder {
public:
    Finder(const TextViewState& view, std::string_view what, uint32_t flags)
        : view_(view), fold_(!(flags & kFindMatchCase)), wholeWord_(flags & kFindWholeWord) {
        // The pattern's encoding is judged apart from the lines', so a Windows-1252 pattern can
        // match a UTF-8 line.
        const bool utf8 = IsValidUtf8(what);
        for (size_t i = 0; i < what.size();) {
            int length = 1;
            pattern_.push_back(Char(what, i, utf8, &length));
            i += size_t(length);
        }
    }

    // Has to be asked before First or Last, as Scan reads pattern_[0].
    bool Empty() const { return pattern_.empty(); }

    // The first match in line starting at or after byte from.
    std::optional<FoundText> First(int line, int from) {
        std::optional<FoundText> found;
        Scan(line, [&](int start, int end) {
            if (start < from) return false;
            found = FoundText{{start, line}, end - start};
            return true;
        });
        return found;
    }
    // The last match in line starting before byte before.
    std::optional<FoundText> Last(int line, int before) {
        std::optional<FoundText> found;
        Scan(line, [&](int start, int end) {
            // Scan runs forward, so each match replaces the one before it until one starts too
            // late.
            if (start >= before) return true;
            found = FoundText{{start, line}, end - start};
            return false;
        });
        return found;
    }

private:
    char32_t Char(std::string_view text, size_t i, bool utf8, int* length) const {
        const auto byte = uint8_t(text[i]);
        if (byte < 0x80) {
            *length = 1;
            return fold_ && byte >= 'A' && byte <= 'Z' ? char32_t(byte + 32) : char32_t(byte);
        }
        const char32_t c = DecodeLineChar(text, i, utf8, length);
        return fold_ ? FoldChar(c) : c;
    }

    // Calls match(start, end) for every match in order until it gives true.
    template <typename Match>
    void Scan(int line, Match&& match) const {
        const std::string_view text = view_.LineText(line);
        const bool utf8 = view_.LineIsUtf8(line);
        // Zero is no word character, so the line's start counts as a word boundary.
        char32_t before = 0;
        for (size_t i = 0; i < text.size();) {
            int length = 1;
            const char32_t c = Char(text, i, utf8, &length);
            if (c == pattern_[0] && (!wholeWord_ || !IsWordChar(before))) {
                size_t end = i + size_t(length);
                size_t k = 1;
                for (; k < pattern_.size() && end < text.size(); ++k) {
                    int n = 1;
                    if (Char(text, end, utf8, &n) != pattern_[k]) break;
                    end += size_t(n);
                }
                if (k == pattern_.size()) {
                    int n = 1;
                    const bool wordAfter = end < text.size() && IsWordChar(Char(text, end, utf8, &n));
                    if ((!wholeWord_ || !wordAfter) && match(int(i), int(end))) return;
                }
            }
            before = c;
            // Goes on by one character even after a match, so overlapping ones are seen: "aa" in
            // "aaa" matches at 0 and 1, and Last can give 1.
            i += size_t(length);
        }
    }

    const TextViewState& view_;
    bool fold_;
    bool wholeWord_;
    std::vector<char32_t> pattern_;
};

}  // namespace

std::optional<FoundText> FindInText(const TextViewState& view, std::string_view what, TextPos start, uint32_t flags,
                                  bool wrap) {
    Finder finder(view, what, flags);
    if (finder.Empty()) return std::nullopt;
    start = view.Clamp(start);
    const int count = view.LineCount();
    if (!(flags & kFindUp)) {
        for (int line = start.y; line < count; ++line)
            if (auto found = finder.First(line, line == start.y ? start.x : 0)) return found;
        // The start line is searched again, now whole, for matches before start.x.
        if (wrap)
            for (int line = 0; line <= start.y; ++line)
                if (auto found = finder.First(line, 0)) return found;
        return std::nullopt;
    }
    // Stands for no limit, so that Last takes every match in the line.
    constexpr int kAll = 1 << 30;
    for (int line = start.y; line >= 0; --line)
        if (auto found = finder.Last(line, line == start.y ? start.x : kAll)) return found;
    if (wrap)
        for (int line = count - 1; line >= start.y; --line)
            if (auto found = finder.Last(line, kAll)) return found;
    return std::nullopt;
}
