// A conversation's bounds: long lines cut with their length kept, the
// oldest lines out past the line or the byte cap, and the numbering a view
// follows.
#include "master/ChatHistory.h"

#include <gtest/gtest.h>

#include <numeric>

using master::ChatHistory;

namespace {

constexpr size_t kMax = ChatHistory::kMaxLineBytes;

size_t SumOfLines(const ChatHistory& chat) {
    return std::accumulate(chat.Lines().begin(), chat.Lines().end(), size_t(0),
                           [](size_t sum, const master::ChatLine& l) { return sum + l.sender.size() + l.text.size(); });
}

}  // namespace

TEST(ChatHistory, ALongLineKeepsItsStartAndItsLength) {
    const std::string twoBytes = "\xC3\xA9";  // é
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
        size_t cutFrom;
    } cases[] = {
        {"fits", std::string(kMax, 'x'), std::string(kMax, 'x'), 0},
        {"one byte over", std::string(kMax + 1, 'x'), std::string(kMax, 'x'), 4097},
        {"a character across the cut goes whole", std::string(kMax - 1, 'a') + twoBytes + "zz",
         std::string(kMax - 1, 'a'), 4099},
        {"a character ending at the cut stays", std::string(kMax - 2, 'a') + twoBytes + "z",
         std::string(kMax - 2, 'a') + twoBytes, 4097},
        {"not UTF-8: cut at the limit", std::string(kMax + 10, '\x80'), std::string(kMax - 3, '\x80'), 4106},
        // A note of the program's own is never part of the text, so none
        // a sender writes passes for one.
        {"a forged note stays text", "hi ... [cut: 99 bytes]", "hi ... [cut: 99 bytes]", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChatHistory chat;
        chat.Add(c.text, c.text);
        ASSERT_EQ(chat.Lines().size(), 1u);
        EXPECT_EQ(chat.Lines()[0].text, c.expected);
        EXPECT_EQ(chat.Lines()[0].sender, c.expected);
        EXPECT_EQ(chat.Lines()[0].cutFrom, c.cutFrom);
        EXPECT_EQ(chat.Bytes(), 2 * c.expected.size());
    }
}

TEST(ChatHistory, TheOldestLinesGoPastEitherCap) {
    // Short lines: the line cap bites.
    ChatHistory shortLines;
    for (int i = 0; i < 250; ++i) shortLines.Add("bob", std::to_string(i));
    ASSERT_EQ(shortLines.Lines().size(), ChatHistory::kMaxLines);
    EXPECT_EQ(shortLines.Lines().front().text, "50");
    EXPECT_EQ(shortLines.First(), 50u);
    EXPECT_EQ(shortLines.Added(), 250u);
    EXPECT_EQ(shortLines.Bytes(), SumOfLines(shortLines));

    // Long lines: the byte cap bites first; each cut line is about kMax.
    ChatHistory longLines;
    for (int i = 0; i < 100; ++i) longLines.Add("b", std::to_string(i) + std::string(1 << 20, 'x'));
    const size_t lineBytes = longLines.Lines().back().sender.size() + longLines.Lines().back().text.size();
    EXPECT_EQ(longLines.Lines().size(), ChatHistory::kMaxBytes / lineBytes);
    EXPECT_EQ(longLines.Lines().front().text.substr(0, 3), std::to_string(longLines.First()) + "x");
    EXPECT_EQ(longLines.Bytes(), SumOfLines(longLines));
    EXPECT_LE(longLines.Bytes(), ChatHistory::kMaxBytes);
    EXPECT_GT(longLines.Bytes(), ChatHistory::kMaxBytes - lineBytes);

    // A short line that still fits drops nothing.
    const size_t before = longLines.Lines().size();
    longLines.Add("b", "hi");
    EXPECT_EQ(longLines.Lines().size(), before + 1);
    EXPECT_EQ(longLines.Lines().back().text, "hi");
}
