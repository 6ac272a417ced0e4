/*
 * Exercises the blank-separated command-line lists, the comma lists, the splitting into lines and
 * pieces, the sequence search and the list files. Tables of literal cases pin each syntax; seeded
 * random lists are then joined and parsed again, so writer and reader must agree on quoting and
 * escaping. The plain splitter is held to the full parser's results in the same way. Where it
 * matters whether a call replaces or extends its list, the list starts with an item that must
 * vanish or survive.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"
#include "support/TestSupport.h"

using List = std::vector<std::string>;

namespace {
// The list starts with an item, so a parser that appended instead of replacing would fail even on
// empty text. A maxItems of 0 sets no limit.
List Parse(std::string_view text, bool escapes = true, int maxItems = 0) {
    List list{"stale"};
    CStringArrayEx::ParseCommandLine(list, text, escapes, maxItems);
    return list;
}
}  // namespace

TEST(CommandLineList, Parse) {
    struct Case {
        std::string text;
        bool escapes;
        int maxItems;
        List items;
    };
    // An escape takes two decimal digits: \41 is character 41, the closing parenthesis, while \4
    // stays as written. An unclosed quote drops its whole item, but the items before it remain.
    // With maxItems 2, the second item is all the remaining text, trailing blanks and quotes
    // included. The byte E9 separates items outside quotes and is kept inside them. With escapes
    // off a backslash is plain text, so the quote after it opens a quoted part.
    const std::vector<Case> cases = {
        {"", true, 0, {}},
        {"  a   b  ", true, 0, {"a", "b"}},
        {"abc \"\" \"a b\" x\"y", true, 0, {"abc", "", "a b"}},  // the quote in x"y never closes
        {"a b c d", true, 2, {"a", "b c d"}},
        {"a  \"b\\\" c  ", true, 2, {"a", "\"b\\\" c  "}},  // the rest is taken unprocessed
        {"a b", true, 1, {"a b"}},
        {"one\\ttwo", true, 0, {"one", "two"}},
        {"\"one\\ttwo\"", true, 0, {"one\ttwo"}},
        {"\"\\41\"", true, 0, {")"}},
        {"x\\09y", true, 0, {"x", "y"}},          // a decimal blank outside quotes separates
        {"\"x\\09y\"", true, 0, {"x\ty"}},
        {"a\\41b", true, 0, {"a)b"}},
        {"a\xE9" "b \"a\xE9" "b\"", true, 0, {"a", "b", "a\xE9" "b"}},
        {"\"q\\\"x\" b\\\\c", true, 0, {"q\"x", "b\\c"}},
        {"valve\\maps\\x", true, 0, {"valve\\maps\\x"}},  // unknown escapes stay literal
        {"end\\", true, 0, {"end\\"}},
        {"a\\4", true, 0, {"a\\4"}},
        {"\"a\\tb\"", false, 0, {"a\\tb"}},
        {"a\\\"b c\"", false, 0, {"a\\b c"}},
        {"\"unclosed", true, 0, {}},
        {"a \"\"", true, 0, {"a", ""}},
        {"a\"\"b", true, 0, {"ab"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Parse(c.text, c.escapes, c.maxItems), c.items) << c.text;
        // The member function of CStrVector has to give the same items as the static one.
        CStrVector v;
        v.ParseCommandLine(c.text, c.escapes, c.maxItems);
        EXPECT_EQ(static_cast<List&>(v), c.items) << c.text;
    }
}

TEST(CommandLineList, Join) {
    // An empty item needs its quotes, or it would vanish between two blanks. Byte 1 becomes \01 in
    // decimal, and E9 stays raw because inside quotes it separates nothing.
    EXPECT_EQ(CStringArrayEx::JoinCommandLine({"abc", "", "a b", "\x01\n\r\t\xE9"}, true),
              "abc \"\" \"a b\" \"\\01\\n\\r\\t\xE9\"");
    // Quotes and backslashes are quoted and escaped so the item reads back.
    EXPECT_EQ(CStringArrayEx::JoinCommandLine({"x\"y", "valve\\new"}, true), "\"x\\\"y\" \"valve\\\\new\"");
    // With escapes off a tab is only protected by quotes, and a quote inside an item goes out
    // unmarked. The round trip below therefore runs with escapes on.
    EXPECT_EQ(CStringArrayEx::JoinCommandLine({"x\"y", "a b", "c\td"}, false), "x\"y \"a b\" \"c\td\"");
    EXPECT_EQ(CStringArrayEx::JoinCommandLine({}, true), "");
}

TEST(CommandLineList, ParseOfJoinGivesTheListBack) {
    std::mt19937 random(20240607);
    // The letter n and the digits are there because they can follow a backslash in an escape: an
    // item holding \n as two characters must not come back as a line feed.
    const std::string alphabet = std::string("ab \"\\\t\n\r\x01\x1F\x7F\x80\xE9\xFFn0123", 20) + '\0';
    for (int round = 0; round < 5000; ++round) {
        // Up to five items of up to seven bytes, so empty lists and empty items turn up too.
        List list(random() % 6);
        for (std::string& item : list) {
            size_t length = random() % 8;
            for (size_t i = 0; i < length; ++i) item.push_back(alphabet[random() % alphabet.size()]);
        }
        const std::string joined = CStringArrayEx::JoinCommandLine(list, true);
        ASSERT_EQ(Parse(joined), list) << joined;
    }
}

TEST(CommandLineList, PlainSplitAgreesWithTheParser) {
    struct Case {
        std::string text;
        int count;  // -1: left to the parser
    };
    // The items are views, which own no characters, so an item must be one unbroken stretch of the
    // text. The parser reads a""b as ab, which is no such stretch, hence -1. An unclosed quote is
    // dropped here as in the parser, leaving a count of 1.
    for (const Case& c : std::vector<Case>{
             {"", 0},
             {"0 46 \"^1Name with blanks\"", 3},
             {" a \"\" b  c d e ", 6},  // more items than asked for are counted
             {"a \"unclosed b", 1},
             {"a\xE9" "b \"a\xE9" "b\"", 3},
             {"a\"\"b", -1},
             {"\"a\"b", -1},
             {"a \"b\\\" c\"", -1},
         }) {
        // There is room for two items only, while the count still covers all of them: three in the
        // second case, six in the third.
        std::string_view items[2];
        EXPECT_EQ(CStringArrayEx::SplitPlainCommandLine(c.text, items), c.count) << c.text;
    }
    // Wherever the plain split answers, it gives the parser's items.
    std::mt19937 random(20261215);
    const std::string alphabet = std::string("ab \"\\\t\x01\x80\xE9\xFF", 10) + '\0';
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (size_t i = random() % 12; i > 0; --i) text.push_back(alphabet[random() % alphabet.size()]);
        std::string_view items[3];
        const int count = CStringArrayEx::SplitPlainCommandLine(text, items);
        if (count < 0) continue;
        const List parsed = Parse(text);
        ASSERT_EQ(size_t(count), parsed.size()) << text;
        // The count may exceed the three slots, so only the items that were stored are compared.
        for (size_t i = 0; i < parsed.size() && i < std::size(items); ++i) ASSERT_EQ(items[i], parsed[i]) << text;
    }
}

TEST(CommaList, ParseAndJoin) {
    struct Case {
        std::string text;
        List items;
    };
    // Blanks before an item are skipped and those after it are kept. A leading comma yields an
    // empty first item, but a trailing comma opens no new one. A backslash counts as an escape
    // before a comma or a blank, and stays literal before a letter, as in the path.
    for (const Case& c : std::vector<Case>{
             {"", {}},
             {"a,,b", {"a", "", "b"}},
             {",a", {"", "a"}},
             {"a,", {"a"}},
             {"  a , b ", {"a ", "b "}},
             {"C:\\games\\maps, x", {"C:\\games\\maps", "x"}},
             {"\\ lead, a\\,b", {" lead", "a,b"}},
         }) {
        List list{"stale"};
        CStringArrayEx::ParseCommaList(list, c.text);
        EXPECT_EQ(list, c.items) << c.text;
    }
    const List tricky{" lead", "a,b", "plain", "C:\\x"};
    const std::string joined = CStringArrayEx::JoinCommaList(tricky);
    EXPECT_EQ(joined, "\\ lead, a\\,b, plain, C:\\x");
    List back;
    CStringArrayEx::ParseCommaList(back, joined);
    EXPECT_EQ(back, tricky);
}

TEST(CommaList, EveryListComesBackWhole) {
    // Lists of up to three items drawn from every item of up to three
    // characters over commas, blanks, backslashes and a letter (and empty).
    const std::string alphabet = ", \\a";
    List items{""};
    // Each code is read as a number in base 4 whose digits pick characters, lowest digit first:
    // length 2 and code 6 give digits 2 and 1, a backslash and a blank. With the empty item that
    // makes 1 + 4 + 16 + 64 = 85 items.
    for (size_t length = 1, end = alphabet.size(); length <= 3; ++length, end *= alphabet.size())
        for (size_t code = 0; code < end; ++code) {
            std::string item;
            for (size_t at = 0, rest = code; at < length; ++at, rest /= alphabet.size())
                item.push_back(alphabet[rest % alphabet.size()]);
            items.push_back(item);
        }
    std::mt19937 random(20261216);
    for (int round = 0; round < 20000; ++round) {
        List list;
        for (size_t n = random() % 4; n > 0; --n) list.push_back(items[random() % items.size()]);
        List back{"stale"};
        CStringArrayEx::ParseCommaList(back, CStringArrayEx::JoinCommaList(list));
        ASSERT_EQ(back, list) << CStringArrayEx::JoinCommaList(list);
    }
    // The items the parser used to change, and how they are written now.
    for (const auto& [list, text] : std::vector<std::pair<List, std::string>>{
             {{"a\\", "b"}, "a\\\\, b"},
             {{"a\\ b"}, "a\\\\ b"},
             {{"x", ""}, "x, \\"},
             {{""}, "\\"},
         }) {
        EXPECT_EQ(CStringArrayEx::JoinCommaList(list), text);
        List back;
        CStringArrayEx::ParseCommaList(back, text);
        EXPECT_EQ(back, list) << text;
    }
}

TEST(TextLists, JoinLinesAndPieces) {
    EXPECT_EQ(CStringArrayEx::Join({"a", "b"}, ";", false), "a;b");
    EXPECT_EQ(CStringArrayEx::Join({"a", "b"}, ";", true), "a;b;");
    // An empty list gives empty text even when a final separator is asked for.
    EXPECT_EQ(CStringArrayEx::Join({}, ";", true), "");

    // SplitLines appends, takes both line endings, and adds no empty line after a final line feed
    // or for empty text.
    List lines{"keep"};
    CStringArrayEx::SplitLines(lines, "one\r\n\ntwo\nthree");
    EXPECT_EQ(lines, (List{"keep", "one", "", "two", "three"}));
    CStrVector v;
    v.SplitLines("x\n");
    EXPECT_EQ(static_cast<List&>(v), List{"x"});
    v.SplitLines("");
    EXPECT_EQ(v.size(), 1u);

    struct Case {
        std::string text;
        List pieces;
    };
    // Unlike SplitLines, SplitString yields an empty piece after a trailing separator and one
    // empty piece for empty text.
    for (const Case& c : std::vector<Case>{{"a,b,", {"a", "b", ""}}, {"", {""}}, {"ab", {"ab"}}, {",", {"", ""}}}) {
        List pieces;
        SplitString(pieces, c.text, ",");
        EXPECT_EQ(pieces, c.pieces) << c.text;
    }
    CStrVector multi;
    multi.Split("a::b:c", "::");
    EXPECT_EQ(static_cast<List&>(multi), (List{"a", "b:c"}));
}

TEST(TextLists, SequencesAndFiles) {
    List list{"a", "b", "a", "c", "d"};
    const std::string ac[] = {"a", "c"};
    // The a at index 0 is followed by b, so the search must give up that partial match and go on
    // to index 2. A sequence of length 0 is never found.
    EXPECT_EQ(CStringArrayEx::FindSequence(list, ac, 2), 2);
    EXPECT_EQ(CStringArrayEx::FindSequence(list, ac, 0), -1);
    const std::string missing[] = {"A", "c"};
    EXPECT_EQ(CStringArrayEx::RemoveSequence(list, missing, 2), -1);
    EXPECT_EQ(CStringArrayEx::RemoveSequence(list, ac, 2), 2);
    EXPECT_EQ(list, (List{"a", "b", "d"}));

    testsupport::TempDir dir;
    const std::string file = (dir / "list.txt").string();
    ASSERT_TRUE(CStringArrayEx::SaveToFile({"x y", "", "z"}, file));
    EXPECT_EQ(testsupport::ReadFile(file), "x y\r\n\r\nz\r\n");
    List loaded{"first"};
    EXPECT_TRUE(CStringArrayEx::LoadFromFile(loaded, file));
    EXPECT_EQ(loaded, (List{"first", "x y", "", "z"}));
    List untouched{"u"};
    EXPECT_FALSE(CStringArrayEx::LoadFromFile(untouched, (dir / "none").string()));
    EXPECT_FALSE(CStringArrayEx::LoadFromFile(untouched, dir.path().string()));
    // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero has no end,
    // so a loader that accepted either would hang instead of returning false. Each refusal must
    // also leave the list as it was.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(CStringArrayEx::LoadFromFile(untouched, (dir / "fifo").string()));
    EXPECT_FALSE(CStringArrayEx::LoadFromFile(untouched, "/dev/zero"));
    EXPECT_EQ(untouched, List{"u"});
    EXPECT_FALSE(CStringArrayEx::SaveToFile({"a"}, (dir / "no" / "such").string()));
    CStrVector lines;
    EXPECT_TRUE(lines.LoadLines(file));
    EXPECT_EQ(lines.size(), 3u);
}
