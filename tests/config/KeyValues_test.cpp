#include "config/KeyValues.h"

#include <gtest/gtest.h>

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
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += "k {\n";
        for (int i = 0; i < depth; ++i) text += "}\n";
        return text;
    };
    TraceSink sink;
    EXPECT_TRUE(ParseKeyValuesText(nested(kMaxKeyValuesDepth), sink));
    EXPECT_FALSE(ParseKeyValuesText(nested(kMaxKeyValuesDepth + 1), sink));
    EXPECT_FALSE(ParseKeyValuesText(nested(100000), sink));
}
