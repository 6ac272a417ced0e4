/*
 * Pins down the byte-level rules of the string classes: case folding, number parsing, trimming,
 * searching, replacing and formatting. Case rules cover ASCII letters only, and other bytes pass
 * through unchanged. Positions count from 0, and a search without a hit gives -1. The matching and
 * comparing calls of the different classes are run on the same inputs so that they cannot drift
 * apart.
 */
#include "foundation/text/Str.h"

#include <gtest/gtest.h>

#include <climits>

#include "foundation/text/StringEx.h"

TEST(CStr, CaseAndNumbers) {
    CStr s("Ab-Zy\xC9");
    // Converts a copy, since s is needed again; the byte C9 is no ASCII letter and stays as it is.
    EXPECT_EQ(CStr(s).ToLower(), "ab-zy\xC9");
    EXPECT_EQ(CStr(s).ToUpper(), "AB-ZY\xC9");
    EXPECT_EQ(CStr("abc").CompareNoCase("ABC"), 0);
    EXPECT_LT(CStr("abc").CompareNoCase("ABD"), 0);
    EXPECT_GT(CStr("abcd").CompareNoCase("ABC"), 0);
    EXPECT_GT(CStr("\xE9").CompareNoCase("a"), 0);  // bytes compare unsigned

    // Only a non-empty run of digits is a number: signs and blanks disqualify it, although ToInt
    // accepts both in front.
    for (auto [text, isNumber] : std::vector<std::pair<const char*, bool>>{
             {"0123", true}, {"", false}, {"-1", false}, {" 1", false}, {"1a", false}})
        EXPECT_EQ(CStr(text).IsNumber(), isNumber) << text;

    struct Case {
        const char* text;
        int value;
    };
    // Parsing skips leading white space, takes one sign and stops at the first other byte, so "
    // -17xyz" gives -17 and "- 1" gives 0. Values out of range stick at INT_MAX or INT_MIN instead
    // of wrapping.
    for (const Case& c : std::vector<Case>{{"42", 42},
                                           {"  -17xyz", -17},
                                           {"\t+8", 8},
                                           {"x1", 0},
                                           {"", 0},
                                           {"- 1", 0},
                                           {"99999999999999999999", INT_MAX},
                                           {"-2147483648", INT_MIN},
                                           {"-99999999999999999999", INT_MIN}})
        EXPECT_EQ(CStr(c.text).ToInt(), c.value) << c.text;
}

TEST(CStr, TrimReverseRemoveFind) {
    CStr s("xxabcxx");
    // Trimming works in place and returns the number of bytes removed.
    EXPECT_EQ(s.TrimLeft('x'), 2);
    EXPECT_EQ(s.TrimRight('x'), 2);
    EXPECT_EQ(s, "abc");
    CStr all("yyy");
    EXPECT_EQ(all.TrimRight('y'), 3);
    EXPECT_EQ(all, "");
    EXPECT_EQ(CStr("abc").Reverse(), "cba");
    CStr r("a.b.c");
    r.Remove('.');
    EXPECT_EQ(r, "abc");

    // The separators are at 2, 8 and 13, which explains the positions expected below.
    CStr path("C:\\games/maps\\x.bsp");
    EXPECT_EQ(path.FindOneOf("/\\"), 2);
    EXPECT_EQ(path.FindOneOf("/\\", 3), 8);
    // A start beyond the end or below zero finds nothing, whereas the reverse search accepts 1000
    // and begins at the end.
    EXPECT_EQ(path.FindOneOf("/\\", 100), -1);
    EXPECT_EQ(path.FindOneOf("/\\", -1), -1);
    EXPECT_EQ(path.ReverseFindOneOf("/\\", 1000, 2), 13);
    EXPECT_EQ(path.ReverseFindOneOf("/\\", 12, 2), 8);
    // The last argument is how many bytes of the set are used, so the order of the set matters
    // when it is 1.
    EXPECT_EQ(path.ReverseFindOneOf("/\\", 12, 1), 8);  // only '/'
    EXPECT_EQ(path.ReverseFindOneOf("\\/", 12, 1), 2);  // only '\'
    EXPECT_EQ(CStr().ReverseFindOneOf("a", 0, 1), -1);
}

TEST(CStr, ReplaceAllNeverSearchesItsOwnInsertions) {
    CStr s("50% of 100%");
    // The search goes on after the inserted text; looking at it again would find a new "%" each
    // time and never end.
    EXPECT_EQ(s.ReplaceAll("%", "%%"), 2);
    EXPECT_EQ(s, "50%% of 100%%");
    CStr m("de_dust.map.map!");
    EXPECT_EQ(m.ReplaceAll(".map", ""), 2);
    EXPECT_EQ(m, "de_dust!");
    CStr e("abc");
    // An empty pattern matches nowhere, and one longer than the text cannot match; both leave the
    // string alone.
    EXPECT_EQ(e.ReplaceAll("", "x"), 0);
    EXPECT_EQ(e.ReplaceAll("abcd", "x"), 0);
}

TEST(CStr, FormatGrowsTheSharedHint) {
    EXPECT_EQ(CStr().Format("%s-%d", "a", 5), "a-5");
    const size_t before = FormatSizeHint();
    // Three times the current hint is sure to overflow the first buffer, whatever earlier calls
    // have raised the hint to.
    std::string big(before * 3, 'q');
    CStr s;
    s.Format("<%s>", big.c_str());
    EXPECT_EQ(s, "<" + big + ">");
    // The 3 stands for the two brackets and the terminating NUL.
    EXPECT_GE(FormatSizeHint(), big.size() + 3);
    EXPECT_EQ(StrFormat("%05.1f|%x", 3.14159, 255u), "003.1|ff");
}

// Position -1 searches anywhere, and other negative positions never match. With fromEnd the
// position counts back from the end: "dust" covers bytes 3 to 6 of 11, so it ends 4 before the
// end. A pattern of length 0 matches even at 55.
TEST(CStrRef, MatchPositions) {
    struct Case {
        const char* pattern;
        int length;
        int pos;
        bool fromEnd;
        bool match;
        bool matchNoCase;
    };
    const CStrRef text("de_dust.bsp");
    for (const Case& c : std::vector<Case>{
             {".bsp", 4, 0, true, true, true},
             {"dust", 4, -1, false, true, true},
             {"DUST", 4, -1, false, false, true},
             {".bsp", 4, 9, false, false, false},
             {".bsp", 4, 7, false, true, true},
             {"de_", 3, 0, false, true, true},
             {"DE_", 3, 0, false, false, true},
             {"dust", 4, 4, true, true, true},  // ends 4 bytes before the end
             {"anything", 0, 55, false, true, true},
             {"de_dust.bsp!", 12, 0, false, false, false},
             {"de_dust.bsp!", 12, -1, false, false, false},
             {".bspx", 4, 0, true, true, true},  // only the first length bytes count
             {"d", 1, -2, false, false, false},
         }) {
        EXPECT_EQ(text.Match(c.pattern, c.length, c.pos, c.fromEnd), c.match) << c.pattern << " " << c.pos;
        EXPECT_EQ(text.MatchNoCase(c.pattern, c.length, c.pos, c.fromEnd), c.matchNoCase)
            << c.pattern << " " << c.pos;
        EXPECT_EQ(CStringEx::Match(text.view(), c.pattern, c.length, c.pos, c.fromEnd), c.match);
    }
    EXPECT_TRUE(CStrRef("AbC").EqualsNoCase("aBc", 3));
    // The given length has to equal the text's own length; this is no prefix compare.
    EXPECT_FALSE(CStrRef("AbC").EqualsNoCase("aBcd", 4));
    EXPECT_EQ(CStrRef(nullptr).size(), 0u);
}

// Against a byte-by-byte reference, for every length and every place of the
// difference: the word-wise compare must fold letters only, never the bytes
// that differ from a letter by the case bit alone.
TEST(CStr, EqualsNoCaseFoldsLettersOnly) {
    const auto reference = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (AsciiToLower(a[i]) != AsciiToLower(b[i])) return false;
        return true;
    };
    // Pairs such as '@' and '`' differ by the case bit, 0x20, just as letters do, but must stay
    // unequal; 'q' and 'r' differ in another way.
    const std::pair<char, char> swaps[] = {{'a', 'A'}, {'z', 'Z'}, {'@', '`'}, {'[', '{'},
                                           {'^', '~'}, {'\xC9', '\xE9'}, {'\0', ' '}, {'q', 'r'}};
    // Lengths 1 to 20 cover texts shorter than a machine word, whole words and words with a tail.
    for (size_t n = 1; n <= 20; ++n) {
        const std::string base = std::string("sv_hostnameXYZ_0123456").substr(0, n);
        EXPECT_TRUE(EqualsNoCase(base, base));
        EXPECT_FALSE(EqualsNoCase(base, base + "x"));
        for (size_t at = 0; at < n; ++at) {
            for (auto [x, y] : swaps) {
                std::string a = base, b = base;
                a[at] = x;
                b[at] = y;
                EXPECT_EQ(EqualsNoCase(a, b), reference(a, b)) << n << " " << at << " " << x;
                // Swapped arguments must give the same answer.
                EXPECT_EQ(EqualsNoCase(b, a), reference(a, b)) << n << " " << at << " " << x;
            }
        }
    }
    EXPECT_TRUE(EqualsNoCase("", ""));
}

TEST(CStringEx, FindNoCase) {
    EXPECT_EQ(CStringEx::FindCharNoCase("Hello", 'L'), 2);
    EXPECT_EQ(CStringEx::FindCharNoCase("Hello", 'h', 1), -1);
    EXPECT_EQ(CStringEx::FindCharNoCase("Hello", 'o', 5), -1);
    EXPECT_EQ(CStringEx::FindNoCase("Counter-Strike", "STRIKE"), 8);
    EXPECT_EQ(CStringEx::FindNoCase("Counter-Strike", "strike", 9), -1);
    // An empty needle is found at the start position, up to and including the end of the text: 3
    // is allowed in "abc", 4 is not.
    EXPECT_EQ(CStringEx::FindNoCase("abc", "", 3), 3);
    EXPECT_EQ(CStringEx::FindNoCase("abc", "", 4), -1);
    EXPECT_EQ(CStringEx::FindNoCase("abc", "a", -1), -1);
}

TEST(CStringEx, FormatError) {
    EXPECT_EQ(CStringEx::FormatError(ENOENT), "No such file or directory");
    // Set directly before the call, as library calls in between may change errno.
    errno = EACCES;
    EXPECT_EQ(CStringEx::FormatLastError(true), "Permission denied");
    // An unknown code still yields some text; its wording is left open, since it depends on the
    // platform.
    EXPECT_FALSE(CStringEx::FormatError(123456).empty());
}
