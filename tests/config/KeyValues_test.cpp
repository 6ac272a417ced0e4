/*
 * Checks the KeyValues text parser at two levels. ParseKeyValuesText runs against a sink that
 * writes its callbacks into one string, which shows both their order and how far reading got
 * before a failure. CConfigValue is then filled from the same kind of text, in memory or from a
 * file, and its tree is compared through Dump or looked up by key. Both levels use
 * kMaxKeyValuesDepth, which ties the parser's limit to the depth a tree may have.
 */
#include "config/steam/KeyValues.h"

#include "config/ConfigDump.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace {

// Records what the reader reports as "key{", "key=value;" and "}".
class TraceSink final : public IKeyValuesSink {
public:
    std::string trace;
    void OpenBlock(const std::string& key) override { trace += key + "{"; }
    void SetValue(const std::string& key, const std::string& value) override { trace += key + "=" + value + ";"; }
    void CloseBlock() override { trace += "}"; }
};

struct Case {
    const char* name;
    const char* text;
    bool ok;
    const char* trace;  // what was read, also up to a failure
};

}  // namespace

TEST(KeyValues, ReadsBlocksValuesAndComments) {
    // A key may wait for its value or brace across line ends, blank lines and comments, but not
    // past the end of the text: with b alone on the last line, a=1 is reported and then the parse
    // fails. A line with a third token fails before its pair is reported, so only "a{" is traced.
    const Case cases[] = {
        {"key and brace on one line", "\"Apps\" {\n\"a\" \"1\"\n}\n", true, "Apps{a=1;}"},
        {"key joined with the brace below", "\"Apps\"\n{\n\"a\" \"1\"\n}", true, "Apps{a=1;}"},
        {"key joined with the value below", "\"a\"\n\"1\"\n", true, "a=1;"},
        {"joined across blank and comment lines", "\"a\"\n\n// note\n\"1\"", true, "a=1;"},
        {"trailing comment after a value", "\"a\" \"1\" // the first\n", true, "a=1;"},
        {"trailing comment on a key line keeps the brace", "\"Apps\" // all of them\n{\n}\n", true, "Apps{}"},
        {"quoted value beginning with //", "\"url\" \"//cdn/x\"\n", true, "url=//cdn/x;"},
        {"quoted key beginning with //", "\"//k\" \"v\"\n", true, "//k=v;"},
        {"slashes inside an unquoted token", "a b//c\n", true, "a=b//c;"},
        {"backslashes are plain bytes", "\"path\" \"C:\\Games\\x\\\"\n", true, "path=C:\\Games\\x\\;"},
        {"empty quotes give an empty token", "\"a\" \"\"\n", true, "a=;"},
        {"blanks and tabs inside quotes", "\t\"a b\"\t\"c\td\"\r\n", true, "a b=c\td;"},
        {"quotes switch inside a token", "ab\"c d\"e f\n", true, "abc de=f;"},
        {"CR LF lines and an unterminated last line", "\"A\"\r\n{\r\n\"b\" \"2\"\r\n}", true, "A{b=2;}"},
        {"nested and repeated blocks", "A {\nB {\nc 1\n}\n}\nA {\nd 2\n}\n", true, "A{B{c=1;}}A{d=2;}"},
        {"empty text", "", true, ""},
        {"three tokens", "a {\n\"k\" \"v\" \"[$WIN32]\"\n}\n", false, "a{"},
        {"unmatched close", "a 1\n}\nb 2\n", false, "a=1;"},
        {"block left open", "a {\nb 1\n", false, "a{b=1;"},
        {"key on the last line", "a 1\nb", false, "a=1;"},
        {"key before only a comment at the end", "a // c", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TraceSink sink;
        EXPECT_EQ(ParseKeyValuesText(c.text, sink), c.ok);
        EXPECT_EQ(sink.trace, c.trace);
    }
}

TEST(KeyValues, NestingIsBounded) {
    // Builds as many closing braces as opened blocks, so the text is balanced and a refusal can
    // only come from the depth.
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += "k {\n";
        for (int i = 0; i < depth; ++i) text += "}\n";
        return text;
    };
    TraceSink sink;
    EXPECT_TRUE(ParseKeyValuesText(nested(kMaxKeyValuesDepth), sink));
    EXPECT_FALSE(ParseKeyValuesText(nested(kMaxKeyValuesDepth + 1), sink));
    // Far past the limit the answer must still be a plain false, not a stack used up by recursion.
    EXPECT_FALSE(ParseKeyValuesText(nested(100000), sink));
}

TEST(KeyValues, BuildsConfigurationTrees) {
    // Failure does not roll back: in the last case a and c are kept, and reading stops at d, whose
    // line has three tokens.
    struct TreeCase {
        const char* name;
        const char* text;
        bool ok;
        const char* tree;
    } cases[] = {
        {"blocks and strings", "A {\nb 1\nC {\nd x\n}\n}\ne \"\"\n", true, "{A: {C: {d: 'x'}, b: '1'}, e: ''}"},
        {"reopened blocks merge, the last value wins", "A {\nb 1\n}\nA {\nb 2\nc 3\n}\n", true,
         "{A: {b: '2', c: '3'}}"},
        {"an empty block is an undef entry", "A {\n}\n", true, "{A: undef}"},
        {"a block replaces a string once it holds something", "A s\nA {\nb 1\n}\n", true, "{A: {b: '1'}}"},
        {"an empty block keeps a string", "A s\nA {\n}\n", true, "{A: 's'}"},
        {"a string replaces a block", "A {\nb 1\n}\nA s\n", true, "{A: 's'}"},
        {"keys are case-sensitive", "k 1\nK 2\n", true, "{K: '2', k: '1'}"},
        {"only comments", "// nothing here\n\n", true, "undef"},
        {"failure keeps what came before", "a 1\nB {\nc 2\nd e f\n}\n", false, "{B: {c: '2'}, a: '1'}"},
    };
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from a string shows that parsing discards the old content, even when the text
        // holds only comments and the result is undef.
        CConfigValue tree = CConfigValue::FromString("old");
        EXPECT_EQ(tree.ParseKeyValues(c.text), c.ok);
        EXPECT_EQ(Dump(tree), c.tree);
    }
    CConfigValue deep;
    std::string text;
    for (int i = 0; i < kMaxKeyValuesDepth; ++i) text += "k {\n";
    // The value makes the innermost block hold something; an empty one would stay a mere undef
    // entry and the tree would not reach its full depth.
    text += "v 1\n";
    for (int i = 0; i < kMaxKeyValuesDepth; ++i) text += "}\n";
    ASSERT_TRUE(deep.ParseKeyValues(text));
    EXPECT_LE(deep.GetNestingDepth(), kConfigMaxDepth);
}

TEST(KeyValues, LoadsFilesByStoredPaths) {
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "Steam" / "config");
    testsupport::WriteFile(dir / "Steam" / "config" / "SteamAppData.vdf",
                           "\"SteamAppData\"\r\n{\r\n\t\"RememberPassword\"\t\t\"1\"\r\n"
                           "\t\"AutoLoginUser\"\t\t\"gordon\"\r\n}\r\n");
    CConfigValue tree;
    // The path has backslashes and another case than the folders on disk (steam for Steam, Config
    // for config), so the load must resolve it, not just open it.
    ASSERT_TRUE(tree.LoadKeyValuesFile(dir.path().string() + "\\steam\\Config\\SteamAppData.vdf"));
    EXPECT_EQ(tree.GetEntry("SteamAppData").GetEntry("AutoLoginUser").GetString(), "gordon");
    EXPECT_FALSE(tree.LoadKeyValuesFile((dir / "missing.vdf").string()));
    // A failed load empties the tree, which held the values of the file read before.
    EXPECT_TRUE(tree.IsUndef());

    // A FIFO or a device in a .vdf's place is refused at once, never read.
    ASSERT_EQ(mkfifo((dir / "fifo.vdf").c_str(), 0600), 0);
    // Reached through a link, so the target's type has to decide. /dev/zero has no end, and
    // opening a FIFO without a writer would normally block.
    std::filesystem::create_symlink("/dev/zero", dir / "zero.vdf");
    for (const char* name : {"fifo.vdf", "zero.vdf"}) {
        EXPECT_FALSE(tree.LoadKeyValuesFile((dir / name).string())) << name;
        EXPECT_TRUE(tree.IsUndef());
    }
}
