/*
 * Checks that registry text is parsed into a tree of keys and values and written back without
 * loss. Str, Dword and Bin build expected values as raw bytes with a type, and Find looks one up
 * by key path and name. Accepted and rejected lines are tried one at a time, so a failure points
 * at its line. The last test reads the Wine form of the text, which has its own header and
 * escapes.
 */
#include "platform/RegFile.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Adds the closing zero that string values carry as part of their bytes, so Str("a") holds two
// bytes.
RegValue Str(std::string text, uint32_t type = kRegSz) { return {type, text + std::string(1, '\0')}; }
// The bytes are stored low byte first: 30 becomes 1e 00 00 00.
RegValue Dword(uint32_t v) {
    return {kRegDword, std::string{char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24)}};
}
RegValue Bin(std::string bytes, uint32_t type = kRegBinary) { return {type, std::move(bytes)}; }

const RegValue* Find(RegKeyNode& tree, std::string_view key, std::string_view name) {
    RegKeyNode* node = FindKey(tree, key);
    if (!node) return nullptr;
    auto it = node->values.find(name);
    return it == node->values.end() ? nullptr : &it->second;
}

}  // namespace

TEST(RegFile, ExportFormValues) {
    // The explicit lengths, such as 21, keep a zero inside the text, where a plain literal would
    // end. An empty hex list is a value of no bytes, while an empty string still has its closing
    // zero.
    struct Case {
        const char* line;
        RegValue value;
    } cases[] = {
        {R"("v"="plain text")", Str("plain text")},
        {R"("v"="")", Str("")},
        {R"("v"="a \"quoted\" C:\\path")", Str("a \"quoted\" C:\\path")},
        {R"("v"="tab\there\r\nnext\0zero\x01\x7f")", Str(std::string("tab\there\r\nnext\0zero\x01\x7f", 21))},
        {"\"v\"=\"caf\xc3\xa9 \xe9\"", Str("caf\xc3\xa9 \xe9")},
        {R"("v"=dword:0000001e)", Dword(30)},
        {R"("v"=dword:FFFFFFFF)", Dword(0xFFFFFFFF)},
        {R"("v"=hex:)", Bin("")},
        {R"("v"=hex:01,ab,FF)", Bin("\x01\xab\xff")},
        {R"("v"=hex(2):25,41,25,00)", Bin(std::string("%A%\0", 4), kRegExpandSz)},
        {R"("v"=str(2):"%HOME%\\x")", Str("%HOME%\\x", kRegExpandSz)},
        {R"("v"=hex(b):01,00,00,00,00,00,00,00)", Bin(std::string("\x01\0\0\0\0\0\0\0", 8), kRegQword)},
        {"\"v\" = dword:2 \t", Dword(2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RegParseResult r = ParseRegText(std::string("REGEDIT4\n\n[A\\B]\n") + c.line + "\n");
        EXPECT_EQ(r.badLines, 0u);
        const RegValue* v = Find(r.tree, "A\\B", "v");
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(*v, c.value);
    }
}

TEST(RegFile, MalformedLinesAreSkippedAndCounted) {
    const char* bad[] = {
        R"("v"="unterminated)",
        R"("v"="x" trailing)",
        R"("v"=dword:)",
        R"("v"=dword:123456789)",
        R"("v"=hex:0g)",
        R"("v"=hex:01 02)",
        R"("v"=hex(zz):01)",
        R"("v"=bogus)",
        R"("v")",
        R"("v"="bad escape \x4")",
        "garbage",
        "[unclosed",
        "[A] junk",
        "\"v\"=hex:01,\\",  // continuation at the end of the file
    };
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        RegParseResult r = ParseRegText(std::string("REGEDIT4\n[A]\n\"keep\"=dword:1\n") + line);
        EXPECT_EQ(r.badLines, 1u);
        EXPECT_EQ(r.firstBadLine, 4u);
        const RegValue* keep = Find(r.tree, "A", "keep");
        ASSERT_NE(keep, nullptr);
        EXPECT_EQ(*keep, Dword(1));
        EXPECT_EQ(Find(r.tree, "A", "v"), nullptr);
    }
    // Values before any key, and under a key that cannot exist, have no home.
    EXPECT_EQ(ParseRegText("REGEDIT4\n\"v\"=dword:1\n").badLines, 1u);
    std::string deep = "[k";
    // One k is there already, so the loop makes the path one level deeper than kRegMaxKeyDepth.
    // The key line and the value under it are both counted, hence 2.
    for (size_t i = 0; i < kRegMaxKeyDepth; ++i) deep += "\\k";
    deep += "]";
    EXPECT_EQ(ParseRegText("REGEDIT4\n" + deep + "\n\"v\"=dword:1\n").badLines, 2u);
}

TEST(RegFile, HexContinuesOverLinesAndCommentsAreSkipped) {
    RegParseResult r = ParseRegText(
        "REGEDIT4\r\n; a comment\r\n[A]\r\n\"v\"=hex:01,02,\\\r\n  03,\\\n\t04\r\n\"w\"=-\r\n@=\"default\"\r\n");
    EXPECT_EQ(r.badLines, 0u);
    EXPECT_EQ(*Find(r.tree, "A", "v"), Bin("\x01\x02\x03\x04"));
    EXPECT_EQ(*Find(r.tree, "A", ""), Str("default"));
    EXPECT_EQ(Find(r.tree, "A", "w"), nullptr);
}

TEST(RegFile, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
    RegParseResult r = ParseRegText("REGEDIT4\n[Soft\\QV]\n\"UserEmail\"=\"a\"\n[soft\\qv]\n\"USEREMAIL\"=\"b\"\n");
    ASSERT_EQ(r.tree.subkeys.size(), 1u);
    EXPECT_EQ(r.tree.subkeys.begin()->first, "Soft");
    RegKeyNode* key = FindKey(r.tree, "SOFT\\qV");
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(key->values.size(), 1u);
    EXPECT_EQ(key->values.begin()->first, "UserEmail");
    EXPECT_EQ(*Find(r.tree, "soft\\qv", "UserEMail"), Str("b"));
}

TEST(RegFile, WriteThenParseGivesTheSameTree) {
    RegKeyNode tree;
    RegKeyNode* a = CreateKey(tree, "HKEY_CURRENT_USER\\Software\\QVOX\\Settings");
    a->values["Text"] = Str("line\nbreak \"q\" \\ \x01 \xff");
    a->values["Empty"] = Str("");
    a->values[""] = Str("default");
    // A value named @ must stay apart from the default value, which has an empty name but is
    // written as a bare @.
    a->values["@"] = Dword(7);
    a->values["Dw"] = Dword(0x1e);
    // Two bytes do not make a full dword, so they need another form than a plain dword to come
    // back with type and length intact.
    a->values["Short dword"] = Bin("\x01\x02", kRegDword);
    a->values["Bin"] = Bin(std::string(300, '\xab'));
    a->values["Unterminated"] = Bin("abc", kRegSz);
    a->values["Inner zero"] = Str(std::string("a\0b", 3));
    a->values["Multi"] = Str(std::string("a\0b\0", 4), kRegMultiSz);
    a->values["Exp"] = Str("%x%", kRegExpandSz);
    a->values["Odd \"name\"\n"] = Bin("", 0x123);
    a->values["Long"] = Str(std::string(100000, 'x'));
    CreateKey(tree, "HKEY_CURRENT_USER\\Software\\QVOX\\Plugins\\Empty key");
    CreateKey(tree, "HKEY_CURRENT_USER\\Software\\QVOX\\Plugins\\with ] bracket");

    std::string text = WriteRegText(tree);
    RegParseResult r = ParseRegText(text);
    EXPECT_EQ(r.badLines, 0u);
    EXPECT_TRUE(r.tree == tree);
    // Writing the parsed tree again gives the same text, so order and spelling do not drift from
    // one save to the next.
    EXPECT_EQ(WriteRegText(r.tree), text);
    EXPECT_NE(text.find("\"Dw\"=dword:0000001e\n"), std::string::npos);
    size_t bin = text.find("\"Bin\"=hex:");
    ASSERT_NE(bin, std::string::npos);
    EXPECT_LE(text.find('\n', bin) - bin, 80u) << "long hex data is wrapped";
}

TEST(RegFile, KeyNamesAreChecked) {
    RegKeyNode tree;
    EXPECT_EQ(CreateKey(tree, ""), nullptr);
    EXPECT_EQ(CreateKey(tree, "\\\\"), nullptr);
    EXPECT_EQ(CreateKey(tree, "A\\B\nC"), nullptr);
    bool created = false;
    // Extra backslashes at the ends and in the middle are dropped, so this is A\B; the second call
    // finds it in spite of the case and reports nothing created.
    EXPECT_NE(CreateKey(tree, "\\A\\\\B\\", &created), nullptr);
    EXPECT_TRUE(created);
    EXPECT_NE(CreateKey(tree, "a\\b", &created), nullptr);
    EXPECT_FALSE(created);
    EXPECT_EQ(FindKey(tree, ""), nullptr);
}

TEST(RegFile, WineDialect) {
    const char* text =
        "WINE REGISTRY Version 2\n"
        ";; All keys relative to \\\\Machine\n"
        "\n"
        "#arch=win64\n"
        "\n"
        "[Software\\\\Valve\\\\Half-Life] 1621345678\n"
        "#time=1d74c0e8a5b1234\n"
        "\"InstallPath\"=\"C:\\\\Program Files\\\\Valve\"\n"
        "\"Exp\"=str(2):\"%ProgramFiles%\\\\x\"\n"
        "\"Multi\"=str(7):\"a\\0b\\0\"\n"
        "\"Wide\"=\"caf\\x00e9 \\x263a \\xd83d\\xde00 \\xd800!\"\n"
        "\"Octal\"=\"\\1\\101\\033x\"\n"
        "\"Count\"=dword:00000010\n"
        "\"HexSz\"=hex(1):41,00,42,00,00,00\n"
        "@=\"dflt\"\n"
        "\n"
        "[Software\\\\Odd\\]Name] 1\n"
        "\"v\"=dword:1\n";
    RegParseResult r = ParseRegText(text);
    EXPECT_EQ(r.dialect, RegDialect::Wine);
    EXPECT_TRUE(r.win64);
    EXPECT_EQ(r.badLines, 0u);
    const char* key = "Software\\Valve\\Half-Life";
    EXPECT_EQ(*Find(r.tree, key, "installpath"), Str("C:\\Program Files\\Valve"));
    EXPECT_EQ(*Find(r.tree, key, "Exp"), Str("%ProgramFiles%\\x", kRegExpandSz));
    EXPECT_EQ(*Find(r.tree, key, "Multi"), Str(std::string("a\0b\0", 4), kRegMultiSz));
    // \x00e9 becomes two UTF-8 bytes. d83d and de00 are a surrogate pair and join to one character
    // of four bytes; d800 alone is no character and turns into the replacement character, ef bf
    // bd.
    EXPECT_EQ(*Find(r.tree, key, "Wide"), Str("caf\xc3\xa9 \xe2\x98\xba \xf0\x9f\x98\x80 \xef\xbf\xbd!"));
    // Octal escapes: \101 is 65, the letter A, and \033 is 1b. The expected literal is split
    // because \x01A would be read as one hex number.
    EXPECT_EQ(*Find(r.tree, key, "Octal"), Str("\x01" "A\x1bx"));
    EXPECT_EQ(*Find(r.tree, key, "Count"), Dword(16));
    // In this dialect hex(1) data holds 16-bit characters: 41 00 42 00 00 00 becomes AB and a
    // zero.
    EXPECT_EQ(*Find(r.tree, key, "HexSz"), Bin(std::string("AB\0", 3), kRegSz));
    EXPECT_EQ(*Find(r.tree, key, ""), Str("dflt"));
    EXPECT_NE(Find(r.tree, "Software\\Odd]Name", "v"), nullptr);
}
