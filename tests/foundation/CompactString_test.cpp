/*
 * Tests a string that keeps up to seven bytes in one word and longer text in a block of its own,
 * and must act like an ordinary string either way. The cases cross that border by copying, moving,
 * assigning and appending, also from the string's own text, where source and target share storage.
 */
#include "foundation/text/CompactString.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>

using namespace std::string_literals;

TEST(CCompactString, KeepsEveryLengthAndByte) {
    // Around the seven bytes that fit in the word, with zero and high bytes.
    for (const std::string& text : {""s, "T"s, "Blue\0x"s, "Spectat"s, "Spectato"s, "\xff\0\x01zzzzzzz"s,
                                    std::string(300, 'm')}) {
        SCOPED_TRACE(text.size());
        CCompactString s(text);
        EXPECT_EQ(s.view(), text);
        EXPECT_EQ(s.size(), text.size());
        EXPECT_EQ(s.empty(), text.empty());

        CCompactString copy = s;
        EXPECT_EQ(copy, s);
        CCompactString moved = std::move(copy);
        EXPECT_EQ(moved.view(), text);
        EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): moved-from is empty

        CCompactString other("x");
        // The target holds the short "x", so texts of eight bytes and more take it from the word
        // to a block.
        other = s;
        EXPECT_EQ(other.view(), text);
        other = std::move(moved);
        EXPECT_EQ(other.view(), text);
        other = other;  // NOLINT: self-assignment keeps the text
        EXPECT_EQ(other.view(), text);
        other.clear();
        EXPECT_TRUE(other.empty());
        EXPECT_EQ(other, "");
    }
}

TEST(CCompactString, AssignsAndAppendsFromItsOwnText) {
    // The new text is read before the old storage is let go.
    CCompactString inlineText("abcdef");
    inlineText = inlineText.view().substr(2);
    EXPECT_EQ(inlineText, "cdef");
    CCompactString heapText("0123456789abcdef");
    // Nine bytes do not fit in the word, so the new text needs a block while its source still lies
    // in the old one.
    heapText = heapText.view().substr(3, 9);
    EXPECT_EQ(heapText, "3456789ab");

    CCompactString grown("abcd");
    grown += grown.view();  // from the word into a block
    EXPECT_EQ(grown, "abcdabcd");
    // Eight bytes become sixteen, and this time the source is itself a block.
    grown += grown.view();
    grown += '!';
    EXPECT_EQ(grown, "abcdabcdabcdabcd!");
}

TEST(CCompactString, ReadsLikeAString) {
    const CCompactString team("Red");
    EXPECT_TRUE(team == "Red" && "Red" == team && team == "Red"s && team == std::string_view("Red"));
    // A prefix and a longer text with the same start both differ, so the length counts too.
    EXPECT_TRUE(team != "Re" && team != "Red " && team != CCompactString("Blue"));
    EXPECT_LT(CCompactString("Blue"), team);
    EXPECT_EQ("Team " + team, "Team Red");
    EXPECT_EQ(std::string("Team ") + team + "!", "Team Red!");
    std::string text = "[";
    text += team;
    EXPECT_EQ(text, "[Red");
    std::ostringstream out;
    out << team;
    EXPECT_EQ(out.str(), "Red");
}
