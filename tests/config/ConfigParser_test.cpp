/*
 * Runs CConfigParser on short texts and files and compares the resulting tree, written out by
 * Dump, or the exact error message. The usual path is ParseText or ParseFile, then GetError, then
 * GetTree. The first tests check what statements evaluate to and where errors are reported; the
 * later ones check what a second parse keeps, when nodes are shared, and how much data and nesting
 * a text may build. Several limit tests compute texts and positions from the kConfigMax constants,
 * while counts such as 252, 400 and 600 are fixed and must be checked by hand when a limit
 * changes.
 */
#include "config/lang/ConfigParser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "ConfigDepth.h"
#include "ConfigDump.h"
#include "config/lang/ConfigEvaluator.h"
#include "config/lang/ConfigSyntax.h"
#include "support/TestSupport.h"

namespace {

// Joins the copies without a separator; a count of zero or less gives an empty string. Tests that
// compute columns rely on this: in Repeat("['a']", n) step k starts at column 5 * (k - 1) + 1.
std::string Repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace

TEST(ConfigParser, EvaluatesStatements) {
    struct Case {
        std::string text;
        std::string tree;
    };
    // Expected trees list hash keys by name, not by order of assignment: ['h'], ['w'], ['n'] come
    // out as h, n, w. A bare value used as a statement acts on the tree itself: 5 replaces the
    // whole hash, while 7, 8 overwrites elements 0 and 1 and leaves the 3 at index 2.
    const Case cases[] = {
        {"", "undef"},
        {"// nothing\n/* at\nall */", "undef"},
        {"['a'] = 1", "{a: 1}"},
        {"['x'] = ['y'] = 3;", "{x: 3, y: 3}"},
        {"['v'][] = 'a'; ['v'][] = 'b';", "{v: ('a', 'b')}"},
        {"['l'] = ('a', undef, 'c');", "{l: ('a', undef, 'c')}"},
        {"['s'] = ('a');", "{s: 'a'}"},
        {"['Order'] = vector('Default');", "{Order: ('Default')}"},
        {"['b'] = (true, false);", "{b: (1, 0)}"},
        {"['s'] = set('a', 'b', 3);", "{s: {a: 1, b: 1}}"},
        {"['s'] = set();", "{s: undef}"},
        {"['e'] = {};", "{e: undef}"},
        {"['G'] = { ['Order'] = ('A', undef, 'B'); ['MayExists'] = ['MustExists'] = set(['Order']); };",
         "{G: {MayExists: {A: 1, B: 1}, MustExists: {A: 1, B: 1}, Order: ('A', undef, 'B')}}"},
        {"['a'] = 1; ['b'] = { ['c'] = ['a']; };", "{a: 1, b: {c: undef}}"},  // reads are block-relative
        {"['v'] = ('b', 'a'); ['s'] = sort(['v']);", "{s: ('a', 'b'), v: ('b', 'a')}"},
        {"['h'] = { ['x'] = 1; ['y'] = 2; }; ['k'] = sort(keys(['h']));", "{h: {x: 1, y: 2}, k: ('x', 'y')}"},
        {"['v'] = (5, 6, 7); ['k'] = keys(['v']);", "{k: (0, 1, 2), v: (5, 6, 7)}"},
        {"['v'][0]['z'] = 1; ['k'] = keys(['v']);", "{k: ('z'), v: ({z: 1})}"},  // a vector is the argument list
        {"['h']['x'] = 4; ['w'] = values(['h']); ['n'] = values(3);", "{h: {x: 4}, n: (3), w: (4)}"},
        {"['s'] = 'ab' \"cd\" 'e';", "{s: 'abcde'}"},
        {"['s'] = \"\\x41\\x61\\q\\\\\\\"\\'\\0\\t\";", "{s: \"Aaq\\\\\\\"'0\\t\"}"},
        {"['k'] = 'x'; [['k']] = 5;", "{k: 'x', x: 5}"},
        {"[('a', 'b', 1)] = 5;", "{a: {b: (undef, 5)}}"},
        {"['h']['a'] = 1; ['h'][] = 2;", "{h: (undef, 2)}"},  // [] indexes at the hash's size
        {"[0] = 1; [1] = 2; [2] = 3; 7, 8;", "(7, 8, 3)"},
        {"['a'] = 1; { ['b'] = 2; };", "{a: 1, b: 2}"},
        {"['a'] = 1; 5;", "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new parser for each case keeps the tree and error of one text away from the next.
        CConfigParser parser;
        EXPECT_TRUE(parser.ParseText(c.text)) << parser.GetError();
        EXPECT_EQ(parser.GetError(), "");
        EXPECT_EQ(Dump(parser.GetTree()), c.tree);
    }
}

TEST(ConfigParser, ComputesIntegerArithmetic) {
    // Literals and results wrap to 32 bits: 4294967295 reads as -1, and 0x10000 * 0x10000 is 2^32,
    // which becomes 0. Division truncates toward zero and the remainder takes the sign of the left
    // side. Digits before a radix letter stay part of the number: 7x10 is read as hexadecimal 710,
    // 7 * 256 + 16 = 1808. The cases dividing 0x80000000 by -1 matter because the true quotient
    // does not fit and the plain C++ operation is undefined.
    const std::pair<const char*, int32_t> cases[] = {
        {"0x1F + 0b101 + 07", 43},
        {"7x10", 1808},
        {"10 - 3 - 2", 5},
        {"10 - 2 + 3", 11},
        {"-5", -5},
        {"+5", 5},
        {"- -5", 5},
        {"1 - -1", 2},
        {"2 * -3", -6},
        {"2 + 3 * 4", 14},
        {"(2 + 3) * 4", 20},
        {"-2 * 3 + 1", -5},
        {"7 / 2", 3},
        {"-7 / 2", -3},
        {"-7 % 3", -1},
        {"7 % -3", 1},
        {"2147483647 + 1", INT32_MIN},
        {"4294967295", -1},
        {"4294967296", 0},
        {"0x80000000 / -1", INT32_MIN},
        {"0x80000000 % -1", 0},
        {"0x10000 * 0x10000", 0},
        {"-0x80000000", INT32_MIN},
    };
    for (auto [expr, value] : cases) {
        SCOPED_TRACE(expr);
        CConfigParser parser;
        // ASSERT because the next line reads the entry this parse creates; a failure here ends the
        // test, so the remaining expressions are not tried.
        ASSERT_TRUE(parser.ParseText(std::string("['n'] = ") + expr + ";")) << parser.GetError();
        EXPECT_EQ(parser.GetTree().GetEntry("n").GetInt(), value);
    }
}

TEST(ConfigParser, ReportsErrorsWithTheirPosition) {
    struct Case {
        std::string text;
        std::string error;
    };
    // Lines and columns count from 1. Operator errors point at the operator, so 'x' + 1 reports
    // column 13, where the + stands. A missing final semicolon is reported at the last one seen,
    // column 10, and an unclosed string one column past the end. The text with a zero byte and its
    // message need explicit lengths, 2 and 48, because construction from a plain literal would
    // stop at that byte.
    const Case cases[] = {
        // Scanning
        {"['a'] = !;", "Scanning Error (1:9): Invalid character 0x21 '!'"},
        {"['a'] = \xC3;", "Scanning Error (1:9): Invalid character 0xC3 '\xC3'"},
        {std::string("x\0", 2), std::string("Scanning Error (1:2): Invalid character 0x00 '\0'", 48)},
        {"'a\tb'", "Scanning Error (1:3): String1: Invalid character 0x09 '\t'"},
        {"\"a\nb\"", "Scanning Error (1:3): Invalid character 0x0A '\n'"},
        {"\"\\\x01\"", "Scanning Error (1:3): String2Backspace: Invalid character 0x01 '\x01'"},
        {"\"\\xG1\"", "Scanning Error (1:4): String2: \\x: Invalid character 0x47 'G'"},
        {"\"\\x4\"", "Scanning Error (1:5): String2: \\x: Invalid character 0x22 '\"'"},
        {"['a'] = 'abc", "Scanning Error (1:13): Invalid state"},
        {"/* open\n", "Scanning Error (2:1): Invalid state"},
        // Syntax
        {"= 1;", "Syntax Error (1:1): "},
        {"['a'] = ;", "Syntax Error (1:9): "},
        {"['a'] = 1;;", "Syntax Error (1:11): "},
        {"['a']]", "Syntax Error (1:6): "},
        {"(]", "Syntax Error (1:2): "},
        // A text cut short inside a bracket is refused at its end.
        {"['a'] = {", "Syntax Error (1:10): Unexpected end of text"},
        {"['a'] = vector(1,\n 2", "Syntax Error (2:3): Unexpected end of text"},
        {"['a'] = { ['b'] = 1; }; ['c'", "Syntax Error (1:29): Unexpected end of text"},
        {"['a'] = 1; ['b'] = 2", "Syntax Error (1:10): Missing ;"},
        {"1 = 2;", "Syntax Error (1:1): Expecting L-Value"},
        {"['a'] = 1\n['b'] = 2;", "Syntax Error (1:9): Expecting L-Value"},
        {"['a'](1) = 2;", "Syntax Error (1:6): Expecting L-Value"},
        {"['a'] = ();", "Syntax Error (1:9): Expecting R-Value"},
        {"['a'] =", "Syntax Error (1:7): Expecting R-Value"},
        {"['a'] = (1)(2);", "Syntax Error (1:12): Expecting R-Value"},
        // Only a lower-case radix letter: X starts a word, and 2 is no binary digit.
        {"['n'] = 0XF;", "Syntax Error (1:10): Expecting R-Value"},
        {"['n'] = 1b2;", "Syntax Error (1:11): Expecting R-Value"},
        {"['a'] = (['b'] = 1);", "Syntax Error (1:16): Expecting R-Value"},
        {"['a'] = foo;", "Syntax Error (1:9): Found keyword 'foo' when expecting RValue"},
        {"['a'] = vector(1)(2);", "Syntax Error (1:15): Invalid function format"},
        {"['a'] = vector 5;", "Syntax Error (1:16): Expecting function parameter list"},
        {"['a'] = nope();", "Syntax Error (1:9): Unknown function 'nope'"},
        {"['a'] = -'x';", "Syntax Error (1:9): No function found for - String"},
        {"['a'] = +undef;", "Syntax Error (1:9): No function found for + Undef"},
        {"['a'] = 'x' + 1;", "Syntax Error (1:13): No function found for 'String + Number'"},
        {"['a'] = 1 * vector();", "Syntax Error (1:11): No function found for 'Number * Empty'"},
        // Positions across lines and comments
        {"// c\n\n['a'] = bad;", "Syntax Error (3:9): Found keyword 'bad' when expecting RValue"},
        {"/* a\nb */ ['a'] = bad;", "Syntax Error (2:14): Found keyword 'bad' when expecting RValue"},
        {"['a'] = 1; // c\r\n\t['b'] = bad;", "Syntax Error (2:10): Found keyword 'bad' when expecting RValue"},
        // Refused instead of trapping or exhausting memory
        {"['a'] = 1 / 0;", "Syntax Error (1:11): Division by zero"},
        {"['a'] = 5 % (2 - 2);", "Syntax Error (1:11): Division by zero"},
        {"[-1] = 1;", "Syntax Error (1:1): Index -1 out of range"},
        {"['v'][2000000000] = 1;", "Syntax Error (1:6): Index 2000000000 out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CConfigParser parser;
        EXPECT_FALSE(parser.ParseText(c.text));
        EXPECT_EQ(parser.GetError(), c.error);
    }
}

TEST(ConfigParser, KeepBuildsOnTheTreeAndFailuresKeepEarlierStatements) {
    CConfigParser parser;
    ASSERT_TRUE(parser.ParseText("['a'] = 1;"));
    // With true as the second argument, a text without statements leaves the tree as it is; the
    // same kind of text without it gives undef, as the end of this test shows.
    ASSERT_TRUE(parser.ParseText("// only a comment", true));
    // The right side reads ['a'] from the tree the first parse left, so ['b'] becomes 1 + 1 = 2.
    ASSERT_TRUE(parser.ParseText("['b'] = ['a'] + 1;", true));
    EXPECT_EQ(Dump(parser.GetTree()), "{a: 1, b: 2}");

    // Statements take effect one after another: c is stored before bad is reached, and e is never
    // evaluated. There is no rollback of the text as a whole.
    EXPECT_FALSE(parser.ParseText("['c'] = 3; ['d'] = bad; ['e'] = 5;", true));
    EXPECT_EQ(Dump(parser.GetTree()), "{a: 1, b: 2, c: 3}");
    EXPECT_TRUE(parser.ParseText("", true));
    EXPECT_EQ(parser.GetError(), "");  // cleared by the next parse

    // Without the second argument the parse starts from an empty tree, so a, b and c are gone.
    ASSERT_TRUE(parser.ParseText("['z'] = 0;"));
    EXPECT_EQ(Dump(parser.GetTree()), "{z: 0}");
    ASSERT_TRUE(parser.ParseText("/* */"));
    EXPECT_TRUE(parser.GetTree().IsUndef());
}

TEST(ConfigParser, AssignedValuesShareNodesUntilChanged) {
    CConfigParser parser;
    ASSERT_TRUE(parser.ParseText("['G'] = { ['UT2a'] = { ['x'] = 1; }; ['UT2b'] = ['UT2a']; };"));
    const CConfigValue& g = parser.GetTree().GetEntry("G");
    // Assigning a container stores the same node under the second name instead of copying its
    // contents.
    EXPECT_TRUE(g.GetEntry("UT2a").IsSameNode(g.GetEntry("UT2b")));
    // Writing through UT2b must first give that path its own nodes, or x would change under UT2a
    // as well. The entry is looked up again afterwards, since g refers into the tree from before
    // this write.
    ASSERT_TRUE(parser.ParseText("['G']['UT2b']['x'] = 2;", true));
    const CConfigValue& after = parser.GetTree().GetEntry("G");
    EXPECT_EQ(Dump(after), "{UT2a: {x: 1}, UT2b: {x: 2}}");

    // A value assigned from inside itself is a copy, never a cycle.
    ASSERT_TRUE(parser.ParseText("['a']['n'] = 1; ['a']['self'] = ['a'];"));
    EXPECT_EQ(Dump(parser.GetTree()), "{a: {n: 1, self: {n: 1}}}");
}

TEST(ConfigParser, LimitsWhatASmallTextCanBuild) {
    CConfigParser parser;
    const size_t budget = kConfigMaxBuiltElements;
    // Index budget - 1001 creates budget - 1000 elements, which leaves at most 1000. Index 1000 in
    // ['b'] needs 1001, so the second line is refused at its index step, column 6.
    EXPECT_FALSE(parser.ParseText("['a'][" + std::to_string(budget - 1001) + "] = 1;\n['b'][1000] = 1;"));
    EXPECT_EQ(parser.GetError(), "Syntax Error (2:6): Index 1000 out of range");
    // The vector built by the first statement survives the failure of the second.
    EXPECT_EQ(parser.GetTree().GetEntry("a").GetSize(), budget - 1000);

    // Copies of a shared container, and results of keys(), count too.
    const std::string big = "['h'][999] = 1;\n";
    // Each round below copies the 1000 elements of ['h']. Integer division rounds down, so the
    // added 1 makes times * 1000 larger than the budget whatever its value.
    const int times = static_cast<int>(budget / 1000) + 1;
    // The assignment alone only shares the node; it is the write to ['x'][0] that makes the copy
    // and uses up the budget.
    EXPECT_FALSE(parser.ParseText(big + Repeat("['x'] = ['h']; ['x'][0] = 1;\n", times)));
    // The line of the failure depends on the budget, so only the text around the position is
    // compared.
    EXPECT_EQ(parser.GetError().substr(0, 14), "Syntax Error (");
    EXPECT_NE(parser.GetError().find("): Text builds too much data"), std::string::npos);
    EXPECT_FALSE(parser.ParseText(big + Repeat("['k'] = keys(['h']);\n", times)));
    EXPECT_NE(parser.GetError().find("): Text builds too much data"), std::string::npos);
    // Sorting pays for all it compares, not only for the list it copies.
    EXPECT_FALSE(parser.ParseText(big + Repeat("['s'] = sort(vector(['h'], ['h']));\n", times)));
    EXPECT_NE(parser.GetError().find("): Text builds too much data"), std::string::npos);
    // A quarter of the rounds copies about a quarter of the budget and must pass. It passes right
    // after parses that ran out, so what is used up is counted anew for each parse.
    EXPECT_TRUE(parser.ParseText(big + Repeat("['x'] = ['h']; ['x'][0] = 1;\n", times / 4)));

    // Strings copied into hash keys count by their bytes: a short statement
    // must not copy a long string again and again.
    const std::string longKey =
        "['s'] = '" + std::string(kConfigMaxBuiltBytes / 64, 'x') + "';\n['h'][['s']] = 1;\n";
    for (const char* statement :
         {"['k#'][['s']] = 1;\n", "['c#'] = ['h']; ['c#']['y'] = 1;\n", "['k#'] = keys(['h']);\n",
          "['k#'] = set(['s']);\n"}) {
        SCOPED_TRACE(statement);
        std::string text = longKey;
        for (int i = 0; i < 64; ++i) {
            std::string line = statement;
            // Gives each round its own target names, k0, k1 and so on. The loop is needed because
            // one statement holds two marks, and it ends because the inserted digits contain none.
            for (size_t at; (at = line.find('#')) != std::string::npos;) line.replace(at, 1, std::to_string(i));
            text += line;
            // After 61 rounds the key copies, with the one in ['h'], take 62 of 64 parts, so the
            // text must still parse. After 64 rounds they take 65 parts and it must fail. Together
            // the two checks show that a copy is charged about once, neither skipped nor counted
            // double.
            if (i == 60) {
                EXPECT_TRUE(parser.ParseText(text)) << parser.GetError();
            }
        }
        EXPECT_FALSE(parser.ParseText(text));
        EXPECT_NE(parser.GetError().find("): Text builds too much data"), std::string::npos) << parser.GetError();
    }
}

TEST(ConfigParser, LimitsNesting) {
    CConfigParser parser;
    // Syntax: brackets nested beyond the parser's limit.
    const std::string deep = "['a'] = " + Repeat("(", 600) + "1" + Repeat(")", 600) + ";";
    EXPECT_FALSE(parser.ParseText(deep));
    // Eight characters stand before the first parenthesis, so the n-th one is at column 8 + n. The
    // expected column is therefore that of parenthesis number kConfigMaxSyntaxDepth - 1.
    EXPECT_EQ(parser.GetError(), "Syntax Error (1:" + std::to_string(7 + kConfigMaxSyntaxDepth) + "): Nesting too deep");
    EXPECT_TRUE(parser.ParseText("['a'] = " + Repeat("(", 400) + "1" + Repeat(")", 400) + ";"));
    // Signs open no bracket, yet a long enough run of them is refused too.
    EXPECT_FALSE(parser.ParseText(Repeat("-", 1000) + "1;"));

    // Values: each statement nests the tree one level deeper.
    std::string grow = "['a'] = 1;\n";
    for (int i = 0; i < kConfigMaxDepth + 5; ++i) grow += "['a']['a'] = ['a'];\n";
    EXPECT_FALSE(parser.ParseText(grow));
    EXPECT_EQ(parser.GetError(), "Syntax Error (" + std::to_string(kConfigMaxDepth + 1) + ":6): Nesting too deep");
    // The refused statement leaves the depth exactly at the limit, and the two ways of measuring
    // it must agree.
    EXPECT_EQ(parser.GetTree().GetNestingDepth(), kConfigMaxDepth);
    EXPECT_EQ(WalkedDepth(parser.GetTree()), kConfigMaxDepth);

    // A key that reads the tree while the steps before it are taken, and the
    // steps after it below: what the reading measured must not count later.
    std::string stacked = "['v'] = 1;\n";
    for (int i = 0; i < 3; ++i) {
        const std::string x = "['x" + std::to_string(i) + "']";
        stacked += x + "['m'][vector(" + x + ")]" + Repeat("['b']", 252) + " = ['v'];\n['v'] = " + x + ";\n";
    }
    EXPECT_FALSE(parser.ParseText(stacked));
    EXPECT_EQ(parser.GetError(), "Syntax Error (4:7): Nesting too deep");
    // A refused statement may leave some of its steps behind, so only the upper bound is fixed
    // here.
    EXPECT_LE(WalkedDepth(parser.GetTree()), kConfigMaxDepth);

    // Paths: a target deeper than the limit; the steps taken stay, within it.
    EXPECT_FALSE(parser.ParseText(Repeat("['a']", kConfigMaxDepth + 1) + " = 1;"));
    EXPECT_EQ(parser.GetError(),
              "Syntax Error (1:" + std::to_string(5 * kConfigMaxDepth + 1) + "): Nesting too deep");
    EXPECT_EQ(WalkedDepth(parser.GetTree()), kConfigMaxDepth);
    // A path of exactly kConfigMaxDepth steps is accepted; the limit itself is allowed.
    EXPECT_TRUE(parser.ParseText(Repeat("['a']", kConfigMaxDepth) + " = 1;"));
}

TEST(ConfigParser, ParsesFiles) {
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "sub");
    testsupport::WriteFile(dir / "sub" / "a.cfg", "['a'] = 'x';\r\n// c\r\n['b'] = bad;\r\n");
    CConfigParser parser;
    // The backslash before the file name must work as a directory separator, although on a POSIX
    // system it is an ordinary character in names.
    const std::string name = (dir / "sub").string() + "\\a.cfg";
    EXPECT_FALSE(parser.ParseFile(name));
    EXPECT_EQ(parser.GetError(), "Syntax Error (3:9): Found keyword 'bad' when expecting RValue");
    EXPECT_EQ(Dump(parser.GetTree()), "{a: 'x'}");

    testsupport::WriteFile(dir / "b.cfg", "['b'] = \"q\r\";");  // a lone CR stays and is refused
    EXPECT_FALSE(parser.ParseFile((dir / "b.cfg").string(), true));
    EXPECT_EQ(parser.GetError(), "Scanning Error (1:11): Invalid character 0x0D '\r'");

    testsupport::WriteFile(dir / "c.cfg", "['c'] = 3;");
    EXPECT_TRUE(parser.ParseFile((dir / "c.cfg").string(), true));
    // The file refused before this one added nothing, and a from the first file is still there
    // because both later parses were told to keep the tree.
    EXPECT_EQ(Dump(parser.GetTree()), "{a: 'x', c: 3}");

    const std::string missing = (dir / "missing.cfg").string();
    EXPECT_FALSE(parser.ParseFile(missing, true));
    EXPECT_EQ(parser.GetError(), missing + ": Cannot open file");
    EXPECT_EQ(Dump(parser.GetTree()), "{a: 'x', c: 3}");
    // A directory gives the same message as a missing file. Since the tree is not to be kept, it
    // is emptied even though no text was read.
    EXPECT_FALSE(parser.ParseFile(dir.path().string()));
    EXPECT_EQ(parser.GetError(), dir.path().string() + ": Cannot open file");
    EXPECT_TRUE(parser.GetTree().IsUndef());

    // A FIFO or a device in a file's place is refused at once, never read.
    ASSERT_EQ(mkfifo((dir / "fifo.cfg").c_str(), 0600), 0);
    // The link is followed and the type of its target decides; reading /dev/zero would never reach
    // an end.
    std::filesystem::create_symlink("/dev/zero", dir / "zero.cfg");
    for (const char* name : {"fifo.cfg", "zero.cfg"}) {
        const std::string path = (dir / name).string();
        EXPECT_FALSE(parser.ParseFile(path));
        EXPECT_EQ(parser.GetError(), path + ": Not a regular file");
    }
}
