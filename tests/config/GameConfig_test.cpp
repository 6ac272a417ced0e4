/*
 * Checks how the game configuration files become the table of games in use, and how that table
 * turns back into a config tree. A load joins the files into one tree, checks it, converts it to a
 * table and compares the tree regenerated from that table with the loaded one; a difference is an
 * error too. Most tests change one thing by writing Custom.cfg, which is read last and so
 * overrides the other files, and then look at the error text or at the global table. Failed loads
 * must leave that table as it was, and games once added must keep their index through later loads.
 * The last test builds tables directly, apart from the one in use.
 */
#include "config/games/GameConfig.h"

#include <gtest/gtest.h>

#include "config/lang/ConfigParser.h"
#include "GameTableTestSupport.h"

using testsupport::SourceDir;

namespace {

// Each test loads into a table of its own.
class GameConfigTest : public ::testing::Test {
protected:
    // Loads dir; the error text without its first line.
    std::string Load(const std::string& dir) {
        // An empty result means the load succeeded, so tests compare with "" for success and with
        // the bare message for failure.
        std::string error;
        if (LoadGameConfig(dir, error)) return "";
        const std::string head = "Could not load config files in " + dir + ":\r\n\r\n";
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method returns a
        // string.
        EXPECT_EQ(error.substr(0, head.size()), head);
        // substr throws when the start lies past the end; the minimum keeps an error shorter than
        // the heading an ordinary test failure.
        return error.substr(std::min(head.size(), error.size()));
    }
    // The files of dir joined into one tree, as the loader reads them.
    static CConfigValue ParseFolder(const std::string& dir) {
        // One parser takes the files in turn, so later ones add to the tree or override what is
        // there. The order of names matters for that reason. Missing files are passed over here,
        // although the loader reports a missing Query.cfg or Games.cfg.
        CConfigParser parser;
        for (const char* name : {"Games.cfg", "ParamList.cfg", "AddOns.cfg", "Rcon.cfg", "Query.cfg", "Custom.cfg"}) {
            const std::string path = dir + "/" + name;
            if (std::filesystem::exists(path)) {
                EXPECT_TRUE(parser.ParseFile(path, true)) << parser.GetError();
            }
        }
        return parser.GetTree();
    }
    // FindGameDef gives 0 for an unknown id, so an unknown game yields entry 0 and no error; a
    // caller that must be sure compares Id.
    const CGameDef& Game(const char* id) { return g_GameDefs[FindGameDef(id)]; }

    ScopedGameTable table_;
    // A configuration folder that a test may write to and remove files from, while
    // TestGameConfigDir() is only read.
    GameConfigCopy copy_;
};

}  // namespace

TEST_F(GameConfigTest, LoadsTheTestConfiguration) {
    ASSERT_EQ(Load(TestGameConfigDir().string()), "");
    // The indexes follow the order of the names in ParseFolder: 5 is Custom.cfg, which may be
    // absent, and 0 is Games.cfg.
    EXPECT_FALSE(g_GameCfgFiles[5].exists);
    EXPECT_TRUE(g_GameCfgFiles[0].exists);
    // The count covers the official games and grows only through custom ones, which this
    // configuration lacks.
    EXPECT_EQ(g_nGameDefs, kOfficialGameDefs);

    const CGameDef& hl = g_GameDefs[GameKind::HL];
    EXPECT_STREQ(hl.Name, "Half-Life");
    EXPECT_EQ(FindGameDef("Half-Life"), GameKind::HL);
    EXPECT_EQ(hl.Manager, GameManager::Steam);
    EXPECT_EQ(hl.ConnectType, ConnectType::HL);
    EXPECT_EQ(hl.ParamAccountValues, 3);
    EXPECT_STREQ(hl.ParamGame[0], "-game");
    EXPECT_STREQ(hl.ParamGame[1], "<GAMEDIR>");
    // Lists in a game record have no stored length: a null pointer or an entry with a null first
    // field ends them. An empty list such as ParamName has the null at index 0.
    EXPECT_EQ(hl.ParamGame[2], nullptr);
    EXPECT_EQ(hl.ParamName[0], nullptr);
    ASSERT_NE(hl.ParamList, nullptr);
    EXPECT_STREQ(hl.ParamList[1].Name, "Windowed");
    // In the files these two fields name another parameter of the same list; the conversion turns
    // the name into its index. ChangeTo 1 is thus Windowed, the entry checked above.
    EXPECT_EQ(hl.ParamList[1].Incompatible, 3);
    EXPECT_EQ(hl.ParamList[2].ChangeTo, 1);
    // Index 3 is the last place for a value, since the format allows at most 4.
    EXPECT_STREQ(hl.ParamList[4].Values[3], "600");
    EXPECT_EQ(hl.ParamList[5].Name, nullptr);
    EXPECT_EQ(hl.MapListType, MapArchiveType::GCF);
    EXPECT_EQ(hl.LanDefaultQueryPort, 27015);
    EXPECT_EQ(hl.LanProtocol, LanQueryFamily::HL);
    EXPECT_EQ(hl.QuerySteps[0].Protocol, GameQueryProtocol::HL);
    // Query steps end with the protocol None in place of a null pointer.
    EXPECT_EQ(hl.QuerySteps[1].Protocol, GameQueryProtocol::None);
    ASSERT_NE(hl.RconData, nullptr);
    EXPECT_EQ(hl.RconData->RconProtocol, RconProtocol::HL);
    EXPECT_EQ(hl.RconData->Options, uint32_t(kRconBanIP | kRconBanID | kRconBanTime | kRconBanSave));
    // -1 means that the game's dialect lacks the command; otherwise the result is an index, which
    // may be 0.
    EXPECT_EQ(hl.FindRconCommand(RconCommandId::ConnectPasswordGet), -1);
    EXPECT_GE(hl.FindRconCommand(RconCommandId::ConnectPasswordSet), 0);
    EXPECT_STREQ(hl.GetRconCommandText(RconCommandId::BanIp), "addip <BANTIME> <BAN>");
    EXPECT_STREQ(hl.InstallPathKeys[1].FileName, "hl.exe");
    EXPECT_EQ(hl.InstallPathKeys[2].RegKey, nullptr);
    int mods = 0;
    while (hl.Mods[mods].Key) ++mods;
    EXPECT_EQ(mods, 3);
    EXPECT_EQ(hl.FindMod("VALVE")->Icon, 2100);
    EXPECT_EQ(hl.GetAddOnLongName("MM"), "Metamod");
    EXPECT_EQ(hl.Flags, uint32_t(kGameConnect | kGameVantor));
    EXPECT_EQ(hl.Icon, 2001);
    ASSERT_NE(hl.TeamColors[1].Name, nullptr);
    EXPECT_EQ(hl.TeamColors[2].Name, nullptr);
    // The colours stand in the order in which the hash gave its keys, which the test must not rely
    // on, so CT is looked for in both places.
    const TeamColorEntry& ct = hl.TeamColors[std::string_view(hl.TeamColors[0].Name) == "CT" ? 0 : 1];
    EXPECT_STREQ(ct.Name, "CT");
    EXPECT_EQ(ct.Color, TeamColor::Blue);

    // UT covers what HL does not: a LAN entry without a port, which becomes 0, a second query step
    // with a condition, and no rcon data at all. Looking up a command must then give -1 without
    // touching the null RconData.
    const CGameDef& ut = g_GameDefs[GameKind::UT];
    EXPECT_EQ(ut.LanDefaultQueryPort, 0);
    EXPECT_EQ(ut.LanProtocol, LanQueryFamily::GS);
    EXPECT_EQ(ut.QuerySteps[1].Protocol, GameQueryProtocol::GS_NOSPLIT);
    EXPECT_EQ(ut.QuerySteps[1].Condition, QueryPortCondition::OnePort);
    EXPECT_EQ(ut.RconData, nullptr);
    EXPECT_EQ(ut.FindRconCommand(RconCommandId::Say), -1);
    EXPECT_EQ(ut.GetAddOnLongName("PB"), "PunkBuster") << "a game without AddOns gets Default";

    const CGameDef& q1 = g_GameDefs[GameKind::Q1];
    EXPECT_EQ(q1.LanProtocol, LanQueryFamily::None);
    EXPECT_EQ(q1.LanDefaultQueryPort, 0);

    // Section names must match in full: UT2a and UT2b exist, but asking for UT2 gives an undefined
    // value.
    EXPECT_TRUE(GetQueryConfig("UT2a").IsHash());
    EXPECT_TRUE(GetQueryConfig("UT2").IsUndef());
    EXPECT_EQ(GetQueryConfig("UT2b").GetEntry("ROTeamGame").GetElement(0).GetString(), "ROO");
}

TEST_F(GameConfigTest, RegeneratesWhatItLoaded) {
    ASSERT_EQ(Load(copy_.Dir()), "");
    CConfigValue loaded = ParseFolder(copy_.Dir());
    // Entries set to undef are dropped first, so that they do not count as differences from the
    // regenerated tree.
    loaded.RemoveUndef(true);
    CConfigValue path;
    EXPECT_EQ(CGameDef::ToConfig().Compare(loaded, 0, &path), 0) << CConfigValue::PathToText(path);

    // The forms the round trip checks: defaults left out, Default add-ons.
    const CConfigValue games = CGameDef::ToConfig().GetEntry("Games");
    EXPECT_FALSE(games.GetEntry("UT").HasKey("AddOns"));
    EXPECT_FALSE(games.GetEntry("UT").GetEntry("Query").GetEntry("LAN").HasKey("DefaultQueryPort"));
    EXPECT_EQ(games.GetEntry("HL").GetEntry("Flags").GetSize(), 2u);
    EXPECT_EQ(CGameDef::ToConfig().GetEntry("RconData").GetEntry("HL").GetEntry("Command").GetEntry("banip").GetString(),
              "addip <BANTIME> <BAN>");
}

TEST_F(GameConfigTest, ReportsEachBrokenFile) {
    // The message lists the accepted names in table order, and the LAN case below expects them
    // all.
    const std::string lanNames = "HL, Q2, Q3, GS, GS2, UT2003, Tribes 2, Savage, HL2, D3, Q2b";
    // An assignment to a deep path changes that entry alone, while assigning a whole hash replaces
    // it. So setting LAN to a hash with only DefaultQueryPort also removes HL's Protocol, and the
    // error is about the missing protocol, not the port. Names are matched exactly, which is why
    // 'steam' is refused where 'Steam' is listed.
    struct Case {
        const char* custom;  // Custom.cfg
        std::string error;
    } cases[] = {
        {"['Games']['_Custom:HL'] = { ['Name'] = 'X'; };", "Semantic Error: Mixture of custom/official games (HL)"},
        {"['Games']['Foo'] = { ['Name'] = 'X'; };", "Semantic Error: Invalid key Foo in ['Games']"},
        {"['Games']['HL']['AddOns'] = 'Nope';", "Semantic Error: ['Games']['HL']['AddOns'] is not defined in ['AddOns']"},
        {"['Games']['HL']['Parameter']['List'] = 'Nope';",
         "Semantic Error: ['Games']['HL']['Parameter']['List'] is not defined in ['ParameterList']"},
        {"['Games']['HL']['Query']['RconData'] = 'Nope';",
         "Semantic Error: ['Games']['HL']['Query']['RconData'] is not defined in ['RconData']"},
        {"['Games']['HL']['Query']['LAN'] = { ['DefaultQueryPort'] = 27015; };",
         "Semantic Error: ['Games']['HL']['Query']['LAN']['Protocol'] is not a valid type\nPossible values: " + lanNames},
        {"['Games']['HL']['Manager'] = 'steam';",
         "Semantic Error: ['Games']['HL']['Manager'] is not a valid type\nPossible values: None, Steam"},
        {"['Games']['HL']['Query']['Protocol'][0]['Condition'] = '3Port';",
         "Semantic Error: ['Games']['HL']['Query']['Protocol'][0]['Condition'] is not a valid type\n"
         "Possible values: None, 1Port, 2Port, 2PortDiffMore1"},
        {"['Games']['HL']['TeamColor']['CT'] = 'Purple';",
         "Semantic Error: ['CT'] is not a valid type\nPossible values: Red, Blue, Yellow, Green"},
        {"['Games']['HL']['TeamColor'] = { ['A'] = 'Red'; ['B'] = 'Red'; ['C'] = 'Red'; ['D'] = 'Red'; ['E'] = 'Red'; };",
         "Semantic Error: Hash ['Games']['HL']['TeamColor'] must have a maximum of 4 elements"},
        {"['AddOns']['HL'][0]['Type'] = 'Mod';",
         "Semantic Error: ['AddOns']['HL'][0]['Type'] is not a valid type\n"
         "Possible values: Plugin, AntiCheatTool, Ranking"},
        {"['RconData']['HL']['RconProtocol'] = 'Source';",
         "Semantic Error: ['RconData']['HL']['RconProtocol'] is not a valid type\n"
         "Possible values: None, HL, HL2, BF, BF2, Q3, MoHAA, D3"},
        {"['ParameterList']['HL'][1]['Incompatible'] = 'Nope';",
         "Semantic Error: ['ParameterList']['HL'][1]['Incompatible'] must reference to "
         "['ParameterList']['HL'][*]['Name']"},
        {"['ParameterList']['HL'][2]['ChangeTo'] = 'Nope';",
         "Semantic Error: ['ParameterList']['HL'][2]['ChangeTo'] must reference to ['ParameterList']['HL'][*]['Name']"},
        // The meta format's rules.
        {"['Games']['HL']['Names'] = 'X';", "Semantic Error: Invalid key 'Names' in hash ['Games']['HL']"},
        {"['RconData']['HL']['Command']['ban'] = 'X';",
         "Semantic Error: Invalid key 'ban' in hash ['RconData']['HL']['Command']"},
        {"['Games']['HL']['Query']['Port'] = 1;", "Semantic Error: Invalid key 'Port' in hash ['Games']['HL']['Query']"},
        {"['Games']['HL']['Parameter']['Game'] = vector('1', '2', '3', '4', '5', '6', '7');",
         "Semantic Error: Vector ['Games']['HL']['Parameter']['Game'] must have a maximum of 6 elements"},
        {"['ParameterList']['HL'][0]['Values'] = vector('1', '2', '3', '4', '5');",
         "Semantic Error: Vector ['ParameterList']['HL'][0]['Values'] must have a maximum of 4 elements"},
        {"['Games']['Q1'] = undef;", "Semantic Error: Variable ['Games']['Q1'] must be of type Hash"},
        {"['Query']['HL2'] = undef;", "Semantic Error: Missing key 'HL2' in hash ['Query']"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.custom);
        // The file is replaced each time, so a case does not see the mistake of the one before.
        copy_.Write("Custom.cfg", c.custom);
        EXPECT_EQ(Load(copy_.Dir()), c.error);
        // Not even a case that describes a custom game may change the number of games.
        EXPECT_EQ(g_nGameDefs, kOfficialGameDefs);
    }
}

TEST_F(GameConfigTest, RoundTripRefusesDefaultsWrittenOut) {
    // These values are accepted by the format but do not come back. Most are defaults, which the
    // conversion leaves out: 0 for a port or icon, None, Default, a flag set to false. 'Console'
    // is parameter 0 of the list, and index 0 is also what a missing ChangeTo gives. 70000 is no
    // default but lies above 65535, the highest port number.
    const char* cases[] = {
        "['Games']['HL']['Flags']['SimpleExec'] = false;",
        "['Games']['HL']['Icon'] = 0;",
        "['Games']['HL']['Query']['LAN']['DefaultQueryPort'] = 0;",
        "['Games']['HL']['Query']['LAN']['DefaultQueryPort'] = 70000;",
        "['Games']['HL']['AddOns'] = 'Default';",
        "['Games']['HL']['Manager'] = 'None';",
        "['ParameterList']['HL'][1]['ChangeTo'] = 'Console';",
    };
    for (const char* custom : cases) {
        SCOPED_TRACE(custom);
        copy_.Write("Custom.cfg", custom);
        const std::string error = Load(copy_.Dir());
        // The path in the brackets and the two values differ from case to case, so only the fixed
        // parts of the message are checked.
        EXPECT_TRUE(error.starts_with("Internal Error: Generated config data differs from loaded (")) << error;
        EXPECT_NE(error.find(")\nGenerated: "), std::string::npos) << error;
        EXPECT_NE(error.find("Loaded: "), std::string::npos) << error;
    }

    copy_.Write("Custom.cfg", "['Games']['HL']['Flags']['Connect'] = false;");
    // When two hashes have different keys, the message shows the keys and not the values. Connect
    // = false is left out on the way back, so the generated side has Vantor alone, while the
    // loaded side still holds the key Connect.
    EXPECT_EQ(Load(copy_.Dir()),
              "Internal Error: Generated config data differs from loaded (['Games']['HL']['Flags'])\n"
              "Generated: vector('Vantor');\nLoaded: vector('Vantor', 'Connect');\n");
}

TEST_F(GameConfigTest, FilesMissingOrBroken) {
    copy_.Remove("Query.cfg");
    // Unlike Custom.cfg, this file is required, and its absence is reported with the path.
    EXPECT_EQ(Load(copy_.Dir()), copy_.Dir() + "/Query.cfg: Cannot open file");
    EXPECT_FALSE(g_GameCfgFiles[4].exists);

    // A second, complete copy is needed, because copy_ has lost its Query.cfg and would fail on
    // that first.
    GameConfigCopy other;
    // The first assignment lacks its semicolon, so parsing stops before any check of the contents.
    other.Write("Custom.cfg", "['Games']['HL']['Name'] = 'x'\n['Games']['HL']['Icon'] = 3;");
    EXPECT_TRUE(Load(other.Dir()).starts_with("Syntax Error (")) << Load(other.Dir());
}

TEST_F(GameConfigTest, ConversionChecksWhatTheMetaFormatCannot) {
    // FromConfig is called directly on a parsed tree, which skips the meta format check of a
    // normal load. That is the way to reach errors the format would otherwise report first. Each
    // block breaks its own copy of this tree.
    CConfigValue tree = ParseFolder(TestGameConfigDir().string());
    std::string error;
    {
        CConfigValue broken = tree;
        broken.EntryAt("RconData").EntryAt("HL").EntryAt("Command").EntryAt("kill").SetString("kill");
        EXPECT_FALSE(CGameDef::FromConfig(broken, error));
        EXPECT_EQ(error, "Semantic Error: ['RconData']['HL']['Command']['kill'] is not a valid rcon command");
    }
    {
        CConfigValue broken = tree;
        // An undefined game is removed from the hash by RemoveUndef, so the conversion finds no
        // key at all. Written as undef in a file it would fail earlier, for not being a hash.
        broken.EntryAt("Games").EntryAt("Q1") = CConfigValue();
        broken.EntryAt("Games").EntryAt("CoD2") = CConfigValue();
        broken.RemoveUndef(true);
        EXPECT_FALSE(CGameDef::FromConfig(broken, error));
        // The missing games may be listed in either order.
        EXPECT_TRUE(error == "Semantic Error: Missing description of Q1, CoD2 in ['Games']" ||
                    error == "Semantic Error: Missing description of CoD2, Q1 in ['Games']")
            << error;
    }
    {
        CConfigValue broken = tree;
        broken.EntryAt("Games").EntryAt("HL").EntryAt("Mods").EntryAt("a").EntryAt("Name").SetString("a");
        // With a and m0 to m23 there are 25 added mods, which alone is more than the 24 allowed.
        for (int i = 0; i < 24; ++i) {
            broken.EntryAt("Games").EntryAt("HL").EntryAt("Mods").EntryAt("m" + std::to_string(i)) =
                broken.GetEntry("Games").GetEntry("HL").GetEntry("Mods").GetEntry("a");
        }
        EXPECT_FALSE(CGameDef::FromConfig(broken, error));
        EXPECT_EQ(error, "Semantic Error: Hash ['Games']['HL']['Mods'] must have a maximum of 24 elements");
    }
    EXPECT_EQ(g_GameDefs[GameKind::HL].Mods[0].Key, nullptr) << "nothing of a failed conversion is kept";
    // The unbroken tree converts and fills the same slot, so the null above came from the failures
    // and not from a call that has no effect on the table.
    EXPECT_TRUE(CGameDef::FromConfig(tree, error)) << error;
    EXPECT_NE(g_GameDefs[GameKind::HL].Mods[0].Key, nullptr);
}

TEST_F(GameConfigTest, CustomGamesKeepTheirKinds) {
    const std::string custom =
        "['Games']['_Custom:Foo'] = { ['Name'] = 'Foo Game'; ['AddOns'] = 'HL'; };\n"
        "['Games']['_Custom:Bar'] = { ['Name'] = 'Bar Game'; ['Query']['RconData'] = 'Q3'; };\n";
    copy_.Write("Custom.cfg", custom);
    ASSERT_EQ(Load(copy_.Dir()), "");
    // Custom games are placed behind the official ones, in addition to them.
    ASSERT_EQ(g_nGameDefs, kOfficialGameDefs + 2);

    // Kinds follow the order in which the games hash gives its keys.
    std::vector<std::string> order;
    const CConfigValue tree = ParseFolder(copy_.Dir());
    for (const ConfigHashEntry& e : tree.GetEntry("Games").Entries()) {
        // The prefix _Custom: has 8 characters; what follows is the id that the table stores.
        if (e.key.starts_with("_Custom:")) order.push_back(e.key.substr(8));
    }
    ASSERT_EQ(order.size(), 2u);
    // 56 is kOfficialGameDefs, the first index after the official games. Which of the two games
    // gets it depends on the hash order, so the expected ids are taken from the parsed tree.
    EXPECT_STREQ(g_GameDefs[56].Id, order[0].c_str());
    EXPECT_STREQ(g_GameDefs[57].Id, order[1].c_str());
    // The index is kept for comparison after the reloads below.
    const int foo = FindGameDef("Foo");
    EXPECT_EQ(FindGameDef("Foo Game"), foo);
    EXPECT_EQ(g_GameDefs[foo].reportToMaster, 0);
    EXPECT_EQ(g_GameDefs[FindGameDef("Bar")].RconData->RconProtocol, RconProtocol::Q3);
    // The conversion back has to restore the prefix, or the regenerated tree would not match the
    // loaded one.
    EXPECT_TRUE(CGameDef::ToConfig().GetEntry("Games").HasKey("_Custom:Foo"));

    // A reload in the other file order keeps both kinds.
    copy_.Write("Custom.cfg", "['Games']['_Custom:Bar'] = { ['Name'] = 'Bar 2'; };\n"
                              "['Games']['_Custom:Foo'] = { ['Name'] = 'Foo Game'; };\n"
                              "['Games']['_Custom:Baz'] = { ['Name'] = 'Baz'; };\n");
    ASSERT_EQ(Load(copy_.Dir()), "");
    // Foo keeps its index although Bar now comes first in the file, while Baz, new in this load,
    // takes the next free one, 58. An index that moved would make other users of the table point
    // at a different game.
    EXPECT_EQ(FindGameDef("Foo"), foo);
    EXPECT_STREQ(g_GameDefs[FindGameDef("Bar")].Name, "Bar 2");
    EXPECT_EQ(FindGameDef("Baz"), 58);
    EXPECT_EQ(g_nGameDefs, kOfficialGameDefs + 3);

    // Each later load of the run must describe them again.
    copy_.Write("Custom.cfg", "['Games']['_Custom:Bar'] = { ['Name'] = 'Bar'; };\n"
                              "['Games']['_Custom:Baz'] = { ['Name'] = 'Baz'; };\n");
    // Foo was added earlier in this run, so leaving it out is an error, not a removal. The failed
    // load leaves the previous table in use, where Foo is still found.
    EXPECT_EQ(Load(copy_.Dir()), "Semantic Error: Missing description of Foo in ['Games']");
    EXPECT_EQ(FindGameDef("Foo Game"), foo);

    // The same id in both forms.
    copy_.Write("Custom.cfg", custom + "['Games']['Foo'] = { ['Name'] = 'Foo'; };\n['Games']['_Custom:Baz'] = {"
                                       "['Name'] = 'Baz'; };");
    // Baz is described here as well, because a missing description would be a second mistake and
    // could hide the one under test.
    EXPECT_EQ(Load(copy_.Dir()), "Semantic Error: Mixture of custom/official games (Foo)");
}

TEST_F(GameConfigTest, FailedReloadKeepsTheTable) {
    ASSERT_EQ(Load(copy_.Dir()), "");
    // hl refers to the slot in the table, and a successful reload shows through it. The pointers
    // taken below lead to the records and texts of this first load, so they tell whether something
    // was replaced.
    const CGameDef& hl = g_GameDefs[GameKind::HL];
    const char* name = hl.Name;
    const RconDataDef* rcon = hl.RconData;
    const AddOnDef* addOns = hl.AddOns;
    const ParamListEntry* params = hl.ParamList;
    // The count shows whether the new dialect in the failing file was left behind.
    const size_t dialects = CurrentGameTable().rconDataDefs.size();
    const char* say = hl.GetRconCommandText(RconCommandId::Say);

    // The broken game comes after HL's new description in no particular
    // order; either way nothing of this load may show.
    copy_.Write("Custom.cfg", "['Games']['HL']['Name'] = 'Changed';\n"
                              "['Games']['HL']['Mods'] = { ['x'] = { ['Name'] = 'X'; }; };\n"
                              "['RconData']['New'] = ['RconData']['HL'];\n"
                              "['Games']['_Custom:New'] = { ['Name'] = 'New'; };\n"
                              "['Games']['Q1']['Manager'] = 'Nobody';\n");
    EXPECT_NE(Load(copy_.Dir()), "");
    // Compares the addresses, not the texts: after a failed load the very same string and records
    // must still be in use.
    EXPECT_EQ(hl.Name, name);
    EXPECT_STREQ(hl.Name, "Half-Life");
    EXPECT_EQ(hl.RconData, rcon);
    EXPECT_EQ(hl.AddOns, addOns);
    EXPECT_EQ(hl.ParamList, params);
    EXPECT_NE(hl.FindMod("tfc"), nullptr);
    EXPECT_EQ(CurrentGameTable().rconDataDefs.size(), dialects);
    EXPECT_EQ(g_nGameDefs, kOfficialGameDefs);
    // 0 is the answer for an unknown game.
    EXPECT_EQ(FindGameDef("New"), 0);

    // A good reload replaces the records; what was taken from the old ones
    // stays readable.
    copy_.Write("Custom.cfg", "['Games']['HL']['Name'] = 'Changed';\n"
                              "['Games']['HL']['Mods'] = { ['x'] = { ['Name'] = 'X'; }; };\n"
                              "['RconData']['HL']['Command']['say'] = 'say2 <ARG>';\n");
    ASSERT_EQ(Load(copy_.Dir()), "");
    EXPECT_STREQ(hl.Name, "Changed");
    // Code may still hold pointers from before the reload, so the old texts and records must not
    // be freed or overwritten. The same slot now says Changed, while the pointer taken earlier
    // still reads Half-Life.
    EXPECT_STREQ(name, "Half-Life");
    EXPECT_STREQ(hl.Mods[0].Key, "x");
    EXPECT_EQ(hl.Mods[1].Key, nullptr);
    // The changed dialect is a new record; the old one keeps its command text, as checked through
    // say below.
    EXPECT_NE(hl.RconData, rcon);
    EXPECT_STREQ(hl.GetRconCommandText(RconCommandId::Say), "say2 <ARG>");
    EXPECT_STREQ(say, "say <ARG>");
    EXPECT_STREQ(rcon->Name, "HL");
    EXPECT_EQ(rcon->RconProtocol, RconProtocol::HL);
    EXPECT_STREQ(addOns[0].Name, "MM");
    EXPECT_STREQ(params[0].Name, "Console");
}

TEST(LookupEnum, NamesAndDefaults) {
    const CConfigValue none;
    const CConfigValue steam = CConfigValue::FromString("Steam");
    // An undefined value gives the default passed last; a string gives the index of its name, so
    // Steam is 1 after None.
    EXPECT_EQ(LookupEnum("['x']", none, GameManagerNames, 0), 0);
    EXPECT_EQ(LookupEnum("['x']", steam, GameManagerNames, 0), 1);
    EXPECT_EQ(LookupEnum("['x']", none, LanQueryFamilyNames, 7), 7);
    // There are four colours, with indexes 0 to 3, so a default of 4 names none of them and marks
    // the value as required: leaving it out throws.
    EXPECT_THROW(LookupEnum("['x']", none, TeamColorNames, 4), GameConfigError);
    // An integer is refused even where it would be a valid index.
    EXPECT_THROW(LookupEnum("['x']", CConfigValue(1), GameManagerNames, 0), GameConfigError);
    try {
        LookupEnum("['Games']['HL']['ConnectType']", CConfigValue::FromString("hl"), ConnectTypeNames, 0);
        // Reached only when nothing was thrown, which must fail the test and not pass unnoticed.
        // The lower-case hl has to be refused.
        FAIL();
    } catch (const GameConfigError& e) {
        EXPECT_STREQ(e.what(), "Semantic Error: ['Games']['HL']['ConnectType'] is not a valid type\n"
                               "Possible values: None, Parameter, UT, HL, BF");
    }
    EXPECT_EQ(IntOrDefault(CConfigValue(5), 1), 5);
    // A string of digits is not converted; anything but an integer gives the default.
    EXPECT_EQ(IntOrDefault(CConfigValue::FromString("5"), 1), 1);
}

TEST_F(GameConfigTest, ReloadShowsTheErrorOnly) {
    std::vector<std::string> shown;
    const auto show = [&](const std::string& text) { shown.push_back(text); };
    ReloadGameConfig(copy_.Dir(), show);
    // A load that succeeds must not call show at all.
    EXPECT_TRUE(shown.empty());
    copy_.Remove("Games.cfg");
    ReloadGameConfig(copy_.Dir(), show);
    // ASSERT, since shown[0] may only be read if there is an entry. The text includes the heading
    // that Load strips in the other tests.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Could not load config files in " + copy_.Dir() + ":\r\n\r\n" + copy_.Dir() +
                            "/Games.cfg: Cannot open file");
}

// The configuration the program ships.
TEST_F(GameConfigTest, LoadsTheShippedConfiguration) {
    const std::filesystem::path shipped = SourceDir() / "resources/cfg";
    // The shipped files may be absent from a source tree; the test is then skipped and does not
    // fail.
    if (!std::filesystem::exists(shipped / "Games.cfg")) GTEST_SKIP() << "no shipped configuration";
    ASSERT_EQ(Load(shipped.string()), "");

    // The expected values of some games in the shipped files; rcon is None for a game without rcon
    // data.
    struct Case {
        const char* id;
        uint16_t lanPort;
        GameQueryProtocol firstStep;
        RconProtocol rcon;
    } cases[] = {
        {"HL", 27015, GameQueryProtocol::HL, RconProtocol::HL},
        {"HL2", 27015, GameQueryProtocol::HL2, RconProtocol::HL2},
        {"Q3", 27960, GameQueryProtocol::Q3, RconProtocol::Q3},
        {"UT2004", 7778, GameQueryProtocol::UT2004, RconProtocol::None},
        {"BF2", 29900, GameQueryProtocol::GS2, RconProtocol::BF2},
        {"CoD2", 28960, GameQueryProtocol::Q3, RconProtocol::Q3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const CGameDef& game = Game(c.id);
        // Catches an id the table does not know, for which Game would return entry 0.
        EXPECT_STREQ(game.Id, c.id);
        EXPECT_EQ(game.LanDefaultQueryPort, c.lanPort);
        EXPECT_EQ(game.QuerySteps[0].Protocol, c.firstStep);
        // A null RconData is taken as None, so that one comparison serves games with and without
        // rcon.
        EXPECT_EQ(game.RconData ? game.RconData->RconProtocol : RconProtocol::None, c.rcon);
        EXPECT_TRUE(game.HasFlag(kGameConnect));
        // Holds for every case because a game without add-ons of its own gets the Default list.
        EXPECT_NE(game.AddOns, nullptr);
    }
    for (const char* section : {"UT2a", "UT2b", "GS", "Q3", "D3", "HL2"}) {
        EXPECT_TRUE(GetQueryConfig(section).IsHash()) << section;
    }
}

TEST_F(GameConfigTest, TwoTablesLiveSideBySideWithoutTheTableInUse) {
    const CConfigValue tree = ParseFolder(TestGameConfigDir().string());
    // Builds a table of its own from the test configuration plus the games in custom. Only the
    // Games section of custom is merged, entry by entry, into a copy of the tree, so the other
    // sections and the shared tree stay unchanged.
    const auto build = [&](const char* custom) {
        CConfigParser extra;
        EXPECT_TRUE(extra.ParseText(custom)) << extra.GetError();
        CConfigValue both = tree;
        for (const ConfigHashEntry& e : extra.GetTree().GetEntry("Games").Entries()) {
            both.EntryAt("Games").EntryAt(e.key) = e.value;
        }
        // Starting from an empty table means that no custom games are carried over from an earlier
        // one.
        auto table = GameTable().StartNext();
        std::string error;
        EXPECT_TRUE(BuildGameTable(both, *table, error)) << error;
        return table;
    };
    auto one = build("['Games']['_Custom:A'] = { ['Name'] = 'Game A'; };");
    const auto two = build("['Games']['_Custom:B'] = { ['Name'] = 'Game B'; ['Query']['RconData'] = 'Q3'; };");

    // Both custom games get the same index, the first after the official ones, because each table
    // counts for itself. Neither table finds the game of the other.
    EXPECT_EQ(one->Find("Game A"), kOfficialGameDefs);
    EXPECT_EQ(one->Find("Game B"), 0);
    EXPECT_EQ(two->Find("Game B"), kOfficialGameDefs);
    EXPECT_EQ(two->defs[kOfficialGameDefs].RconData->RconProtocol, RconProtocol::Q3);
    EXPECT_EQ(g_nGameDefs, kOfficialGameDefs) << "nothing was put in use";
    EXPECT_EQ(FindGameDef("Game A"), 0);

    // Each converts back to the tree it was built from.
    CConfigValue path;
    CConfigValue expected = tree;
    // The file key has the prefix and the game has only a name, so the regenerated entry must hold
    // exactly that.
    expected.EntryAt("Games").EntryAt("_Custom:A").EntryAt("Name") = CConfigValue::FromString("Game A");
    expected.RemoveUndef(true);
    EXPECT_EQ(GameTableToConfig(*one).Compare(expected, 0, &path), 0) << CConfigValue::PathToText(path);

    // A table built from another outlives it: it holds its own texts.
    auto next = one->StartNext();
    // Destroyed before next is used, so the message and the Id read below cannot rest on memory
    // owned by the old table.
    one.reset();
    std::string error;
    EXPECT_FALSE(BuildGameTable(tree, *next, error));
    EXPECT_EQ(error, "Semantic Error: Missing description of A in ['Games']");
    EXPECT_STREQ(next->defs[kOfficialGameDefs].Id, "A");
}
