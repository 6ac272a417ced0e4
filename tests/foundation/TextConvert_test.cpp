#include "foundation/text/TextConvert.h"

#include <gtest/gtest.h>

TEST(TextConvert, Utf8ToLatin1) {
    struct Case {
        std::string in;
        char replacement;
        std::string out;
    };
    for (const Case& c : std::vector<Case>{
             {"\xC3\xA9", '?', "\xE9"},
             {"\xE2\x82\xAC", '?', "?"},
             {"\xE2\x82\xAC", 0, ""},
             {"\xA9", '?', ""},                    // lone continuation byte
             {"a\xC3", '?', "a"},                  // cut short by the end
             {"\xC3" "A", '?', "A"},               // cut short by a byte that does not continue it
             {"\xC1\x81", '?', "A"},               // overlong forms are accepted
             {"\xF0\x9F\x98\x80x", '#', "#x"},
             {"\xFF\xFE" "ok", '?', "ok"},
             {std::string("a\0b", 3), '?', std::string("a\0b", 3)},
         })
        EXPECT_EQ(Utf8ToLatin1(c.in, c.replacement), c.out) << c.in;
}

TEST(TextConvert, Latin1ToUtf8AndBack) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const CStr utf8 = Latin1ToUtf8(all);
    EXPECT_EQ(utf8.substr(0x7F, 4), "\x7F\xC2\x80\xC2");
    EXPECT_EQ(utf8.substr(utf8.size() - 2), "\xC3\xBF");
    EXPECT_TRUE(IsValidUtf8(utf8));
    EXPECT_EQ(Utf8ToLatin1(utf8, '?'), all);
}

TEST(TextConvert, Utf16AndValidity) {
    EXPECT_EQ(Utf8ToUtf16("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), u"a\u00E9\u20AC\U0001F600");
    EXPECT_EQ(Utf8ToUtf16("x\xFFy"), u"x\uFFFDy");
    for (const char* bad : {"\xC1\x81", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC3", "\x80"})
        EXPECT_FALSE(IsValidUtf8(bad)) << bad;
    EXPECT_TRUE(IsValidUtf8(""));
    EXPECT_TRUE(IsValidUtf8("plain \xE2\x82\xAC"));
}

TEST(TextConvert, Utf16LittleEndianToUtf8) {
    using namespace std::string_literals;
    // a, e-acute, euro, a pair for U+1F600.
    EXPECT_EQ(Utf16LeToUtf8("a\0\xE9\0\xAC\x20\x3D\xD8\x00\xDE"s), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // Unpaired surrogates (a high one at the end, a low one alone, a high one
    // before a letter) become U+FFFD; a last odd byte is dropped.
    EXPECT_EQ(Utf16LeToUtf8("\x00\xDCx\0\x00\xD8y\0\x00\xD8"s), "\xEF\xBF\xBDx\xEF\xBF\xBDy\xEF\xBF\xBD");
    EXPECT_EQ(Utf16LeToUtf8("b\0c"s), "b");
    EXPECT_EQ(Utf16LeToUtf8(""), "");
}

TEST(TextConvert, DisplayText) {
    EXPECT_EQ(DisplayTextToUtf8("caf\xC3\xA9"), "caf\xC3\xA9");           // valid UTF-8 stays
    EXPECT_EQ(DisplayTextToUtf8("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");  // else Windows-1252
    EXPECT_EQ(DisplayTextToUtf8("\x81\x9F"), "\xC2\x81\xC5\xB8");
}

TEST(TextConvert, CutUtf8NeverSplitsASequence) {
    const struct {
        std::string_view text;
        size_t max;
        std::string_view cut;
    } cases[] = {
        {"abc", 3, "abc"},
        {"abc", 2, "ab"},
        {"a\xC3\xA9", 2, "a"},                  // inside a 2-byte sequence
        {"\xE2\x82\xAC!", 3, "\xE2\x82\xAC"},   // right after a 3-byte one
        {"\xF0\x9F\x98\x80", 3, ""},            // inside a 4-byte one
        {"a\x80\x80\x80\x80\x80", 5, "a\x80"},  // stray continuation bytes: at most three back
        {"", 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CutUtf8(c.text, c.max), c.cut) << c.text << " to " << c.max;
}

TEST(TextConvert, HexDump) {
    const std::string filler4 = "        ";  // four missing bytes
    EXPECT_EQ(HexDump(std::string("A\0B", 3)),
              "0000: 41 00 42  " + std::string(" ") + filler4 + " |" + filler4 + " " + filler4 + " A B\n");
    std::string bytes;
    for (int i = 0; i < 17; ++i) bytes.push_back(static_cast<char>(0x30 + i));
    bytes.back() = '\x80';
    EXPECT_EQ(HexDump(bytes),
              "0000: 30 31 32 33  34 35 36 37 | 38 39 3A 3B  3C 3D 3E 3F 0123456789:;<=>?\n"
              "0010: 80      " + std::string(" ") + filler4 + " |" + filler4 + " " + filler4 + "  \n");
    EXPECT_EQ(HexDump(nullptr, 0), "");
}

// Outside text becomes one island of its own: whatever controls it holds, it
// closes exactly what it opened, and no closer of its own ends the island.
TEST(TextConvert, IsolatedTextKeepsControlsInsideTheIsland) {
    const std::string fsi = "\xE2\x81\xA8", pdi = "\xE2\x81\xA9", rli = "\xE2\x81\xA7", rlo = "\xE2\x80\xAE",
                      pdf = "\xE2\x80\xAC", paragraph = "\xE2\x80\xA9", nel = "\xC2\x85";
    struct Case {
        std::string in, out;
    };
    for (const Case& c : std::vector<Case>{
             {"", ""},
             {"abc", fsi + "abc" + pdi},
             {rlo + "RLO-Server 7T", fsi + rlo + "RLO-Server 7T" + pdi},  // the island's end ends the override
             {rlo + "a" + pdf + "b", fsi + rlo + "a" + pdf + "b" + pdi},
             {"a" + pdi + pdi + "b", fsi + "ab" + pdi},                   // closers of nothing go
             {"a" + pdf + "b", fsi + "ab" + pdi},
             {rli + "a", fsi + rli + "a" + pdi + pdi},                    // an isolate left open is closed
             {rli + rlo + "a" + pdi + "b" + pdf, fsi + rli + rlo + "a" + pdi + "b" + pdi},
             {rli + "a" + pdf + "b" + pdi + "c", fsi + rli + "ab" + pdi + "c" + pdi},
             {"a\nb", fsi + "a" + pdi + "\n" + fsi + "b" + pdi},          // each paragraph an island
             {rlo + "a\r\n", fsi + rlo + "a" + pdi + "\r\n"},
             {rli + "a" + paragraph + "b" + pdi, fsi + rli + "a" + pdi + pdi + paragraph + fsi + "b" + pdi},
             {"a" + nel + rlo, fsi + "a" + pdi + nel + fsi + rlo + pdi},
             {"\xD7\x90\xD7\x91 1", fsi + "\xD7\x90\xD7\x91 1" + pdi},
         })
        EXPECT_EQ(IsolatedText(c.in), c.out) << testing::PrintToString(c.in);
}
