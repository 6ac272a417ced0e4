/*
 * Checks configuration trees against meta trees, which are written in the same language and say
 * what a value may hold. Most tests parse both from short texts and compare the exact message; a
 * few build values in code that no text can produce. The parser's own use of a meta tree is
 * covered too. Since a meta tree is itself a value, the later tests check meta texts against a
 * model of all meta texts, and then the meta formats built into the program, one of them against
 * sample translation files.
 */
#include "config/lang/ConfigMeta.h"

#include <gtest/gtest.h>

#include "ConfigDump.h"
#include "config/lang/ConfigParser.h"
#include "config/lang/ConfigResources.h"

namespace {

// The message of checking value against meta, both given as texts; empty
// when the check passes.
std::string CheckMessage(std::string_view meta, std::string_view value) {
    // A new checker for each call, so no message can carry over from an earlier case.
    CConfigMeta checker;
    const bool ok = checker.Check(ParseTree(value), ParseTree(meta));
    // The result and the message must agree, so the tables need to list only messages: an empty
    // one also stands for a check that returned true.
    EXPECT_EQ(ok, checker.GetError().empty()) << checker.GetError();
    return checker.GetError();
}

}  // namespace

// A meta node names the allowed kinds as keys. Below 'Hash' and 'Vector', 'SingleData' holds the
// node for one key or index and 'Data' the node for the others; a key covered by neither is
// refused. 'MayExists' narrows this further: 'b' outside it is refused even though 'Data' has a
// node. An entry set to undef does not satisfy 'MustExists', yet it counts towards the sizes.
TEST(ConfigMeta, ChecksKindsKeysIndicesAndSizes) {
    struct Case {
        const char* meta;
        const char* value;
        const char* error;
    };
    // Messages name the value by its path, which is empty for the root; that is why some have two
    // spaces in a row, as in "Variable  must". Allowed kinds are listed in a fixed order, not as
    // the meta text has them: ['String'] = ['Undef'] reads "Undef or String". In the 'Node' cases
    // each level refers back to the root node, so the 5 four levels down is checked like the root
    // and fails as neither String nor Hash.
    const Case cases[] = {
        // Kinds; a kind key counts whenever it is defined, false included.
        {"['Int'] = true;", "1", ""},
        {"['Int'] = false;", "7", ""},
        {"['Bool'] = true;", "0", ""},
        {"['Hash']['Data']['Bool'] = true;", "['x'] = 7;", "Semantic Error: Variable ['x'] must be of type Boolean"},
        {"['Hash']['Data'] = { ['String'] = ['Undef'] = true; };", "['x'] = 3;",
         "Semantic Error: Variable ['x'] must be of type Undef or String"},
        {"['Hash']['Data'] = { ['Bool'] = ['Int'] = ['String'] = true; };", "['x'] = vector();",
         "Semantic Error: Variable ['x'] must be of type Boolean, Integer or String"},
        {"['Hash']['Data'] = { ['Vector'] = ['Hash'] = ['String'] = ['Float'] = ['Int'] = ['Bool'] = ['Undef'] = 1; };",
         "['x'] = ['y'];", ""},
        {"['Hash']['Data'] = { ['Vector'] = ['Hash'] = ['Float'] = ['Int'] = ['Bool'] = ['Undef'] = 1; };",
         "['x'] = 's';", "Semantic Error: Variable ['x'] must be of type Undef, Boolean, Integer, Float, Hash or Vector"},
        {"['Hash']['Data']['ID'] = 'nothing';", "['x'] = 1;", "Semantic Error: Variable ['x'] must be of type "},
        {"['Int'] = true;", "['a'] = 1;", "Semantic Error: Variable  must be of type Integer"},
        // Hash keys
        {"['Hash'] = { ['MayExists'] = set('a'); ['Data']['Int'] = true; };", "['a'] = 1; ['b'] = 2;",
         "Semantic Error: Invalid key 'b' in hash "},
        {"['Hash'] = { ['MustExists'] = set('a'); ['Data']['Undef'] = true; };", "['a'] = undef; ['b'] = undef;",
         "Semantic Error: Missing key 'a' in hash "},
        {"['Hash'] = true;", "['a'] = 1;", "Semantic Error: Invalid key 'a' in hash "},
        {"['Hash']['SingleData']['a']['Int'] = true;", "['a'] = 1; ['b'] = 1;",
         "Semantic Error: Invalid key 'b' in hash "},
        {"['Hash'] = { ['SingleData']['a']['Int'] = true; ['Data']['String'] = true; };", "['a'] = 1; ['b'] = 'x';",
         ""},
        {"['Hash'] = { ['SingleData']['a']['Int'] = true; ['Data']['String'] = true; };", "['a'] = 1; ['b'] = 2;",
         "Semantic Error: Variable ['b'] must be of type String"},
        {"['Hash']['Data']['Hash']['Data']['String'] = true;", "['G'][\"it's\"] = 1;",
         "Semantic Error: Variable ['G']['it's'] must be of type String"},
        // Sizes; undef-valued entries count
        {"['Hash'] = { ['Size'] = 2; ['Data']['Undef'] = true; };", "['a'] = undef;",
         "Semantic Error: Hash  must have 2 elements"},
        {"['Hash'] = { ['MinSize'] = 2; ['Data']['Undef'] = true; };", "['a'] = undef; ['b'] = undef;", ""},
        {"['Hash']['Data']['Hash'] = { ['MinSize'] = 2; ['Data']['Int'] = true; };", "['h']['a'] = 1;",
         "Semantic Error: Hash ['h'] must have a minimum of 2 elements"},
        {"['Hash'] = { ['MaxSize'] = 1; ['Data']['Int'] = true; };", "['a'] = 1; ['b'] = 2;",
         "Semantic Error: Hash  must have a maximum of 1 elements"},
        {"['Vector'] = { ['Size'] = 3; ['Data']['Int'] = true; };", "1, 2",
         "Semantic Error: Vector  must have 3 elements"},
        {"['Hash']['Data']['Vector'] = { ['MinSize'] = 3; ['Data']['Int'] = true; };", "['v'] = (1, 2);",
         "Semantic Error: Vector ['v'] must have a minimum of 3 elements"},
        {"['Vector'] = { ['MaxSize'] = 1; ['Data']['Int'] = true; };", "1, 2",
         "Semantic Error: Vector  must have a maximum of 1 elements"},
        // Vector indices
        {"['Hash']['Data']['Vector']['SingleData'] = { [0]['Int'] = true; [1]['String'] = true; };",
         "['v'] = (1, 'a');", ""},
        {"['Hash']['Data']['Vector']['SingleData'] = { [0]['Int'] = true; [1]['String'] = true; };",
         "['v'] = (1, 'a', 2);", "Semantic Error: Invalid index '2' in vector ['v']"},
        {"['Vector'] = { ['SingleData'][1]['String'] = true; ['Data']['Int'] = true; };", "1, 2",
         "Semantic Error: Variable [1] must be of type String"},
        {"['Vector']['Data']['Vector']['Data']['Int'] = true;", "[0] = vector(1); [1] = vector(2, 'a');",
         "Semantic Error: Variable [1][1] must be of type Integer"},
        // IDs: seen below the node that names itself, at any depth, never by siblings
        {"['ID'] = 'Node'; ['String'] = true; ['Hash']['Data']['ReferenceID'] = 'Node';",
         "['a']['b']['c']['d'] = 'x';", ""},
        {"['ID'] = 'Node'; ['String'] = true; ['Hash']['Data']['ReferenceID'] = 'Node';",
         "['a']['b']['c']['d'] = 5;", "Semantic Error: Variable ['a']['b']['c']['d'] must be of type String or Hash"},
        {"['Hash']['Data']['ReferenceID'] = 'Node';", "['a'] = 1;",
         "Meta Error: Meta model reference undefined ID 'Node'"},
        {"['Hash']['SingleData'] = { ['a'] = { ['ID'] = 'A'; ['Int'] = true; }; ['b']['ReferenceID'] = 'A'; };",
         "['a'] = 1; ['b'] = 2;", "Meta Error: Meta model reference undefined ID 'A'"},
        // Ignore: anything goes (only models built in code get it past the meta-meta model)
        {"['Ignore'] = 0;", "['a'][3]['b'] = 1;", ""},
        {"['Hash']['Data']['Ignore'] = 1;", "['a'] = 1; ['b'] = (1, 2);", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.meta) + " | " + c.value);
        EXPECT_EQ(CheckMessage(c.meta, c.value), c.error);
    }
}

TEST(ConfigMeta, ChecksValuesBuiltInCode) {
    // One checker serves all the checks below, so each comparison also shows that a new message
    // replaces the one before it.
    CConfigMeta checker;
    CConfigValue undefEntry;
    undefEntry.EntryAt("a");  // an undef-valued entry is still a key
    EXPECT_FALSE(checker.Check(undefEntry, ParseTree("['Hash'] = true;")));
    EXPECT_EQ(checker.GetError(), "Semantic Error: Invalid key 'a' in hash ");

    EXPECT_FALSE(checker.Check(CConfigValue(1), CConfigValue()));  // an undef meta node allows nothing
    // With no kind allowed the list is empty, and the message ends after "of type ".
    EXPECT_EQ(checker.GetError(), "Semantic Error: Variable  must be of type ");

    const CConfigValue floatMeta = ParseTree("['Float'] = true;");
    EXPECT_TRUE(checker.Check(CConfigValue::FromFloat(1.5f), floatMeta));
    // A float is not taken for an integer, and nothing is rounded to make it fit.
    EXPECT_FALSE(checker.Check(CConfigValue::FromFloat(1.5f), ParseTree("['Int'] = true;")));
    EXPECT_EQ(checker.GetError(), "Semantic Error: Variable  must be of type Integer");

    // The path given names the value; an ID table given from outside is seen.
    CConfigValue ids;
    // The table maps an ID to its meta node. 'Outer' leads to the String node, so the 3 is refused
    // for its kind and not for an undefined ID.
    ids.EntryAt("Outer") = ParseTree("['String'] = true;");
    EXPECT_FALSE(checker.Check(CConfigValue(3), ParseTree("['ReferenceID'] = 'Outer';"), "['Games']['HL']", ids));
    EXPECT_EQ(checker.GetError(), "Semantic Error: Variable ['Games']['HL'] must be of type String");
}

TEST(ConfigMeta, CheckLeavesValueAndMetaUnchanged) {
    const CConfigValue value = ParseTree("['a']['b'] = (1, 2); ['c'] = 'x';");
    // The node refers to itself through both hashes and vectors, so the check resolves the ID on
    // the way to 'b' and again for its elements 1 and 2. Anything it wrote into the trees while
    // doing so would show in the dumps.
    const CConfigValue meta =
        ParseTree("['ID'] = 'N'; ['Int'] = ['String'] = true; ['Hash']['Data']['ReferenceID'] = 'N';"
              "['Vector']['Data']['ReferenceID'] = 'N';");
    // Dump sorts hash keys, so the comparison covers contents but not the iteration order.
    const std::string before = Dump(value) + Dump(meta);
    CConfigMeta checker;
    EXPECT_TRUE(checker.Check(value, meta)) << checker.GetError();
    EXPECT_EQ(Dump(value) + Dump(meta), before);
}

TEST(ConfigMeta, RefusesTreesNestedBeyondTheLimit) {
    // Only code can build these; the check stops instead of recursing on.
    CConfigValue deep;
    CConfigValue* at = &deep;
    // Each step makes the current node a vector and moves to its first element. The loop runs
    // kConfigMaxDepth + 2 times, which leaves that many nested vectors around an undef value.
    for (int i = 0; i <= kConfigMaxDepth + 1; ++i) at = &at->ElementAt(0);
    // One node that refers to itself fits every level, and 'Undef' admits the innermost value, so
    // the depth alone can make this check fail.
    const CConfigValue meta = ParseTree("['ID'] = 'V'; ['Vector']['Data']['ReferenceID'] = 'V'; ['Undef'] = true;");
    CConfigMeta checker;
    EXPECT_FALSE(checker.Check(deep, meta));
    EXPECT_NE(checker.GetError().find("nested too deeply"), std::string::npos);
}

TEST(ConfigMeta, ParserChecksItsTreeAgainstAMetaFormat) {
    const CConfigValue meta = ParseTree("['Hash'] = { ['MustExists'] = set('a'); ['Data']['Int'] = true; };");
    CConfigParser parser;
    EXPECT_TRUE(parser.ParseText("['a'] = 1;", meta));
    EXPECT_FALSE(parser.ParseText("['b'] = 1;", meta));
    EXPECT_EQ(parser.GetError(), "Semantic Error: Missing key 'a' in hash ");
    EXPECT_EQ(Dump(parser.GetTree()), "{b: 1}");  // the tree stays for the caller
    // A syntax error is reported as such; the check does not run.
    EXPECT_FALSE(parser.ParseText("['a'] = ;", meta));
    // The position is line and column, both counted from 1: the ninth character of the text is the
    // semicolon found where a value should be.
    EXPECT_EQ(parser.GetError(), "Syntax Error (1:9): ");
    // An undef meta format checks nothing.
    EXPECT_TRUE(parser.ParseText("['z'] = 'q';", CConfigValue()));
    // Texts read with keep are checked joined.
    ASSERT_TRUE(parser.ParseText("['b'] = 2;"));
    // The kept tree has only 'b', which would fail for want of 'a'. Joined with the new text it
    // holds both keys, each an integer, and passes.
    EXPECT_TRUE(parser.ParseText("['a'] = 1;", meta, true));
    // Checks the tree the parser already holds, without reading any text.
    EXPECT_TRUE(parser.CheckMeta(meta));
}

// Here the meta texts are the values being checked and the model takes the place of the meta tree.
// A misspelt or misplaced key in a meta text is thus reported like any other invalid key.
TEST(ConfigMetaModel, AcceptsMetaTextsAndRefusesOthers) {
    const CConfigValue model = CConfigMeta::BuildMetaMetaModel();
    struct Case {
        const char* text;
        const char* error;
    };
    // The first three texts use the permitted keys widely; the rest break one rule each. Some keys
    // depend on their place: 'Sort' is accepted under 'Hash' but not under 'Vector'. Setting only
    // index 2 of 'SingleData' leaves 0 and 1 undef, so the error names [0], the first element that
    // is not a hash.
    const Case cases[] = {
        {"['ID'] = 'X'; ['String'] = ['Undef'] = true; ['Hash']['Data']['ReferenceID'] = 'X';", ""},
        {"['Hash'] = { ['Order'] = ('a', undef, 'b'); ['MayExists'] = ['MustExists'] = set(['Order']);"
         " ['Sort'] = true; ['SeperatorLines'] = 2; ['DisplayType'] = 0; ['Size'] = 2; ['MinSize'] = 1;"
         " ['MaxSize'] = 3; ['SingleData']['a']['Int'] = true; ['Data']['Float'] = true; };",
         ""},
        {"['Vector'] = { ['SingleData'][0]['Int'] = true; ['SingleData'][1]['Vector'] = true;"
         " ['Data']['String'] = true; ['NoNumbers'] = true; ['SeperatorLines'] = 1; ['DisplayType'] = 2; };",
         ""},
        {"['Ignore'] = true;", "Semantic Error: Invalid key 'Ignore' in hash "},
        {"['Hash']['Sort'] = 'yes';", "Semantic Error: Variable ['Hash']['Sort'] must be of type Integer"},
        {"['Hash']['Order'] = vector(1);", "Semantic Error: Variable ['Hash']['Order'][0] must be of type Undef or String"},
        {"['Hash']['Reorder'] = 1;", "Semantic Error: Invalid key 'Reorder' in hash ['Hash']"},
        {"['Vector']['Sort'] = 1;", "Semantic Error: Invalid key 'Sort' in hash ['Vector']"},
        {"['Vector']['SingleData'][2]['Int'] = true;",
         "Semantic Error: Variable ['Vector']['SingleData'][0] must be of type Hash"},
        {"['Int'] = 2;", "Semantic Error: Variable ['Int'] must be of type Boolean"},
        {"['Hash']['Data']['Nope'] = 1;", "Semantic Error: Invalid key 'Nope' in hash ['Hash']['Data']"},
        {"'meta'", "Semantic Error: Variable  must be of type Hash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CConfigParser parser;
        // An empty expected message means that the parse must succeed.
        EXPECT_EQ(parser.ParseText(c.text, model), *c.error == '\0');
        EXPECT_EQ(parser.GetError(), c.error);
    }
    // The model describes itself.
    CConfigMeta checker;
    // The same tree is passed as value and as meta, so every key the model uses must be one it
    // permits. A key added to the model has to be described in it as well.
    EXPECT_TRUE(checker.Check(model, model)) << checker.GetError();
}

TEST(ConfigResources, EveryBuiltInMetaFormatPassesTheMetaMetaModel) {
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(ConfigFileResources().empty());
    for (const ConfigFileResource& resource : ConfigFileResources()) {
        SCOPED_TRACE(resource.file);
        ASSERT_TRUE(FindConfigFileResource(resource.id));
        // Filled beforehand, so that the comparison shows a successful load clears the message.
        std::string error = "stale";
        const CConfigValue meta = LoadConfigFileResource(resource.id, error);
        EXPECT_EQ(error, "");
        EXPECT_TRUE(meta.IsHash());
    }
    std::string error;
    // No resource has this id. The load reports that through the message and an undef value.
    EXPECT_TRUE(LoadConfigFileResource(1, error).IsUndef());
    EXPECT_EQ(error, "Could not find/open resource");
}

TEST(ConfigResources, LanguageMetaFormatChecksTranslationFiles) {
    std::string error;
    const CConfigValue meta = LoadConfigFileResource(IDR_LANGUAGECFGMETA, error);
    // Stops here on failure: a failed load gives an undef meta, which the parser takes as nothing
    // to check, so the good text would pass for the wrong reason.
    ASSERT_EQ(error, "");
    // Strings are found by one number, dialog and menu texts by two. The 'OK' entry has no
    // 'Translation', which shows that only 'English' is required.
    const std::string good =
        "['String']['101'] = { ['English'] = 'QVOX'; ['Translation'] = 'QVOX'; };"
        "['Dialog']['135']['1'] = { ['English'] = 'OK'; };"
        "['Menu']['128']['32910'] = { ['English'] = 'Reload Config Files'; ['Translation'] = 'Neu laden'; };";
    CConfigParser parser;
    EXPECT_TRUE(parser.ParseText(good, meta)) << parser.GetError();
    EXPECT_FALSE(parser.ParseText("['Menu']['128']['1'] = { ['Translation'] = 'x'; };", meta));
    EXPECT_EQ(parser.GetError(), "Semantic Error: Missing key 'English' in hash ['Menu']['128']['1']");
    // The section is named 'String', so the plural is an unknown key at the root, and the path
    // after "in hash" is empty.
    EXPECT_FALSE(parser.ParseText("['Strings']['1']['English'] = 'x';", meta));
    EXPECT_EQ(parser.GetError(), "Semantic Error: Invalid key 'Strings' in hash ");
}
