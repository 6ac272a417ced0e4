/*
 * Checks the text that config trees are written as, and that parsing this text gives the tree
 * back. Input trees are mostly given in the config language itself and read with ParseTree, so an
 * expectation here depends on the parser as well as on the writer. A second tree, the meta format,
 * steers the layout: order of keys, empty lines, spelling of truth values and the form of hashes
 * and vectors. Fixed cases pin the exact text, while a seeded generator makes random trees to find
 * values that do not survive the trip.
 */
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "ConfigDump.h"
#include "config/lang/ConfigMeta.h"
#include "config/lang/ConfigParser.h"
#include "config/lang/ConfigResources.h"

TEST(ConfigWriter, LaysOutTreesByTheirMetaFormat) {
    // value and meta are config source that gets parsed first; text is the exact output, down to
    // tabs and the final newline.
    struct Case {
        const char* value;
        const char* meta;  // empty: none
        const char* text;
    };
    // In the Order cases an undef asks for one empty line and a number for that many. With ('A',
    // undef, 'B', undef, undef, 'C') and no B in the tree, the gaps of 1 and 2 meet between A and
    // C; the larger one counts, so two empty lines appear, not three. With 3 and 1 it is three. A
    // gap before the first written key or after the last one leaves nothing, and X, which Order
    // does not list, follows A directly.
    const Case cases[] = {
        // Scalars at the top are written bare.
        {"'abc'", "", "'abc'"},
        {"undef", "", "undef"},
        {"-12", "", "-12"},
        {"\"it's\"", "", "\"it's\""},
        {"1", "['Bool'] = true;", "true"},
        {"1", "['Int'] = true;", "1"},
        {"7", "['Bool'] = true;", "7"},
        // Hashes: a set when every value is 1, flat with one entry, else a block.
        {"['a'] = 1; ['b'] = 1;", "", "set('a', 'b');\n"},
        {"['a'] = 1; ['b'] = 2;", "", "['a'] = 1;\n['b'] = 2;\n"},
        {"['k']['x'] = 5;", "", "['k']['x'] = 5;\n"},
        {"['h']['a'] = 1; ['h']['b'] = 2; ['z'] = 3;", "", "['h'] = {\n\t['a'] = 1;\n\t['b'] = 2;\n};\n['z'] = 3;\n"},
        {"['a']['b']['c'] = 2; ['a']['b']['d'] = 3; ['a']['e'] = 4;", "",
         "['a'] = {\n\t['b'] = {\n\t\t['c'] = 2;\n\t\t['d'] = 3;\n\t};\n\t['e'] = 4;\n};\n"},
        {"['s'] = set('x', 'y'); ['n'] = 2;", "", "['n'] = 2;\n['s'] = set('x', 'y');\n"},
        {"['a'] = 2; ['b'] = 3;", "['Hash']['Data']['Bool'] = true;", "['a'] = 2;\n['b'] = 3;\n"},
        {"['b'] = 1; ['c'] = 0;", "['Hash']['Data']['Bool'] = true;", "['b'] = true;\n['c'] = false;\n"},
        // Order: gaps become empty lines only between written keys, the largest gap wins.
        {"['A'] = 2; ['C'] = 3;", "['Hash']['Order'] = ('A', undef, 'B', undef, undef, 'C');",
         "['A'] = 2;\n\n\n['C'] = 3;\n"},
        {"['B'] = 2; ['C'] = 3;", "['Hash']['Order'] = ('A', undef, 'B', undef, undef, 'C');",
         "['B'] = 2;\n\n\n['C'] = 3;\n"},
        {"['A'] = 2; ['X'] = 3;", "['Hash']['Order'] = ('A', undef, 'B', undef, undef, 'C');", "['A'] = 2;\n['X'] = 3;\n"},
        {"['A'] = 2;", "['Hash']['Order'] = ('A', undef, 'B', undef, undef, 'C');", "['A'] = 2;\n"},
        {"['A'] = 2; ['C'] = 3;", "['Hash']['Order'] = ('A', 3, 'B', 1, 'C');", "['A'] = 2;\n\n\n\n['C'] = 3;\n"},
        {"['A'] = 2; ['C'] = 3;", "['Hash']['Order'] = (undef, undef, 'C', 'A');", "['C'] = 3;\n['A'] = 2;\n"},
        // With Order, undef entries are left out and the others follow in hash order.
        {"['A'] = 2; ['X'] = undef; ['Y'] = 4; ['B'] = 5;", "['Hash']['Order'] = ('B', 'A');",
         "['B'] = 5;\n['A'] = 2;\n['Y'] = 4;\n"},
        // Sort without Order: byte order.
        {"['a'] = 2; ['B'] = 3; ['_'] = 4;", "['Hash']['Sort'] = true;", "['B'] = 3;\n['_'] = 4;\n['a'] = 2;\n"},
        {"['a'] = 2; ['B'] = 3;", "['Hash'] = { ['Sort'] = true; ['SeperatorLines'] = 2; };",
         "['B'] = 3;\n\n\n['a'] = 2;\n"},
        // DisplayType chooses the form.
        {"['h']['a'] = 2; ['h']['b'] = 3;", "['Hash']['Data']['Hash']['DisplayType'] = 1;",
         "['h']['a'] = 2;\n['h']['b'] = 3;\n"},
        {"['h']['a'] = 5;", "['Hash']['Data']['Hash']['DisplayType'] = 2;", "['h'] = set('a');\n"},
        {"['h']['a'] = 1;", "['Hash']['Data']['Hash']['DisplayType'] = 0;", "['h'] = {\n\t['a'] = 1;\n};\n"},
        {"['h']['a'] = 1;", "['Hash']['Data']['Hash']['DisplayType'] = 7;", "['h'] = set('a');\n"},
        // Vectors: inline up to five scalars, flat with one container, else a block.
        {"'a', 'b', 'c'", "", "vector('a', 'b', 'c');\n"},
        {"['v'] = vector('a');", "", "['v'] = vector('a');\n"},
        {"['v'] = vector();", "", "['v'] = vector();\n"},
        {"['v'] = (1, undef, 'x');", "", "['v'] = vector(1, undef, 'x');\n"},
        {"'a', 'b', 'c', 'd', 'e', 'f'", "", "[0] = 'a';\n[1] = 'b';\n[2] = 'c';\n[3] = 'd';\n[4] = 'e';\n[5] = 'f';\n"},
        {"'a', 'b', 'c', 'd', 'e', 'f'", "['Vector']['NoNumbers'] = true;",
         "[] = 'a';\n[] = 'b';\n[] = 'c';\n[] = 'd';\n[] = 'e';\n[] = 'f';\n"},
        {"['v'][0]['x'] = 5;", "", "['v'][0]['x'] = 5;\n"},
        {"['v'] = vector(1, 2); ['w'] = 3;", "['Hash']['Data'] = { ['Int'] = true; ['Vector']['DisplayType'] = 0; };",
         "['v'] = {\n\t[0] = 1;\n\t[1] = 2;\n};\n['w'] = 3;\n"},
        {"['v'] = vector(1, 0);",
         "['Hash']['Data']['Vector'] = { ['DisplayType'] = 1; ['SeperatorLines'] = 1; ['SingleData'][1]['Bool'] = true; };",
         "['v'][0] = 1;\n\n['v'][1] = false;\n"},
        {"['v'][0]['a'] = 2; ['v'][0]['b'] = 3; ['v'][1] = 'x';",
         "['Hash']['Data']['Vector'] = { ['SeperatorLines'] = 1; ['NoNumbers'] = true; };",
         "['v'] = {\n\t[] = {\n\t\t['a'] = 2;\n\t\t['b'] = 3;\n\t};\n\n\t[] = 'x';\n};\n"},
        // IDs and references resolve as in the checker; an unknown name gives no hints.
        {"['a']['b']['c'] = 1; ['a']['b']['d'] = 0; ['x'] = 2;",
         "['ID'] = 'N'; ['Bool'] = true; ['Hash']['Data']['ReferenceID'] = 'N';",
         "['a']['b'] = {\n\t['c'] = true;\n\t['d'] = false;\n};\n['x'] = 2;\n"},
        {"['a'] = 1; ['b'] = 0;", "['Hash']['Data'] = { ['ReferenceID'] = 'Nowhere'; ['Bool'] = true; };",
         "['a'] = 1;\n['b'] = 0;\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " | " + c.meta);
        const CConfigValue value = ParseTree(c.value);
        // No meta text means an undefined value, so the writer falls back on its own choice of
        // form.
        const CConfigValue meta = *c.meta ? ParseTree(c.meta) : CConfigValue();
        EXPECT_EQ(value.ToText(meta), c.text);
    }
}

TEST(ConfigWriter, ReadingBackLosesOnlyWhatTheFormsDrop) {
    // Set form: the values become 1.
    const CConfigValue meta = ParseTree("['Hash']['Data']['Hash']['DisplayType'] = 2;");
    // The 5 is written as set('a'), and a set reads back with 1 for its keys.
    EXPECT_EQ(Dump(ParseTree(ParseTree("['h']['a'] = 5;").ToText(meta))), "{h: {a: 1}}");
    // Block form: undef entries are not written.
    EXPECT_EQ(Dump(ParseTree(ParseTree("['a'] = 2; ['b'] = undef;").ToText())), "{a: 2}");
    // Flat form writes them.
    EXPECT_EQ(Dump(ParseTree(ParseTree("['a'] = undef;").ToText())), "{a: undef}");
    // The language has no float literal.
    EXPECT_EQ(CConfigValue::FromFloat(1.5f).ToText(), "1.500000");
    // Quoting survives any bytes.
    CConfigValue bytes;
    // The lengths are given because a plain literal would end at the zero byte: the key has 6
    // bytes, the value 4.
    bytes.EntryAt(std::string("k\0\xE9'\"\\", 6)).SetString(std::string("\t\n\x7F\x01", 4));
    // Two more edges: an empty key, and the one int32 whose digits without the sign, 2147483648,
    // exceed INT32_MAX.
    bytes.EntryAt("") = CConfigValue(INT32_MIN);
    EXPECT_EQ(ParseTree(bytes.ToText()).Compare(bytes), 0) << bytes.ToText();
}

TEST(ConfigWriter, AppendsAtAGivenIndentAndPath) {
    std::string out = "// head\n";
    // The text is added behind what out already holds. Indent 1 puts one tab before the opening
    // and closing lines and two before the entries; the given path becomes the left side of the
    // block.
    ParseTree("['a'] = 2; ['b'] = 3;").Serialize(out, 1, "['x']", CConfigValue(), CConfigValue());
    EXPECT_EQ(out, "// head\n\t['x'] = {\n\t\t['a'] = 2;\n\t\t['b'] = 3;\n\t};\n");
}

TEST(ConfigWriter, CutsTreesNestedBeyondTheLimit) {
    CConfigValue deep;
    CConfigValue* at = &deep;
    // A step makes the current value a one-element vector and moves into that element, so the tree
    // ends up kConfigMaxDepth + 5 levels deep with an undefined value at the bottom.
    for (int i = 0; i < kConfigMaxDepth + 5; ++i) at = &at->ElementAt(0);
    const std::string text = deep.ToText();
    // A vector holding a single container is written flat, so the indexes line up in one path
    // instead of opening blocks.
    EXPECT_EQ(text.substr(0, 4), "[0][");
    EXPECT_NE(text.find("= undef;"), std::string::npos);
}

namespace {

// Trees the writer expresses losslessly: no floats, no undef hash entries
// and no empty hashes (the language cannot make either of the last two
// through a block, and has no float literal).
class TreeMaker {
public:
    explicit TreeMaker(uint32_t seed) : random_(seed) {}

    CConfigValue Make(int depth) {
        // At depth 0 only the four scalar kinds can come up. Containers pass depth - 1 to their
        // children, which ends the recursion.
        const int kind = Pick(depth > 0 ? 6 : 4);
        switch (kind) {
        // A 1 is made more likely than chance would have it, because hashes holding only ones take
        // the set form.
        case 0: return CConfigValue(Pick(3) == 0 ? 1 : static_cast<int32_t>(random_()));
        case 1: return CConfigValue::FromString(Text());
        case 2: return CConfigValue(Pick(2) ? INT32_MIN : INT32_MAX);
        case 3: return CConfigValue(Pick(2));
        case 4: {
            CConfigValue v;
            v.Clear();
            // Sizes run from 0 to 8, so both sides of the limit of five inline scalars are met,
            // and the empty vector too. Undefined elements are allowed here, since vectors keep
            // them in place.
            const int n = Pick(9);
            for (int i = 0; i < n; ++i) v.Append(Pick(6) == 0 ? CConfigValue() : Make(depth - 1));
            return v;
        }
        default: {
            CConfigValue h;
            // At least one entry is made, because an empty hash has no text of its own. Text() may
            // repeat a key; the later value then replaces the earlier one and the hash is smaller
            // than n.
            const int n = 1 + Pick(8);
            for (int i = 0; i < n; ++i) h.EntryAt(Text()) = Pick(3) == 0 ? CConfigValue(1) : Make(depth - 1);
            return h;
        }
        }
    }

private:
    // Gives 0 to n - 1; n must be positive. The standard fixes the sequence of mt19937, so a seed
    // gives the same numbers with any library, which the standard distributions would not promise.
    int Pick(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }
    std::string Text() {
        // The set mixes plain letters with quotes, backslash, control characters and bytes above
        // 0x7F, which the writer has to quote. The - 1 below leaves out the terminating zero.
        // Lengths run from 0 to 4, so empty strings and keys occur.
        static const char kBytes[] = "abAB_ '\"\\\t\n\x01\x7F\x80\xFF";
        std::string s;
        const int n = Pick(5);
        for (int i = 0; i < n; ++i) s += kBytes[Pick(sizeof kBytes - 1)];
        return s;
    }

    std::mt19937 random_;
};

}  // namespace

TEST(ConfigWriter, ParsingTheTextGivesTheTreeBack) {
    TreeMaker maker(20240501);
    for (int round = 0; round < 400; ++round) {
        // The depth goes round from 1 to 5, 80 trees of each. The root itself may be a scalar,
        // which is written bare and must parse as well.
        const CConfigValue tree = maker.Make(1 + round % 5);
        const std::string text = tree.ToText();
        CConfigParser parser;
        ASSERT_TRUE(parser.ParseText(text)) << parser.GetError() << "\n" << text;
        CConfigValue path;
        // path receives the place of the first difference, so a failure names the entry as well as
        // showing the text. The fixed seed makes the failing round come up again.
        ASSERT_EQ(parser.GetTree().Compare(tree, 0, &path), 0)
            << "at " << CConfigValue::PathToText(path) << "\n" << text;
    }
}

TEST(ConfigWriter, TranslationFilesRoundTripThroughTheirMetaFormat) {
    std::string error;
    const CConfigValue meta = LoadConfigFileResource(IDR_LANGUAGECFGMETA, error);
    ASSERT_EQ(error, "");
    // The entries are given out of order on purpose: Menu before String, 2 before 1, 101 before
    // 100. The order in the expected text must therefore come from the meta format.
    const CConfigValue tree = ParseTree(
        "['Menu']['128']['2'] = { ['English'] = 'Open'; ['Translation'] = 'Ouvrir'; };"
        "['Menu']['128']['1'] = { ['English'] = 'New'; ['Translation'] = 'Nouveau'; };"
        "['String']['101'] = { ['English'] = 'QVOX'; ['Translation'] = 'QVOX'; };"
        "['String']['100'] = { ['English'] = 'Yes'; ['Translation'] = 'Oui'; };"
        "['Dialog']['135']['1'] = { ['English'] = 'OK'; ['Translation'] = 'OK'; };");
    const std::string text = tree.ToText(meta);
    // Sections are parted by empty lines, and the ids within them are sorted. Dialog and 135 have
    // one entry each, so they shrink into the path ['Dialog']['135']['1'], while Menu, with two
    // ids under 128, opens its block there. Texts equal in both languages are still written.
    EXPECT_EQ(text,
              "['String'] = {\n"
              "\t['100'] = {\n\t\t['English'] = 'Yes';\n\t\t['Translation'] = 'Oui';\n\t};\n"
              "\t['101'] = {\n\t\t['English'] = 'QVOX';\n\t\t['Translation'] = 'QVOX';\n\t};\n"
              "};\n"
              "\n"
              "['Dialog']['135']['1'] = {\n\t['English'] = 'OK';\n\t['Translation'] = 'OK';\n};\n"
              "\n"
              "['Menu']['128'] = {\n"
              "\t['1'] = {\n\t\t['English'] = 'New';\n\t\t['Translation'] = 'Nouveau';\n\t};\n"
              "\t['2'] = {\n\t\t['English'] = 'Open';\n\t\t['Translation'] = 'Ouvrir';\n\t};\n"
              "};\n");
    CConfigParser parser;
    // Read with the same meta format, so the written text must also pass as a valid translation
    // file.
    ASSERT_TRUE(parser.ParseText(text, meta)) << parser.GetError();
    EXPECT_EQ(parser.GetTree().Compare(tree), 0);
}
