/*
 * Drives one CServerState through the games of a table filled in per test and checks what it
 * derives from game kind, server answer, settings and disk: mod, colours, player name, folders,
 * map status. Game() fills a record and stores the game's folder as a setting, Write() puts files
 * below Root(), and a test then calls SetGameKind and sets info.gameDir or info.map before asking.
 * A detected mod sticks to the state, so a new gameDir counts for detection only after a change of
 * kind or a Reset.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "config/games/GameDef.h"
#include "model/GameFiles.h"
#include "model/ServerBehaviour.h"
#include "model/ServerState.h"
#include "support/IsolatedSettings.h"

namespace fs = std::filesystem;

namespace {

// Game kinds of the official table used here.
enum : int { kHL = 1, kQ2 = 3, kUT = 5, kQ3 = 6, kSoF2 = 13, kBF1942 = 16, kHLWON = 34, kHL2 = 40, kSWAT4 = 44, kROO = 49 };

// AMX has a long name and a page, MM has neither, so the add-on text test sees both the enriched
// and the bare form.
const AddOnDef kAddOns[] = {
    {AddOnType::Plugin, "AMX", "AMX Mod", nullptr, nullptr, nullptr, nullptr, "http://amx.example/"},
    {AddOnType::Plugin, "MM", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {},
};

// Member order matters: context is built on clock and state on context, so those two must be
// declared before state.
class GameBehaviourTest : public ::testing::Test {
protected:
    GameBehaviourTest() { context.gameTable = &games; }

    // A game record whose settings use the acronym; its folder is dir.
    CGameDef& Game(int kind, const char* acronym, const std::string& dir, const char* noModGameDir = nullptr) {
        CGameDef& g = games.defs[size_t(kind)];
        // Starts from a blank record, so a second call for the same kind leaves nothing of the
        // first behind.
        g = CGameDef();
        g.Id = acronym;
        g.RegAcronym = acronym;
        g.NoModGameDir = noModGameDir;
        g.Flags = kGameConnect;
        if (!dir.empty()) {
            // The key is the acronym plus "Dir", for example HLDir. With an empty dir nothing is
            // written, which stands for a game without a configured folder.
            EXPECT_TRUE(CRegistrySettings::WriteString("Settings", std::string(acronym) + "Dir", dir));
        }
        return g;
    }
    static void Write(const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        testsupport::WriteFile(path, bytes);
    }
    fs::path Root() const { return settings.Dir() / "games"; }

    testsupport::IsolatedSettings settings;
    platform::ManualClock clock;
    core::ServerModelContext context{clock};
    GameTable games;  // the official kinds, filled in by each test
    // The address is in network order: on a little-endian machine 0x0100007F is stored as 7F 00 00
    // 01, which is 127.0.0.1.
    CServerState state{context, CEndpoint(0x0100007F, 27015)};
};

// Mods are recognised without regard to case, but for kHL the Steam number is not: "CStrike" gives
// 70 and "cstrike" gives 10. For kHL2 "CSTRIKE" still gives 240.
TEST_F(GameBehaviourTest, ModDetectionByKind) {
    struct {
        int kind;
        const char* gameDir;
        int mod;
        int steamApp;
    } cases[] = {
        {kHL, "CStrike", kModCStrike, 70}, {kHL, "cstrike", kModCStrike, 10}, {kHL, "csv15", kModCsv15, 0},  {kHL, "", kModNoGameDir, 0},
        {kHL, "valve2", kModOther, 0},     {kHLWON, "tfc", kModTfc, 0},   {kHL2, "dod", kModSourceDod, 300},
        {kHL2, "CSTRIKE", kModSourceCStrike, 240}, {kHL2, "hl2mp", kModHl2mp, 320}, {kHL2, "x", kModOther, 220},
        {0, "cstrike", kModOther, 0},      {kQ3, "", kModNoGameDir, 0},   {60, "cstrike", kModOther, 0},
        {kROO, "", kModNoGameDir, 1200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gameDir);
        // Neighbouring rows often share a kind, and the mod is kept while the kind stays the same.
        // Without the reset a row would see the mod of the row before.
        state.Reset();
        state.SetGameKind(c.kind);
        state.info.gameDir = c.gameDir;
        EXPECT_EQ(state.GetModId(), c.mod);
        // A 0 in the table means the number is not checked for that row, not that 0 is expected.
        if (c.steamApp) {
            EXPECT_EQ(state.GetSteamAppID(), c.steamApp);
        }
        state.info.gameDir = "tfc";  // the detected mod is kept until the kind changes
        EXPECT_EQ(state.GetModId(), c.mod);
    }
    state.Reset();  // back to the base behaviour with kind 0
    state.info.gameDir = "dod";
    EXPECT_EQ(state.GetSteamAppID(), 0);
    EXPECT_EQ(state.GetModId(), kModOther);
    state.SetGameKind(kHL);
    state.info.gameDir = "cstrike";
    EXPECT_TRUE(state.IsModCS());
    // The folder is still "cstrike". The change of kind alone forces a new detection, which now
    // has to find the Source mod.
    state.SetGameKind(kHL2);
    EXPECT_TRUE(state.IsModCS());
    state.SetGameKind(kHLWON);
    state.info.gameDir = "frontline";
    EXPECT_TRUE(state.IsModFLF());
}

// With 0 as second argument the result is a colour with red in the low byte (0x0000FF is red,
// 0xFF0000 blue); with 1 it is a small colour number. -1 means the team name has no colour.
TEST_F(GameBehaviourTest, TeamColours) {
    state.SetGameKind(kHL);
    state.info.gameDir = "cstrike";
    CPlayerInfo vip;
    vip.aliveState = 1;
    vip.role = 2;
    CPlayerInfo bomb;
    bomb.aliveState = 1;
    bomb.role = 1;
    CPlayerInfo dead;
    dead.aliveState = 2;
    // The role of a living player decides before the team name, so even an unknown team gets the
    // VIP colour.
    EXPECT_EQ(state.GetTeamColor("whatever", 1, &vip), 11);
    EXPECT_EQ(state.GetTeamColor("T", 0, &vip), 0xC04000);
    EXPECT_EQ(state.GetTeamColor("T", 1, &bomb), 5);
    EXPECT_EQ(state.GetTeamColor("CT", 1, &dead), 12);
    // Dead players get a paler shade of their team colour: 0x8080FF for T instead of the 0x0000FF
    // two lines below.
    EXPECT_EQ(state.GetTeamColor("CT", 0, &dead), 0xFF8080);
    EXPECT_EQ(state.GetTeamColor("T", 0, &dead), 0x8080FF);
    EXPECT_EQ(state.GetTeamColor("T", 0), 0x0000FF);

    state.SetGameKind(kHLWON);
    state.info.gameDir = "tfc";
    // Team names are compared with case, unlike mod folders.
    EXPECT_EQ(state.GetTeamColor("red", 0), -1);
    EXPECT_EQ(state.GetTeamColor("Red", 0), 0x0000FF);
    EXPECT_EQ(state.GetTeamColor("Yellow", 1), 8);

    CGameDef& q3 = Game(kQ3, "Q3", "");
    // The search has to go on after an unusable entry, so the second "Blue" supplies the colour.
    q3.TeamColors[0] = {"Blue", TeamColor(7)};  // not a colour: passed over
    q3.TeamColors[1] = {"Blue", TeamColor::Blue};
    q3.TeamColors[2] = {"Green", TeamColor::Green};
    state.SetGameKind(kQ3);
    EXPECT_EQ(state.GetTeamColor("Blue", 0), 0xFF0000);
    EXPECT_EQ(state.GetTeamColor("Green", 1), 3);
    EXPECT_EQ(state.GetTeamColor("green", 1), -1);
}

// The same object must switch config file and syntax along with its kind: config.cfg with name for
// Half-Life, q3config.cfg with seta name for Quake 3.
TEST_F(GameBehaviourTest, PlayerNameFollowsTheKindWithoutANewState) {
    const fs::path hl = Root() / "Half-Life";
    Game(kHL, "HL", hl.string(), "valve");
    Write(hl / "cstrike" / "config.cfg", "bind w +forward\r\nname \"Half Player\"\r\n");
    const fs::path q3 = Root() / "Quake3";
    Game(kQ3, "Q3", q3.string(), "baseq3");
    // The first line has no value and must be skipped rather than taken as an empty name.
    Write(q3 / "BaseQ3" / "q3config.cfg", "seta name\nseta name \"Quake Player\"\n");

    CServerState* const same = &state;
    state.SetGameKind(kHL);
    state.info.gameDir = "cstrike";
    EXPECT_EQ(state.GetPlayerName(), "Half Player");
    state.SetGameKind(kQ3);
    state.info.gameDir = "baseq3";
    EXPECT_EQ(same->GetPlayerName(), "Quake Player");  // the folder matched without case
    state.info.gameDir = "";
    EXPECT_EQ(state.GetPlayerName(), "Quake Player");  // the game's own folder
    state.info.gameDir = "missing";
    EXPECT_EQ(state.GetPlayerName(), "");
}

TEST_F(GameBehaviourTest, PlayerNamesOfOtherFamilies) {
    const fs::path ut = Root() / "UnrealTournament";
    Game(kUT, "UT", ut.string());
    // Underscores come back as spaces here, while the SWAT 4 name further down keeps its
    // underscore.
    Write(ut / "System" / "User.ini", "[Engine.PlayerPawn]\r\nName=Big_Bad_Wolf\r\n");
    state.SetGameKind(kUT);
    EXPECT_EQ(state.GetPlayerName(), "Big Bad Wolf");
    // Points at the Unreal folder, whose sole file is System/User.ini, so the name can come from
    // nowhere else.
    Game(kBF1942, "BF", ut.string());
    state.SetGameKind(kBF1942);
    EXPECT_EQ(state.GetPlayerName(), "Big Bad Wolf");

    const fs::path swat = Root() / "SWAT 4";
    Game(kSWAT4, "SWAT4", swat.string());
    Write(swat / "Content" / "System" / "SwatGUIState.ini", "MPName=\nMPName=Officer_X\n");
    state.SetGameKind(kSWAT4);
    EXPECT_EQ(state.GetPlayerName(), "");  // the first matching line wins, even when empty
    Write(swat / "Content" / "System" / "SwatGUIState.ini", "[SwatGame.SwatGUIState]\r\nMPName=Officer_X\r\n");
    EXPECT_EQ(state.GetPlayerName(), "Officer_X");

    const fs::path sof = Root() / "SoF2";
    Game(kSoF2, "SOF2", sof.string());
    // An unquoted name of two words is not accepted as a name line, so reading goes on to the next
    // one.
    Write(sof / "mp" / "sof2mp.cfg", "seta name one two\nseta name Soldier\n");
    state.SetGameKind(kSoF2);
    EXPECT_EQ(state.GetPlayerName(), "Soldier");

    // The folder is configured but was never created; the result is an empty name, not an error.
    Game(kQ2, "Q2", (Root() / "none").string());
    state.SetGameKind(kQ2);
    EXPECT_EQ(state.GetPlayerName(), "");
    state.SetGameKind(0);
    EXPECT_EQ(state.GetPlayerName(), "");
}

// ReadPlayerNameFromCfg works both ways: with true it puts the given name into the config file,
// with false it returns the name found there. An empty gameDir leads to the NoModGameDir folder,
// here valve.
TEST_F(GameBehaviourTest, NameIsWrittenBackAtomicallyAndQuoted) {
    const fs::path hl = Root() / "HL";
    Game(kHL, "HL", hl.string(), "valve");
    const fs::path cfg = hl / "valve" / "config.cfg";
    Write(cfg, "// keep\nname Old\nbind x y\n");
    ASSERT_EQ(chmod(cfg.c_str(), 0640), 0);
    state.SetGameKind(kHL);

    std::string name = "Old";
    struct stat before, after;
    ASSERT_EQ(stat(cfg.c_str(), &before), 0);
    // The name already matches, so the call succeeds without writing. An unchanged inode shows
    // that the file was not replaced, and its LF line ends also survive.
    EXPECT_TRUE(state.ReadPlayerNameFromCfg(name, true));
    ASSERT_EQ(stat(cfg.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // nothing written
    EXPECT_EQ(testsupport::ReadFile(cfg), "// keep\nname Old\nbind x y\n");

    name = "New Name";
    EXPECT_TRUE(state.ReadPlayerNameFromCfg(name, true));
    // A real change rewrites the whole file: the other lines keep their text and order, but all
    // line ends become CRLF and the name gets quotes.
    EXPECT_EQ(testsupport::ReadFile(cfg), "// keep\r\nname \"New Name\"\r\nbind x y\r\n");
    ASSERT_EQ(stat(cfg.c_str(), &after), 0);
    // The permissions set above must carry over to the rewritten file.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    std::string back;
    EXPECT_TRUE(state.ReadPlayerNameFromCfg(back, false));
    EXPECT_EQ(back, "New Name");
    // In such configs // starts a comment, so this name survives only inside quotes.
    name = "a-b//c";
    EXPECT_TRUE(state.ReadPlayerNameFromCfg(name, true));
    EXPECT_EQ(testsupport::ReadFile(cfg), "// keep\r\nname \"a-b//c\"\r\nbind x y\r\n");
    name = "New Name";
    EXPECT_TRUE(state.ReadPlayerNameFromCfg(name, true));

    // A name that would end the line is refused; the file stays.
    name = "x\r\nexec evil.cfg";
    EXPECT_FALSE(state.ReadPlayerNameFromCfg(name, true));
    EXPECT_EQ(testsupport::ReadFile(cfg), "// keep\r\nname \"New Name\"\r\nbind x y\r\n");

    // Without a name line nothing is changed.
    Write(cfg, "bind x y\n");
    name = "Any";
    EXPECT_FALSE(state.ReadPlayerNameFromCfg(name, true));
    EXPECT_EQ(testsupport::ReadFile(cfg), "bind x y\n");

    // The setting names a file, never a path.
    Write(hl / "valve" / "other.cfg", "name Other\n");
    // Only the part after the last backslash counts, so other.cfg is looked up in the valve
    // folder.
    ASSERT_TRUE(CRegistrySettings::WriteString("Settings", "HLNameCfgFile", "..\\..\\valve\\other.cfg"));
    EXPECT_TRUE(state.ReadPlayerNameFromCfg(back, false));
    EXPECT_EQ(back, "Other");
    // Nothing usable as a file name remains, so the read fails.
    ASSERT_TRUE(CRegistrySettings::WriteString("Settings", "HLNameCfgFile", ".."));
    EXPECT_FALSE(state.ReadPlayerNameFromCfg(back, false));
}

// With STEAM.EXE as the configured program the game folder is composed: Steam folder, steamapps,
// the account from AutoLoginUser, then the folder belonging to the mod. For cstrike that ends in
// gamer/counter-strike source.
TEST_F(GameBehaviourTest, SteamFoldersAndAccountCache) {
    const fs::path steam = Root() / "Steam";
    Game(kHL2, "HL2", steam.string(), "hl2");
    ASSERT_TRUE(CRegistrySettings::WriteString("Settings", "HL2EXEFile", "STEAM.EXE"));
    const fs::path vdf = steam / "config" / "SteamAppData.vdf";
    Write(vdf, "\"SteamAppData\"\n{\n\t\"AutoLoginUser\"\t\"gamer\"\n}\n");
    Write(steam / "steamapps" / "gamer" / "counter-strike source" / "cstrike" / "cfg" / "config.cfg", "name Sourcer\n");

    state.SetGameKind(kHL2);
    state.info.gameDir = "cstrike";
    EXPECT_EQ(state.GetGameDir(), (steam / "steamapps" / "gamer" / "counter-strike source").string());
    EXPECT_EQ(state.GetPlayerName(), "Sourcer");

    // The same last-write time: the cached name, whatever the file now says.
    const auto stamp = fs::last_write_time(vdf);
    Write(vdf, "\"SteamAppData\"\n{\n\t\"AutoLoginUser\"\t\"other\"\n}\n");
    fs::last_write_time(vdf, stamp);
    // The static call sees the name cached by the state's calls above, so the cache is shared. It
    // is keyed on the file time, which is why the test puts the old stamp back after rewriting.
    EXPECT_EQ(CServerState::GetSteamAccountName(steam.string()), "gamer");
    fs::last_write_time(vdf, stamp + std::chrono::seconds(5));
    EXPECT_EQ(CServerState::GetSteamAccountName(steam.string()), "other");
    fs::remove(vdf);
    // A missing file gives an empty name; the cached one must not outlive it.
    EXPECT_EQ(CServerState::GetSteamAccountName(steam.string()), "");

    // Not started through Steam: the folder as configured.
    ASSERT_TRUE(CRegistrySettings::WriteString("Settings", "HL2EXEFile", "hl2.exe"));
    EXPECT_EQ(state.GetGameDir(), steam.string());
}

// Folder names are matched without case and returned as spelled on disk: "\\bin" yields Bin. A
// folder that does not exist keeps the spelling it was asked with.
TEST_F(GameBehaviourTest, Folders) {
    const fs::path q = Root() / "Quake";
    CGameDef& g = Game(kQ3, "Q3", q.string());
    g.FileNameSubDir = "\\bin";
    fs::create_directories(q / "Bin");
    state.SetGameKind(kQ3);
    state.info.gameDir = "osp";
    EXPECT_EQ(state.GetModFolder(), "");
    EXPECT_EQ(state.GetModDir(), q.string());  // no NoModGameDir: the game folder alone
    EXPECT_EQ(state.GetExeDir(), (q / "Bin").string());
    EXPECT_TRUE(state.IsModInstalled());

    // g refers to the record inside the table, so the change takes effect without another
    // SetGameKind.
    g.NoModGameDir = "baseq3";
    EXPECT_EQ(state.GetModFolder(), "osp");
    EXPECT_EQ(state.GetModDir(), (q / "osp").string());
    EXPECT_FALSE(state.IsModInstalled());
    fs::create_directories(q / "OSP");
    EXPECT_EQ(state.GetModDir(), (q / "OSP").string());
    EXPECT_TRUE(state.IsModInstalled());
    g.Flags = 0;  // a game that cannot be joined needs no mod
    state.info.gameDir = "missing";
    EXPECT_TRUE(state.IsModInstalled());

    Game(kHL, "HL", "", "valve");
    state.SetGameKind(kHL);
    EXPECT_EQ(state.GetModDir(), "");  // no game folder configured
}

// A drive letter is resolved below the Wine prefix: C: through drive_c, others through their link
// in dosdevices. The rest of the path is matched without case.
TEST_F(GameBehaviourTest, GameFolderGivenAsAWindowsPathLivesInTheWinePrefix) {
    Game(kHL, "HL", "C:\\Games\\HL", "valve");
    Write(settings.WinePrefix() / "drive_c" / "games" / "hl" / "valve" / "config.cfg", "name Winer\n");
    state.SetGameKind(kHL);
    EXPECT_EQ(state.GetPlayerName(), "Winer");
    EXPECT_EQ(state.GetGameDir(), (settings.WinePrefix() / "drive_c" / "games" / "hl").string());

    // Another drive through its dosdevices link.
    fs::create_directories(settings.WinePrefix() / "dosdevices");
    fs::create_directory_symlink(Root(), settings.WinePrefix() / "dosdevices" / "d:");
    Write(Root() / "HL" / "valve" / "config.cfg", "name Dee\n");
    // Only the HLDir setting changes here. The state must read it anew on the next question.
    Game(kHL, "HL", "D:\\HL", "valve");
    EXPECT_EQ(state.GetPlayerName(), "Dee");
    Game(kHL, "HL", "E:\\HL", "valve");  // no such drive
    EXPECT_EQ(state.GetGameDir(), "");
    EXPECT_EQ(state.GetPlayerName(), "");

    EXPECT_EQ(core::NativeGamePath("C:\\x", {}), "");
    EXPECT_EQ(core::NativeGamePath("/opt\\games\\hl", {}), "/opt/games/hl");
}

// The % in the pattern stands for the map name. Status 1 is a map file on disk, found without
// case; 2 is a map listed in the cache file; 0 is neither. Cache entries are compared with case,
// so CTF-Face misses ctf-face.ut2.
TEST_F(GameBehaviourTest, MapStatus) {
    const fs::path ut = Root() / "UT2004";
    CGameDef& g = Game(kUT, "UT", ut.string());
    g.MapListFileDetection = "\\Maps\\%.ut2";
    g.MapListUnrealCache = "\\Cache\\cache.ini";
    Write(ut / "maps" / "DM-Rankin.ut2", "");
    Write(ut / "Cache" / "Cache.ini", "[Cache]\r\n0123ABCD=DM-Deck17.ut2\r\n4567=ctf-face.ut2\r\n");
    state.SetGameKind(kUT);
    struct {
        const char* map;
        int status;
    } cases[] = {{"DM-Rankin", 1}, {"dm-rankin", 1}, {"DM-Deck17", 2}, {"CTF-Face", 0}, {"DM-None", 0}};
    for (const auto& c : cases) {
        state.info.map = c.map;
        EXPECT_EQ(state.GetMapStatus(), c.status) << c.map;
    }
    g.MapListFileDetection = nullptr;
    g.MapListUnrealCache = nullptr;
    state.info.map = "DM-None";
    EXPECT_EQ(state.GetMapStatus(), 1);  // nothing to look at: present
}

TEST_F(GameBehaviourTest, NamesFromTheServerNeverLeaveTheGameFolder) {
    // The game sits one level deeper than elsewhere, so that "../x" from it lands in game/x, a
    // folder the test can fill and check afterwards.
    const fs::path hl = Root() / "game" / "HL";
    CGameDef& g = Game(kHL, "HL", hl.string(), "valve");
    g.MapListFileDetection = "\\maps\\%.bsp";
    fs::create_directories(hl / "valve");
    // Files a hostile answer would point at.
    Write(Root() / "game" / "x" / "config.cfg", "name Outside\n");
    Write(Root() / "y.bsp", "");
    Write(Root() / "game" / "y.bsp", "");
    state.SetGameKind(kHL);
    // Besides paths that climb out, the list has names refused for their form: a space, a leading
    // dash, 65 characters. The length 7 is needed for the embedded zero; without it the string
    // would end as the valid "valve".
    for (const std::string& dir :
         {std::string("../x"), std::string(".."), std::string("."), std::string("..\\x"), std::string("a/../../x"),
          std::string("valve\0x", 7), std::string("my mod"), std::string("-dev"), std::string(65, 'a')}) {
        state.Reset();
        state.SetGameKind(kHL);
        state.info.gameDir = dir;
        EXPECT_EQ(state.GetModDir(), "") << dir;
        EXPECT_EQ(state.GetPlayerName(), "") << dir;
        std::string name = "Hacked";
        EXPECT_FALSE(state.ReadPlayerNameFromCfg(name, true)) << dir;
        EXPECT_FALSE(state.IsModInstalled()) << dir;
    }
    EXPECT_EQ(testsupport::ReadFile(Root() / "game" / "x" / "config.cfg"), "name Outside\n");
    state.info.gameDir = "valve";
    // Seen from HL/maps, "../../y" is game/y.bsp and "../../../y" is the y.bsp in Root(). Both
    // files exist, so a 0 can't be explained by a missing target.
    for (const char* map : {"../../y", "../../../y", "..\\..\\y", "/y"}) {
        state.info.map = map;
        EXPECT_EQ(state.GetMapStatus(), 0) << map;
    }
    // Dots are resolved before comparing: the first path is really /a/c, although it begins with
    // the text /a/b.
    EXPECT_FALSE(core::IsInsideFolder("/a/b/../c", "/a/b"));
    EXPECT_TRUE(core::IsInsideFolder("/a/b/./c", "/a/b"));
}

TEST_F(GameBehaviourTest, HelpersFromTheRecordAndRules) {
    CGameDef& g = Game(kHL, "HL", "");
    g.AddOns = kAddOns;
    RconDataDef rcon{};
    rcon.RconProtocol = RconProtocol::HL;
    // The record holds just the address of rcon, so rcon has to live as long as the state is asked
    // about it.
    g.RconData = &rcon;
    state.SetGameKind(kHL);
    EXPECT_EQ(state.GetRconProtocol(), 1);
    // Fields are type, name, version and link. The first flag picks short names, the second adds
    // links. AMX gets long name and link from the record, X is unknown there and keeps its own
    // link, and VAC is left out for its other type.
    state.info.addOns = CAddOnList({{0, "AMX", "1.7", ""}, {1, "VAC", "", ""}, {0, "MM", "", ""}, {0, "X", "2", "http://x/"}});
    EXPECT_EQ(state.GetAddOnsText(0, true, false), "AMX 1.7, MM, X 2");
    EXPECT_EQ(state.GetAddOnsText(0, false, true),
              "[url=http://amx.example/]AMX Mod 1.7[/url], MM, [url=http://x/]X 2[/url]");
    EXPECT_EQ(state.GetAddOnsText(2, false, true), "");

    // A numeric lm_port is required, and lm_status 0 overrules it. lm_status 1 without a port is
    // not enough.
    struct {
        CRuleList rules;
        bool logMod;
    } cases[] = {{CRuleList({{"lm_port", "27500"}}), true},
                 {CRuleList({{"lm_port", "27500"}, {"lm_status", "0"}}), false},
                 {CRuleList({{"lm_port", "-"}}), false},
                 {CRuleList({{"lm_status", "1"}}), false}};
    for (const auto& c : cases) {
        state.rules = c.rules;
        EXPECT_EQ(state.HasLogMod(), c.logMod);
    }
    state.SetGameKind(0);
    EXPECT_EQ(state.GetRconProtocol(), 0);
}

}  // namespace
