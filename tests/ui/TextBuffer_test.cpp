/*
 * Tests the line buffer of the text view: inserting, deleting and reading text, and the colours,
 * data, flags and colour ranges kept for each line. Positions are an offset and a line, both
 * counted from 0. A table of cases fills a fresh buffer, runs a lambda that turns what it finds
 * into a string, and compares that string and the remaining lines. A second test makes calls
 * outside the text, which must throw and leave the lines as they were.
 */
#include "ui/text/TextBuffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Buffer = CCrystalTextWndBuffer;

// Each InitEmpty must add one empty line at the end, which then takes the text. An empty list
// leaves the buffer as it is. The lines must not contain a CR, which would split them.
void Fill(Buffer& b, const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        b.InitEmpty();
        b.InsertText({0, b.GetLineCount() - 1}, line);
    }
}

std::vector<std::string> Lines(const Buffer& b) {
    std::vector<std::string> lines;
    for (int i = 0; i < b.GetLineCount(); ++i) lines.emplace_back(b.GetLineText(i));
    return lines;
}

// Marks line 0 so a test can see which attributes a line kept.
void MarkFirstLine(Buffer& b) {
    // Each value differs from what IsPlain expects, so an attribute that was reset shows up.
    b.SetLineColors(0, 0x0000FF, 0xFFFFFF);
    b.SetLineData(0, 3);
    b.SetLineFlag(0, Buffer::kBookmark, true, false);
    b.SetLineColorRanges(0, {{1, 0, 2, 0}});
}

// The flags must equal the bookmark bit exactly, so an extra bit fails as well. Of the colour
// ranges only the number is compared.
bool HasMarks(const Buffer& b, int line) {
    ColorRef text = 0;
    ColorRef bk = 0;
    b.GetLineColors(line, text, bk);
    return text == 0x0000FF && bk == 0xFFFFFF && b.GetLineData(line) == 3 && b.GetLineFlags(line) == Buffer::kBookmark &&
           b.LineColorRanges(line).size() == 1;
}

// The state of a line on which nothing was set. It is not the opposite of HasMarks: a line that
// kept only some of its marks fails both.
bool IsPlain(const Buffer& b, int line) {
    ColorRef text = 0;
    ColorRef bk = 0;
    b.GetLineColors(line, text, bk);
    return text == kDefaultColor && bk == kDefaultColor && b.GetLineData(line) == 0 && b.GetLineFlags(line) == 0 &&
           b.LineColorRanges(line).empty();
}

TEST(TextBuffer, EditsAndSearches) {
    struct Case {
        const char* name;
        std::vector<std::string> before;
        std::function<std::string(Buffer&)> run;  // gives a result to compare
        std::string result;
        std::vector<std::string> after;
    };
    auto pos = [](TextPos p) { return std::to_string(p.x) + "," + std::to_string(p.y); };
    const Case cases[] = {
        {"CR LF and CR break lines", {""}, [&](Buffer& b) { return pos(b.InsertText({0, 0}, "a\r\nb\rc")); }, "1,2",
         {"a", "b", "c"}},
        {"a lone LF stays in the line", {""}, [&](Buffer& b) { return pos(b.InsertText({0, 0}, "x\ny")); }, "3,0",
         {"x\ny"}},
        {"a closing CR LF leaves an empty last line", {"ab"},
         [&](Buffer& b) { return pos(b.InsertText({2, 0}, "cd\r\n")); }, "0,1", {"abcd", ""}},
        {"the tail moves behind the last piece", {"abcd"},
         [&](Buffer& b) {
             MarkFirstLine(b);
             const TextPos end = b.InsertText({2, 0}, "X\r\nY");
             return pos(end) + (HasMarks(b, 0) && IsPlain(b, 1) ? " kept" : " lost");
         },
         "1,1 kept", {"abX", "Ycd"}},
        {"delete over three lines keeps the first line's attributes", {"abcd", "efg", "hij"},
         [&](Buffer& b) {
             MarkFirstLine(b);
             b.SetLineData(2, 9);
             b.DeleteText({2, 0}, {1, 2});
             return std::string(HasMarks(b, 0) ? "kept" : "lost");
         },
         "kept", {"abij"}},
        {"delete inside one line", {"abcdef"}, [&](Buffer& b) { return b.DeleteText({1, 0}, {4, 0}), std::string(); },
         "", {"aef"}},
        {"get text over two lines", {"abc", "def"},
         [&](Buffer& b) { return b.GetText({1, 0}, {2, 1}); }, "bc\r\nde", {"abc", "def"}},
        {"get text over three lines with a line break of one's own", {"abc", "def", "ghi"},
         [&](Buffer& b) { return b.GetText({2, 0}, {1, 2}, "\n"); }, "c\ndef\ng", {"abc", "def", "ghi"}},
        {"a mask of two bits changes nothing", {"a", "b"},
         [&](Buffer& b) {
             // 0x3 covers two bits, but a flag is a single bit. Setting it is ignored and
             // searching for it gives -1; neither call throws.
             b.SetLineFlag(1, 0x3, true, false);
             return std::to_string(b.GetLineFlags(1)) + " " + std::to_string(b.FindLineWithFlag(0x3));
         },
         "0 -1", {"a", "b"}},
        {"an exclusive numbered bookmark moves", {"0", "1", "2", "3", "4", "5"},
         [&](Buffer& b) {
             const uint32_t three = Buffer::NumberedBookmark(3);
             b.SetLineFlag(2, three, true, true);
             b.SetLineFlag(5, three, true, true);
             return std::to_string(b.GetLineFlags(2)) + " " + std::to_string(b.FindLineWithFlag(three));
         },
         "0 5", {"0", "1", "2", "3", "4", "5"}},
        {"line -1 clears the bit where it stands", {"0", "1", "2"},
         [&](Buffer& b) {
             b.SetLineFlag(1, Buffer::NumberedBookmark(7), true, true);
             // Here -1 means whichever line holds the flag, while GetLineFlags and GetLineData
             // must throw for it.
             b.SetLineFlag(-1, Buffer::NumberedBookmark(7), false, false);
             b.SetLineFlag(-1, Buffer::NumberedBookmark(8), false, false);  // held nowhere: nothing
             return std::to_string(b.FindLineWithFlag(Buffer::NumberedBookmark(7)));
         },
         "-1", {"0", "1", "2"}},
        {"bookmark searches wrap", {"0", "1", "2", "3", "4", "5"},
         [&](Buffer& b) {
             b.SetLineFlag(1, Buffer::kBookmark, true, false);
             b.SetLineFlag(4, Buffer::kBookmark, true, false);
             std::string r;
             // With bookmarks on 1 and 4, the search begins behind the given line and wraps at the
             // end: from 4 it gives 1, from 2 it gives 4, from 5 it gives 1.
             for (int from : {4, 2, 5}) r += std::to_string(b.FindNextBookmarkLine(from)) + " ";
             // Backwards, the given line is left out too: from 1 it wraps to 4, from 2 it gives 1,
             // from 5 it gives 4.
             for (int from : {1, 2, 5}) r += std::to_string(b.FindPrevBookmarkLine(from)) + " ";
             b.SetLineFlag(4, Buffer::kBookmark, false, false);
             // With one bookmark left, a search from its own line comes round to it again in both
             // directions.
             r += std::to_string(b.FindNextBookmarkLine(1)) + " " + std::to_string(b.FindPrevBookmarkLine(1));
             b.SetLineFlag(1, Buffer::kBookmark, false, false);
             // With none left, both searches must end with -1 after one round.
             r += " " + std::to_string(b.FindNextBookmarkLine(1)) + " " + std::to_string(b.FindPrevBookmarkLine(1));
             return r;
         },
         "1 4 1 4 1 4 1 1 -1 -1", {"0", "1", "2", "3", "4", "5"}},
        {"line data past the end is 0", {"a"},
         [&](Buffer& b) {
             b.SetLineData(0, 7);
             return std::to_string(b.GetLineData(0)) + " " + std::to_string(b.GetLineData(1)) + " " +
                    std::to_string(b.GetLineData(1000));
         },
         "7 0 0", {"a"}},
        {"ranges are copied in and out", {"abcdefgh"},
         [&](Buffer& b) {
             std::vector<TextColorRange> ranges{{0, 1, 0x0000FF, 0xFFFFFF}, {4, 0, 2, 0}};
             b.SetLineColorRanges(0, ranges);
             // Changes the caller's vector after the call. The buffer must hold a copy, so the
             // start read back is 0 and not 3.
             ranges[0].start = 3;
             // Emptying the target before copying would lose the ranges here, since source and
             // target are the same.
             b.SetLineColorRanges(0, b.LineColorRanges(0));  // the same array: nothing happens
             // Begins with one entry that must be replaced and not added to, so the size read back
             // is 2 and not 3.
             std::vector<TextColorRange> out{{9, 9, 9, 9}};
             b.GetLineColorRanges(0, out);
             return std::to_string(out.size()) + " " + std::to_string(out[0].start) + " " + std::to_string(out[1].text);
         },
         "2 0 2", {"abcdefgh"}},
        {"remove all lines", {"a", "b"}, [&](Buffer& b) { return b.RemoveAllLines(), std::to_string(b.GetLineCount()); },
         "0", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer b;
        Fill(b, c.before);
        // Must come before the comparison of the lines, because run makes the edit.
        EXPECT_EQ(c.run(b), c.result);
        EXPECT_EQ(Lines(b), c.after);
    }
}

TEST(TextBuffer, PositionsOutsideTheTextThrow) {
    Buffer b;
    Fill(b, {"abc", "de"});
    const std::vector<std::function<void()>> calls = {
        [&] { b.GetLineLength(2); },
        [&] { b.GetLineFlags(-1); },
        [&] { b.SetLineFlag(5, Buffer::kBookmark, true, false); },
        [&] { b.SetLineData(-2, 1); },
        [&] { b.GetLineData(-1); },
        [&] { b.FindPrevBookmarkLine(2); },
        [&] { b.InsertText({4, 0}, "x"); },
        [&] { b.InsertText({0, 2}, "x"); },
        [&] { b.DeleteText({1, 1}, {0, 1}); },
        [&] { b.DeleteText({0, 1}, {3, 0}); },
        [&] { b.GetText({0, 0}, {3, 1}); },
    };
    // The index in the message, counted from 0, tells which call did not throw.
    for (size_t i = 0; i < calls.size(); ++i) EXPECT_THROW(calls[i](), std::out_of_range) << "call " << i;
    // The bounds must be checked before anything is changed, so a refused edit leaves no trace.
    EXPECT_EQ(Lines(b), (std::vector<std::string>{"abc", "de"}));
    EXPECT_EQ(b.FindNextBookmarkLine(7), -1);  // a search from anywhere is fine
}

}  // namespace
