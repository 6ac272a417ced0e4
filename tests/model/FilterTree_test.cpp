/*
 * Checks how CFilterTree turns a config text into a tree of named groups that carry conditions.
 * The first test writes kDefaultCfg into a temporary directory, loads it with the console
 * captured, then compares the nodes, the numeric codes of the condition words and the printed
 * output. The second test checks what remains after loading an absent, a malformed and an empty
 * file.
 */
#include <gtest/gtest.h>

#include "model/FilterTree.h"
#include "support/ConsoleCapture.h"
#include "support/TestSupport.h"

namespace {

using testsupport::ConsoleCapture;
using testsupport::TempDir;
using testsupport::WriteFile;

// Two groups, the second with two subgroups; conditions on a group and on a
// subgroup, one of each file word plus words the file format does not know.
constexpr const char* kDefaultCfg = R"(
['Groups'][0]['Name'] = 'Clan';
['Groups'][0]['Filter'][0]['Type'] = 'rules';
['Groups'][0]['Filter'][0]['Name'] = 'sv_pure';
['Groups'][0]['Filter'][0]['Operation'] = 'equal';
['Groups'][0]['Filter'][0]['Value'] = '1';
['Groups'][0]['Filter'][1]['Type'] = 'players';
['Groups'][0]['Filter'][1]['Name'] = 'count';
['Groups'][0]['Filter'][1]['Operation'] = 'bigger';
['Groups'][0]['Filter'][1]['Value'] = 4;
['Groups'][1]['Name'] = 'Modes';
['Groups'][1]['Filter'][0]['Type'] = 'other';
['Groups'][1]['Filter'][0]['Name'] = 'GameType';
['Groups'][1]['Filter'][0]['Operation'] = 'exist';
['Groups'][1]['Groups'][0]['Name'] = 'CTF';
['Groups'][1]['Groups'][0]['Filter'][0]['Type'] = 'gameinfo';
['Groups'][1]['Groups'][0]['Filter'][0]['Name'] = 'map';
['Groups'][1]['Groups'][0]['Filter'][0]['Operation'] = 'smaller';
['Groups'][1]['Groups'][0]['Filter'][0]['Value'] = 'ctf';
['Groups'][1]['Groups'][0]['Filter'][1]['Type'] = 'Rules';
['Groups'][1]['Groups'][0]['Filter'][1]['Name'] = 'x';
['Groups'][1]['Groups'][0]['Filter'][1]['Operation'] = 'contains';
['Groups'][1]['Groups'][1]['Filter'] = 'not a vector';
)";

TEST(FilterTree, BuildsGroupsWithTheirOwnConditionsAndDumpsTheTree) {
    TempDir dir;
    WriteFile(dir / "default.cfg", kDefaultCfg);
    CFilterTree tree;
    // The capture has to exist before the load, because loading itself prints the trace and the
    // dump checked at the end.
    ConsoleCapture console;
    ASSERT_TRUE(tree.LoadFromText((dir / "default.cfg").string()));

    // Held by reference, since the Parent() checks compare addresses and a copied root would not
    // match.
    const CFilterTreeNode& root = tree.Root();
    EXPECT_EQ(root.Name(), "ROOT");
    EXPECT_TRUE(root.Items().empty());
    ASSERT_EQ(root.Children().size(), 2u);
    const CFilterTreeNode& clan = *root.Children()[0];
    const CFilterTreeNode& modes = *root.Children()[1];
    EXPECT_EQ(clan.Name(), "Clan");
    EXPECT_EQ(clan.Parent(), &root);
    EXPECT_TRUE(clan.Children().empty());
    ASSERT_EQ(clan.Items().size(), 2u);
    // The file's words become numbers: gameinfo, rules, players and other give kinds 0 to 3, while
    // equal, smaller, bigger and exist give operations 0, 4, 5 and 6.
    EXPECT_EQ(clan.Items()[0].kind, 1);
    EXPECT_EQ(clan.Items()[0].name, "sv_pure");
    EXPECT_EQ(clan.Items()[0].value, "1");
    EXPECT_EQ(clan.Items()[0].operation, 0);
    EXPECT_EQ(clan.Items()[1].kind, 2);
    EXPECT_EQ(clan.Items()[1].value, "4");  // read as text
    EXPECT_EQ(clan.Items()[1].operation, 5);

    // The group's condition stays with it, not with its subgroups.
    ASSERT_EQ(modes.Items().size(), 1u);
    EXPECT_EQ(modes.Items()[0].kind, 3);
    EXPECT_EQ(modes.Items()[0].operation, 6);
    // The 'exist' condition has no Value line in the config, and a missing value reads as the text
    // "undef".
    EXPECT_EQ(modes.Items()[0].value, "undef");
    ASSERT_EQ(modes.Children().size(), 2u);
    const CFilterTreeNode& ctf = *modes.Children()[0];
    EXPECT_EQ(ctf.Parent(), &modes);
    ASSERT_EQ(ctf.Items().size(), 2u);
    EXPECT_EQ(ctf.Items()[0].kind, 0);
    EXPECT_EQ(ctf.Items()[0].operation, 4);
    // Words are compared exactly; "contains" is an editor caption only.
    EXPECT_EQ(ctf.Items()[1].kind, 0);
    // An unknown operation ends up with the same 0 as 'equal', so only the console message tells
    // the two apart.
    EXPECT_EQ(ctf.Items()[1].operation, 0);
    // This subgroup has no Name and a string where the condition list belongs. It still becomes a
    // node, without conditions, and the load still succeeds.
    const CFilterTreeNode& unnamed = *modes.Children()[1];
    EXPECT_EQ(unnamed.Name(), "undef");
    EXPECT_TRUE(unnamed.Items().empty());

    const std::string text = console.Text();
    // The trace follows the reading order: a group's name, then the Type of each of its
    // conditions, then its subgroups. That is why "other" stands between Modes and CTF.
    EXPECT_NE(text.find("Name: Clan\nName: rules\nName: players\nName: Modes\nName: other\nName: CTF\n"
                        "Name: gameinfo\nName: Rules\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Unknown filter operation 'contains'"), std::string::npos);
    // The number after each name is the depth, and it equals the count of spaces before the plus
    // sign.
    const char* dump =
        "+ FilterGroup: ROOT 0\n"
        " + FilterGroup: Clan 1\n"
        " + FilterGroup: Modes 1\n"
        "  + FilterGroup: CTF 2\n"
        "  + FilterGroup: undef 2\n";
    // Compares the tail of the output, so the dump must be the last thing the load prints.
    EXPECT_EQ(text.substr(text.size() - std::string(dump).size()), dump);
}

TEST(FilterTree, MissingOrBrokenFileLeavesTheBareRoot) {
    TempDir dir;
    WriteFile(dir / "broken.cfg", "['Groups'][0]['Name'] = ;");
    WriteFile(dir / "empty.cfg", "");
    // A new tree for each name keeps one failed load from influencing the next.
    for (const char* name : {"absent.cfg", "broken.cfg"}) {
        CFilterTree tree;
        EXPECT_FALSE(tree.LoadFromText((dir / name).string())) << name;
        EXPECT_TRUE(tree.Root().Children().empty());
    }
    // An empty file is valid input: the load succeeds, yet the root has no children, just as after
    // a failure. Only the return value separates the cases.
    CFilterTree tree;
    EXPECT_TRUE(tree.LoadFromText((dir / "empty.cfg").string()));
    EXPECT_TRUE(tree.Root().Children().empty());
}

}  // namespace
