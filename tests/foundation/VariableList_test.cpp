/*
 * Checks a list of named variables that fills <NAME> and <NAME(args)> placeholders from fixed
 * texts or callbacks. Entries go in first; Substitute then looks for placeholders, takes the first
 * answer among entries of the same name, and fills in that answer again if it is flagged for
 * expansion. Lookup gives the flags and value of one answer directly, and Serialize saves the list
 * or replaces it. The callbacks share state with a test only through the data pointer given to
 * AddCallback.
 */
#include "foundation/text/VariableList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// COLOR(a,b): the arguments joined with '/', noting each call.
struct ColorCalls {
    std::vector<std::vector<std::string>> args;
};
// Appends to value, so it counts on getting it empty. Arguments 9, empty, 3 build "9", "9/" and
// "9//3" before the brackets go on. The call is noted before the name is checked, so a call under
// another name would show in args too.
unsigned Color(std::string_view name, const std::vector<std::string>& args, std::string& value, void* data) {
    static_cast<ColorCalls*>(data)->args.push_back(args);
    if (name != "COLOR") return 0;
    for (const std::string& a : args) value += (value.empty() ? "" : "/") + a;
    value = "[" + value + "]";
    return CVariableList::Found;
}
// Answers only with arguments; asks for expansion of what it gives.
unsigned Echo(std::string_view, const std::vector<std::string>& args, std::string& value, void*) {
    if (args.empty()) return 0;
    value = args[0];
    return CVariableList::Found | CVariableList::Expand;
}
}  // namespace

TEST(CVariableList, SubstituteTable) {
    ColorCalls calls;
    CVariableList list;
    list.AddText("SERVERADDR", "1.2.3.4");
    list.AddText("A", "1");
    list.AddText("A", "2");
    list.AddText("RAW", "<SERVERADDR>");
    list.AddText("EXPANDED", "at <SERVERADDR>", true);
    list.AddCallback("COLOR", Color, &calls);
    list.AddCallback("ECHO", Echo, nullptr);
    // Stands behind the callback of the same name: Echo declines <ECHO> with 0, and this text
    // answers instead.
    list.AddText("ECHO", "plain");

    struct Case {
        const char* text;
        const char* result;
    };
    // An unknown name stays as written and the scan goes on after its '>', but "<>" ends the scan,
    // so whatever follows it stays unfilled. In "a < b then <SERVERADDR>" the name runs from the
    // first '<' and is unknown. An empty argument counts in the middle, as in "[9//3]", but not at
    // the end, where it would give "[9/]".
    for (const Case& c : std::vector<Case>{
             {"connect <SERVERADDR> now", "connect 1.2.3.4 now"},
             {"<SERVERADDR><SERVERADDR>", "1.2.3.41.2.3.4"},
             {"<UNKNOWN> and <SERVERADDR>", "<UNKNOWN> and 1.2.3.4"},
             {"<SERVERADDR(1)>", "<SERVERADDR(1)>"},  // a text variable takes no arguments
             {"<SERVERADDR()>", "1.2.3.4"},          // empty parentheses are no arguments
             {"<COLOR(9,3)>x", "[9/3]x"},
             {"<COLOR(9,,3)>", "[9//3]"},
             {"<COLOR(9,)>", "[9]"},
             {"<COLOR( 9 )>", "[ 9 ]"},
             {"<COLOR(f(x),y)>", "<COLOR(f(x),y)>"},  // name "COLOR(f" is unknown
             {"a <> b <SERVERADDR>", "a <> b <SERVERADDR>"},
             {"<SERVERADDR> <> <SERVERADDR>", "1.2.3.4 <> <SERVERADDR>"},
             {"if a < b then <SERVERADDR>", "if a < b then <SERVERADDR>"},
             {"<A>", "1"},
             {"<RAW>", "<SERVERADDR>"},
             {"<EXPANDED>", "at 1.2.3.4"},
             {"<ECHO>", "plain"},
             {"<ECHO(<A>)>", "<ECHO(<A>)>"},  // the first '>' ends the placeholder
             {"<ECHO(x)>", "x"},
             {"no placeholders", "no placeholders"},
             {"tail <SERVERADDR", "tail <SERVERADDR"},
             {"", ""},
         }) {
        EXPECT_EQ(list.Substitute(c.text), c.result) << c.text;
    }
    // front() needs an element, hence the assertion. The first call noted being 9 and 3 also shows
    // that the earlier placeholders did not reach Color.
    ASSERT_FALSE(calls.args.empty());
    EXPECT_EQ(calls.args.front(), (std::vector<std::string>{"9", "3"}));
}

TEST(CVariableList, LookupFlags) {
    CVariableList list;
    list.AddText("X", "x", true);
    list.AddText("", "empty name");
    std::string value = "stale";
    EXPECT_EQ(list.Lookup("X", {}, value), CVariableList::Found | CVariableList::Expand);
    EXPECT_EQ(value, "x");
    // A miss also clears value, so no earlier result is left in it.
    EXPECT_EQ(list.Lookup("x", {}, value), 0u);  // names are case-sensitive
    EXPECT_EQ(value, "");
    EXPECT_EQ(list.Lookup("", {}, value), unsigned(CVariableList::Found));
}

TEST(CVariableList, SelfReferenceEnds) {
    CVariableList list;
    list.AddText("LOOP", "(<LOOP>)", true);
    list.AddText("PING", "<PONG>", true);
    list.AddText("PONG", "<PING>", true);
    list.AddText("BOMB", "<BOMB><BOMB><BOMB><BOMB><BOMB><BOMB><BOMB><BOMB>", true);
    list.AddText("NEAR", "<ONE>", true);
    list.AddText("ONE", "1");

    const int depth = CVariableList::kMaxExpandDepth;
    const std::string loop = list.Substitute("<LOOP>");
    // The limit counts expansions after the first replacement, hence the extra pair: a limit of 2
    // would give "(((<LOOP>)))".
    EXPECT_EQ(loop, std::string(depth + 1, '(') + "<LOOP>" + std::string(depth + 1, ')'));
    const std::string pingPong = list.Substitute("<PING>");
    // Which name is left depends on whether the limit is odd or even, so both are accepted.
    EXPECT_TRUE(pingPong == "<PING>" || pingPong == "<PONG>") << pingPong;
    // Expansions that multiply stop at the byte bound, not at memory's end.
    const std::string bomb = list.Substitute("<BOMB>");
    EXPECT_LT(bomb.size(), 2 * CVariableList::kMaxExpandedBytes);
    // A few levels are filled in.
    EXPECT_EQ(list.Substitute("<NEAR>"), "1");
}

TEST(CVariableList, ArchiveRoundTripAndInertCallbacks) {
    ColorCalls calls;
    CVariableList list;
    list.AddText("SERVERADDR", "1.2.3.4");
    list.AddText("PREFIX", "<SERVERADDR>:", true);
    list.AddCallback("COLOR", Color, &calls);
    list.AddText("", "");

    ArchiveWriter w;
    Archive store(w);
    list.Serialize(store);
    // An entry starts with a length byte, the name and a kind byte. The explicit sizes below keep
    // zero bytes in the strings, and "\x05" stands apart because the C of COLOR would be read as
    // another hex digit.
    const std::string bytes = w.Take();
    // The callback's references go out as zeros.
    EXPECT_NE(bytes.find(std::string("\x05" "COLOR\x01", 7) + std::string(8, '\0')), std::string::npos);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x04\0\0\0", 4));

    CVariableList back;
    // Loading must replace this entry, not add to it: four entries are expected, not five.
    back.AddText("OLD", "gone");
    ArchiveReader r(bytes);
    Archive load(r);
    back.Serialize(load);
    EXPECT_TRUE(r.AtEnd());
    ASSERT_EQ(back.Entries().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const auto& a = list.Entries()[i];
        const auto& b = back.Entries()[i];
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.kind, b.kind);
        EXPECT_EQ(a.value, b.value);
        EXPECT_EQ(a.expand, b.expand);
    }
    // The loaded callback answers nothing; one added after loading does.
    EXPECT_EQ(back.Substitute("<PREFIX> <COLOR(1)>"), "1.2.3.4: <COLOR(1)>");
    // The loaded COLOR still stands first, so this also shows that it passes the question on.
    back.AddCallback("COLOR", Color, &calls);
    EXPECT_EQ(back.Substitute("<COLOR(1)>"), "[1]");
}

TEST(CVariableList, MalformedArchivesThrowAndKeepTheList) {
    struct Case {
        std::string bytes;
    };
    for (const Case& c : std::vector<Case>{
             {std::string("\x01\0\0", 3)},                       // cut count
             {std::string("\xFF\xFF\xFF\x7F" "abcd", 8)},           // count beyond the data
             {std::string("\x01\0\0\0\x01" "A\0\x05" "ab", 9)},    // cut value
             {std::string("\x01\0\0\0\x01" "A\x07" "1234567", 14)},  // cut references
             {std::string("\x01\0\0\0\xFF\xFE\xFF\0\0\0\0", 11)},  // wide string mark
         }) {
        CVariableList list;
        list.AddText("KEEP", "me");
        ArchiveReader r(c.bytes);
        Archive ar(r);
        EXPECT_THROW(list.Serialize(ar), ArchiveError);
        // The old entry survives only if loading leaves the list alone until the whole archive has
        // been read.
        ASSERT_EQ(list.Entries().size(), 1u);
        EXPECT_EQ(list.Entries()[0].name, "KEEP");
    }
    // Any kind other than 0 reads as a callback.
    const std::string bytes("\x01\0\0\0\x01" "A\x07" "12345678", 15);
    CVariableList list;
    ArchiveReader r(bytes);
    Archive ar(r);
    list.Serialize(ar);
    ASSERT_EQ(list.Entries().size(), 1u);
    EXPECT_EQ(list.Entries()[0].kind, CVariableList::Entry::Call);
    // The reference bytes are not zero here, yet they must not be used as addresses: the entry
    // simply gives no answer.
    EXPECT_EQ(list.Substitute("<A>"), "<A>");
}
