/*
 * Checks the table of games built into the program and the lookups that run on it, first through
 * the global rows and then through game records filled in by hand. The global rows are only read,
 * and a hand-made record starts zeroed, so a test sets just the fields it needs and no test
 * depends on another. A failed lookup answers with a fixed value, such as kind 0, index -1, null
 * or the very text asked for, and the tests pin these answers as firmly as the hits.
 */
#include "config/games/GameDef.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace std::string_view_literals;

// A kind is also the index of its row, so moving rows in the table breaks the cases below. The id
// is separate text and can differ from the enumerator: GSProt has the id "GS Prot".
TEST(GameDef, OfficialKindsAreCompiledIn) {
    EXPECT_GE(g_nGameDefs, kOfficialGameDefs);
    struct Case {
        int kind;
        const char* id;
        int report;
    } cases[] = {
        {GameKind::Unknown, "?", 0},       {GameKind::HL, "HL", 1},
        {GameKind::Q3Comp, "Q3Comp", 0},   {GameKind::GSProt, "GS Prot", 0},
        {GameKind::HLWON, "HLWON", 1},     {GameKind::HL2, "HL2", 0},
        {GameKind::D3Prot, "D3 Prot", 0},  {GameKind::Ventrilo, "Ventrilo", 1},
        {GameKind::BF2142, "BF2142", 1},   {GameKind::DarkMessiah, "DarkMessiah", 0},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(g_GameDefs[c.kind].Id, c.id);
        EXPECT_EQ(g_GameDefs[c.kind].reportToMaster, c.report) << c.id;
    }
    // The sum covers the flags of the official kinds that the cases above do not name. Changing
    // one row's flag moves the total away from 33.
    int reported = 0;
    for (int kind = 0; kind < kOfficialGameDefs; ++kind) reported += g_GameDefs[kind].reportToMaster;
    EXPECT_EQ(reported, 33);
    // The row right after the official ones has no id, which marks the end of the built-in table.
    EXPECT_EQ(g_GameDefs[kOfficialGameDefs].Id, nullptr);
}

// Kind 0 is the answer for an id that is not found and also the row of "?", so the result alone
// does not tell the two apart. Case counts: "HL" gives 1 and "hl" gives 0.
TEST(GameDef, FindGameDefMatchesIdsExactly) {
    EXPECT_EQ(FindGameDef("HL"), 1);
    EXPECT_EQ(FindGameDef("hl"), 0);
    EXPECT_EQ(FindGameDef("?"), 0);
    EXPECT_EQ(FindGameDef("No such game"), 0);
    EXPECT_EQ(FindGameDef("GS2 Prot"), GameKind::GS2Prot);
    EXPECT_EQ(FindGameDef("DarkMessiah"), 55);
}

// The sv suffix keeps zero bytes as part of the text; made from a plain pointer, "y\0\0\0\0" would
// shrink to one byte. "details" is a literal of its own because d and e are hex digits and would
// otherwise be read as part of the \xFF before them.
TEST(GameDef, LanProbesAreByteExact) {
    const std::string_view expected[] = {
        "\xFF\xFF\xFF\xFF" "details\0"sv,
        "\xFF\xFF\xFF\xFF" "status\0"sv,
        "\xFF\xFF\xFF\xFF" "getstatus\0"sv,
        "\\basic\\\\info\\\\rules\\\0"sv,
        "\xFE\xFD\0QVOX\0\0\0"sv,
        "y\0\0\0\0"sv,
        "\x0E\x02\xFF\xFF\xFF\xFF"sv,
        "\x9E\x4C\x23\0\0\xCEQVOX"sv,
        "\xFF\xFF\xFF\xFFTSource Engine Query\0"sv,
        "\xFF\xFFgetInfo\0\0\0\0\0"sv,
        "\xFF\xFF\xFF\xFFgetinfo\0"sv,
    };
    // The sizes are spelled out so that a zero byte dropped from both the packet and the literal
    // still shows. The first is four 0xFF bytes, seven letters and one zero, which makes 12.
    const size_t lengths[] = {12, 11, 14, 21, 10, 5, 6, 10, 25, 14, 12};
    for (int family = 0; family < 11; ++family) {
        SCOPED_TRACE(LanQueryFamilyNames[family]);
        EXPECT_EQ(GetLanQueryPacket(LanQueryFamily(family)), expected[family]);
        EXPECT_EQ(GetLanQueryPacket(LanQueryFamily(family)).size(), lengths[family]);
    }
    EXPECT_TRUE(GetLanQueryPacket(LanQueryFamily::None).empty());
}

// Names are found by enumerator number, so inserting a name in the middle shifts those behind it.
// Spelling belongs to the table: number 6 is "Tribes 2" as a LAN family but "Tribes2" as a
// protocol.
TEST(GameDef, EnumerationNames) {
    EXPECT_EQ(LanQueryFamilyNames.size(), 11u);
    EXPECT_STREQ(LanQueryFamilyNames[6], "Tribes 2");
    EXPECT_STREQ(GameQueryProtocolNames[6], "Tribes2");
    EXPECT_EQ(GameQueryProtocolNames.size(), 17u);
    EXPECT_STREQ(QueryPortConditionNames[3], "2PortDiffMore1");
    EXPECT_STREQ(MapArchiveTypeNames[7], "Arch00");
    EXPECT_STREQ(RconProtocolNames[7], "D3");
    EXPECT_STREQ(AddOnTypeNames[1], "AntiCheatTool");
    EXPECT_STREQ(EnumName(TeamColorNames, 3), "Green");
    // EnumName checks both bounds, while the plain indexing above does not. Four colors make 3 the
    // last valid index, so 4 gives null, as does -1.
    EXPECT_EQ(EnumName(TeamColorNames, 4), nullptr);
    EXPECT_EQ(EnumName(AddOnTypeNames, -1), nullptr);
}

TEST(GameDef, RconCommandRows) {
    std::vector<std::pair<int, std::string>> rows;
    for (const RconCommandInfo& row : RconCommandRows()) rows.emplace_back(int(row.Id), row.GetFullName());
    // An assertion, since the checks below index up to row 28 and would read past the end of a
    // shorter list.
    ASSERT_EQ(rows.size(), 29u);
    EXPECT_EQ(rows[0], std::make_pair(1, std::string("connect")));
    // A row's position is not its id. Row 0 has id 1 but row 13 has id 13, and rows 21 and 22 hold
    // 20 and then 19, so code must compare the Id field instead of computing an index.
    EXPECT_EQ(rows[13], std::make_pair(13, std::string("ban")));
    EXPECT_EQ(rows[21], std::make_pair(20, std::string("banidwrite")));
    EXPECT_EQ(rows[22], std::make_pair(19, std::string("banipwrite")));
    EXPECT_EQ(rows[25], std::make_pair(23, std::string("connectpassword:get")));
    EXPECT_EQ(rows[28], std::make_pair(26, std::string("rconpassword:set")));
    // The table has one more row than the list walked above, and its None id is the end marker.
    EXPECT_EQ(g_RconCommands[29].Id, RconCommandId::None);
    EXPECT_EQ(g_RconCommands[12].Arguments, nullptr);
    EXPECT_STREQ(g_RconCommands[13].Arguments, "<BAN> [<TIME>]");
}

TEST(GameDef, FindRconCommandWalksTheDialect) {
    // Zeroed first, so the slots after the two commands hold no id and no text.
    RconDataDef dialect{};
    dialect.Commands[0] = {RconCommandId::Say, "say <ARG>"};
    dialect.Commands[1] = {RconCommandId::ConnectPasswordSet, "sv_password <ARG>"};
    CGameDef game{};
    EXPECT_EQ(game.FindRconCommand(RconCommandId::Say), -1) << "no dialect";
    game.RconData = &dialect;
    EXPECT_EQ(game.FindRconCommand(RconCommandId::Say), 0);
    EXPECT_EQ(game.FindRconCommand(RconCommandId::ConnectPasswordSet), 1);
    // The get and set forms of a command are separate ids, so a dialect that can set the password
    // does not thereby answer for reading it.
    EXPECT_EQ(game.FindRconCommand(RconCommandId::ConnectPasswordGet), -1);
    EXPECT_STREQ(game.GetRconCommandText(RconCommandId::ConnectPasswordSet), "sv_password <ARG>");
    EXPECT_EQ(game.GetRconCommandText(RconCommandId::Kick), nullptr);
}

TEST(GameDef, PoolKeepsStringsOnly) {
    StringPool pool;
    const char* empty = pool.Copy(CConfigValue::FromString(""));
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    // Null means "not a string" and differs from the empty string above, which gets real storage.
    // Refused values add nothing, so the count stays at 1.
    EXPECT_EQ(pool.Copy(CConfigValue(5)), nullptr);
    EXPECT_EQ(pool.Copy(CConfigValue()), nullptr);
    EXPECT_EQ(pool.Count(), 1u);

    CConfigValue list;
    list.Append(CConfigValue::FromString("a"));
    list.Append(CConfigValue(7));
    list.Append(CConfigValue::FromString("c"));
    // Filled with "x" so that a slot the copy leaves untouched is noticed. The number 7 becomes
    // null but keeps its place, so "c" stays at index 2 and the end marker lands at index 3.
    const char* out[4] = {"x", "x", "x", "x"};
    EXPECT_TRUE(pool.CopyArray(list, out));
    EXPECT_STREQ(out[0], "a");
    EXPECT_EQ(out[1], nullptr);
    EXPECT_STREQ(out[2], "c");
    EXPECT_EQ(out[3], nullptr);

    const char* small[3] = {"x", "x", "x"};
    // Three entries need four slots. With three, the last one is given to the end marker and the
    // result is false.
    EXPECT_FALSE(pool.CopyArray(list, small)) << "no room for the end marker";
    EXPECT_EQ(small[2], nullptr);
    // A value that is no list counts as an empty one: the call succeeds and the first slot becomes
    // the end marker.
    EXPECT_TRUE(pool.CopyArray(CConfigValue::FromString("not a list"), small));
    EXPECT_EQ(small[0], nullptr);
}

TEST(GameDef, ExePathToGameDir) {
    struct Case {
        const char* subDir;
        const char* path;
        const char* exe;
        const char* expected;
    } cases[] = {
        {"System", "C:\\Game\\System\\Game.exe", "Game.exe", "C:\\Game\\"},
        {"\\System", "C:\\Game\\System\\Game.exe", "Game.exe", "C:\\Game"},
        {nullptr, "D:\\Games\\X\\x.EXE", "x.exe", "D:\\Games\\X"},
        {nullptr, "D:\\Games\\X\\", "y.exe", "D:\\Games\\X"},
        {"System", "D:\\Games\\X\\system\\", "y.exe", "D:\\Games\\X\\"},
        {"\\System", "/home/me/ut/System/ut.exe", "UT.EXE", "/home/me/ut"},
        {nullptr, "", "x.exe", ""},
        {nullptr, "x.exe", "x.exe", ""},
    };
    for (const Case& c : cases) {
        CGameDef game{};
        game.FileNameSubDir = c.subDir;
        std::string path = c.path;
        game.ExePathToGameDir(path, c.exe);
        EXPECT_EQ(path, c.expected) << c.path;
    }
}

TEST(GameDef, FindModLowersTheFolderOnly) {
    CGameDef game{};
    EXPECT_EQ(game.FindMod("cstrike"), nullptr);
    game.Mods[0] = {"valve", "Half-Life", nullptr, 0, nullptr};
    game.Mods[1] = {"cstrike", "Counter-Strike", "CS", 0, nullptr};
    game.Mods[2] = {"CZero", "Condition Zero", nullptr, 0, nullptr};
    ASSERT_NE(game.FindMod("CStrike"), nullptr);
    EXPECT_STREQ(game.FindMod("CStrike")->Name, "Counter-Strike");
    // The asked name becomes "czero", which is then compared with the key "CZero" as it stands.
    EXPECT_EQ(game.FindMod("CZero"), nullptr) << "keys with capitals are never found";
    EXPECT_EQ(game.FindMod("cstrike2"), nullptr);
}

TEST(GameDef, AddOnLookups) {
    // The None row ends the list, since the record holds only a pointer and no count.
    const AddOnDef addOns[] = {
        {AddOnType::Plugin, "MM", "Metamod", nullptr, nullptr, nullptr, nullptr, "http://mm.example/"},
        {AddOnType::Plugin, "AMX", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        {AddOnType::None, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    CGameDef game{};
    EXPECT_EQ(game.GetAddOnLongName("MM"), "MM");
    EXPECT_EQ(game.GetAddOnURL("MM"), "");
    game.AddOns = addOns;
    EXPECT_EQ(game.GetAddOnLongName("MM"), "Metamod");
    EXPECT_EQ(game.GetAddOnURL("MM"), "http://mm.example/");
    // A row without a long name falls back to the id, just like an id that is not found, while a
    // lacking URL gives empty text. Ids are matched by case, so "mm" finds no row.
    EXPECT_EQ(game.GetAddOnLongName("AMX"), "AMX");
    EXPECT_EQ(game.GetAddOnURL("AMX"), "");
    EXPECT_EQ(game.GetAddOnLongName("mm"), "mm");
    EXPECT_EQ(game.GetAddOnURL("mm"), "");
}
