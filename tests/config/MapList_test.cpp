/*
 * Builds small game directories in a temporary folder and checks which map names are read from
 * them. Put writes the files, MakeZip, MakePack, MakeLtar and GcfTestArchive supply the archive
 * bytes, and Joined turns each result into one string to compare. The scans of archives come
 * first, then the quick scan of plain map folders, and last the stored form of a list and the
 * search in it. Each test that touches the disk has its own TempDir, so the tests share no state
 * and can run in any order.
 */
#include "config/games/MapList.h"

#include "config/GcfTestArchive.h"
#include "config/MapArchiveTestFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

constexpr MapArchiveType kPak = MapArchiveType::PAK, kPk3 = MapArchiveType::PK3, kVl2 = MapArchiveType::VL2,
                         kGcf = MapArchiveType::GCF, kPk4 = MapArchiveType::PK4, kIwd = MapArchiveType::IWD,
                         kArch00 = MapArchiveType::Arch00, kNone = MapArchiveType::None;

void Put(const fs::path& path, const std::string& bytes) {
    // WriteFile comes second because the file's folder may not exist yet; naming a file is enough
    // to build a whole game tree.
    fs::create_directories(path.parent_path());
    WriteFile(path, bytes);
}

std::string Joined(std::vector<std::string> maps, bool sorted = true) {
    // Sorting makes a result independent of the order in which folders are walked. It goes by
    // bytes, so "/top" precedes "baseq3/" and "Q3DM2" precedes "q3dm1". Tests of the order itself
    // pass false.
    if (sorted) std::sort(maps.begin(), maps.end());
    std::string out;
    // The bar after each name keeps an empty name visible: a list of one empty name gives "|", an
    // empty list gives "".
    for (const std::string& m : maps) out += m + "|";
    return out;
}

}  // namespace

TEST(MapList, ScansArchivesOfEveryTypeBelowTheGameDirectory) {
    TempDir dir;
    const fs::path game = dir / "Game";
    // Folder and extension match in any letter case while the name keeps its spelling, hence
    // "baseq3/Q3DM2". "maps/" has to start the path, which rules out the levelshots entry, and
    // "maps/.bsp" still counts, with an empty name: "baseq3/".
    const ArchiveEntries q3 = {{"maps/q3dm1.bsp", "x"}, {"maps/textures.txt", "x"}, {"MAPS/Q3DM2.BSP", "x"},
                               {"levelshots/maps/x.bsp", "x"}, {"maps/.bsp", "x"}};
    Put(game / "baseq3" / "pak0.pk3", MakeZip(q3));
    // A zip comment follows the end record, so that record is not at the very end of the file. The
    // archive's own extension is in capitals and it lies directly in the game directory, which
    // gives "/top".
    Put(game / "top.PK3", MakeZip({{"maps/top.bsp", ""}}, "an archive comment"));
    // The name joins the archive's folder and the path below "maps/": "mod/deep" and "sub/d1".
    Put(game / "mod" / "deep" / "d.pk3", MakeZip({{"maps/sub/d1.bsp", ""}}));
    // A valid zip under another extension is left out, and the broken pk3 adds no names but does
    // not end the scan either.
    Put(game / "baseq3" / "notes.txt", MakeZip({{"maps/no.bsp", ""}}));
    Put(game / "baseq3" / "broken.pk3", "not a zip");
    Put(game / "id1" / "pak0.pak", MakePack({{"maps/e1m1.bsp", "x"}, {"progs/player.mdl", "x"}}));
    Put(game / "id1" / "pak1.pak", "PACX");
    // A lower-case "_nef" is cut from the end of a mission name, "_NEF" is kept, so the first two
    // entries stay distinct as "Desert" and "Desert_NEF".
    Put(game / "base" / "t2.vl2", MakeZip({{"missions/Desert_nef.mis", ""}, {"missions/Desert_NEF.mis", ""},
                                           {"missions/Lake.mis", ""}, {"missions/Lake.txt", ""}}));
    Put(game / "base" / "d3.pk4", MakeZip({{"maps/game/mp/d3dm1.map", ""}, {"maps/game/mp/d3dm1.proc", ""}}));
    Put(game / "main" / "iw_00.iwd", MakeZip({{"maps/mp/mp_crash.d3dbsp", ""}}));
    // Only the ReleaseMultiplayer folder counts here, so "x" from the other one is missing. The
    // archive's folder is joined with a backslash, unlike in the zip types: "Game\dm_one".
    Put(game / "Game" / "m.arch00", MakeLtar({{"Worlds\\ReleaseMultiplayer", {"dm_one.world00p", "dm_one.dat"}},
                                              {"Worlds\\Other", {"x.world00p"}}}));
    const std::string gameDir = game.string();
    struct Case {
        MapArchiveType type;
        const char* extension;
        std::string maps;
    } cases[] = {
        {kPk3, "bsp", "/top|baseq3/|baseq3/Q3DM2|baseq3/q3dm1|mod/deep/sub/d1|"},
        {kPk3, "whatever", "/top|baseq3/|baseq3/Q3DM2|baseq3/q3dm1|mod/deep/sub/d1|"},  // always .bsp
        {kPak, "bsp", "id1/e1m1|"},
        {kVl2, "mis", "base/Desert|base/Desert_NEF|base/Lake|"},
        {kPk4, "map", "base/game/mp/d3dm1|"},
        {kIwd, "d3dbsp", "main/mp/mp_crash|"},
        {kArch00, "world00p", "Game\\dm_one|"},
        {kPk3, "", ""},  // no extension, no scan
        {kNone, "bsp", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        EXPECT_EQ(Joined(ScanMapArchives(c.type, c.extension, gameDir)), c.maps);
    }
    // Stored paths: backslashes, another letter case, a trailing separator.
    const std::string stored = dir.path().string() + "\\GAME\\";
    // The directory on disk is "Game", so on a file system that tells letter case apart the scan
    // has to look up the real spelling first.
    EXPECT_EQ(Joined(ScanMapArchives(kPak, "bsp", stored)), "id1/e1m1|");
    EXPECT_EQ(Joined(ScanMapArchives(kPk3, "bsp", (dir / "missing").string())), "");
    EXPECT_EQ(Joined(ScanMapArchives(kPk3, "bsp", "")), "");
}

TEST(MapList, ListsDeeperFoldersFirstAndTheGameDirectoryLast) {
    TempDir dir;
    Put(dir / "g" / "a.pk3", MakeZip({{"maps/root.bsp", ""}}));
    Put(dir / "g" / "x" / "b.pk3", MakeZip({{"maps/mid.bsp", ""}}));
    Put(dir / "g" / "x" / "y" / "c.pk3", MakeZip({{"maps/deep2.bsp", ""}, {"maps/deep1.bsp", ""}}));
    // Unsorted, because the order is what is tested. Within one archive the entries keep their
    // stored order: "deep2" stays before "deep1".
    EXPECT_EQ(Joined(ScanMapArchives(kPk3, "bsp", (dir / "g").string()), false),
              "x/y/deep2|x/y/deep1|x/mid|/root|");
}

TEST(MapList, ScansSteamCacheFilesBesideAndBelowTheGameDirectory) {
    TempDir dir;
    const fs::path apps = dir / "Steam" / "steamapps";
    // The game lies two levels below steamapps, so the files put into apps are found by going up
    // from the game directory.
    const fs::path game = apps / "someone" / "counter-strike";
    fs::create_directories(game);
    GcfTestArchive beside;
    // AddFolder returns the index that later calls take as the parent; 0 is the root.
    uint32_t cs = beside.AddFolder(0, "cstrike");
    uint32_t maps = beside.AddFolder(cs, "maps");
    beside.AddFile(maps, "de_dust.bsp", "x");
    beside.AddFile(maps, "de_dust.txt", "x");
    // A folder whose name ends like a map must not be listed.
    beside.AddFolder(maps, "folder.bsp");
    beside.AddFile(0, "ROOT.BSP", "x");
    Put(apps / "counter-strike.gcf", beside.Build());
    Put(apps / "broken.gcf", "no archive");
    GcfTestArchive below;
    below.AddFile(below.AddFolder(0, "maps"), "crossfire.bsp", "x");
    Put(game / "SteamApps" / "hl.GCF", below.Build());

    // Names are whole paths inside the cache file, joined by backslashes and without the archive's
    // own folder. A map need not lie in a maps folder, as "ROOT" shows. The archives beside the
    // game come before those below it.
    EXPECT_EQ(Joined(ScanMapArchives(kGcf, "bsp", game.string()), false),
              "cstrike\\maps\\de_dust|ROOT|maps\\crossfire|");
    EXPECT_EQ(Joined(ScanMapArchives(kGcf, "", game.string())), "");
}

TEST(MapList, QuickScansTheMapsFoldersOfThreeGames) {
    TempDir dir;
    const fs::path hl = dir / "hl";
    Put(hl / "cstrike" / "maps" / "de_dust.bsp", "");
    Put(hl / "cstrike" / "maps" / "de_dust.txt", "");
    Put(hl / "valve" / "MAPS" / "crossfire.BSP", "");
    Put(hl / "maps" / "top.bsp", "");
    Put(hl / "file.bsp", "");
    // Each name carries the folder that holds the maps folder, and the game directory itself
    // appears as ".". A map outside any maps folder, such as file.bsp, is left out.
    EXPECT_EQ(Joined(QuickScanMapList("HLWON", hl.string())), ".\\top|cstrike\\de_dust|valve\\crossfire|");

    Put(dir / "ut" / "Maps" / "DM-Deck16][.unr", "");
    Put(dir / "ut" / "Maps" / "DM-Deck16][.uxx", "");
    Put(dir / "ut" / "Maps" / "x.aao", "");
    // The game id picks the extension: the same folder gives the .unr file for "UT" and the .aao
    // file for "AAO". The brackets are part of an ordinary file name.
    EXPECT_EQ(Joined(QuickScanMapList("UT", (dir / "ut").string())), "DM-Deck16][|");
    EXPECT_EQ(Joined(QuickScanMapList("AAO", (dir / "ut").string() + "/")), "x|");
    EXPECT_EQ(Joined(QuickScanMapList("Q3", (dir / "ut").string())), "");
    EXPECT_EQ(Joined(QuickScanMapList("UT", "")), "");
}

TEST(MapList, StoredListsAndHasMap) {
    // Separators of both kinds, a space and a quotation mark all have to survive JoinMapList and
    // the reading back.
    const std::vector<std::string> maps = {"cstrike\\de_dust", "valve\\maps\\my map", "baseq3/q3dm1", "a\"b"};
    const std::string stored = JoinMapList(maps);
    EXPECT_EQ(GetMapListFor(kPk3, "Q3", "/nowhere", stored), maps);
    EXPECT_EQ(GetMapListFor(kPk3, "Q3", "/nowhere", ""), std::vector<std::string>());
    // A game without a type ignores what is stored and scans instead.
    EXPECT_EQ(GetMapListFor(kNone, "Q3", "/nowhere", stored), std::vector<std::string>());

    // Every query marked true is the tail of a listed name in any letter case: "dust" ends
    // "cstrike\de_dust", while nothing ends in "de_dust2". The empty query fits any name, so it
    // fails only on an empty list.
    struct Case {
        const char* map;
        bool has;
    } cases[] = {{"de_dust", true}, {"DE_DUST", true}, {"cstrike\\de_dust", true}, {"dust", true},
                 {"q3dm1", true},   {"de_dust2", false}, {"my map", true},          {"", true}};
    for (const Case& c : cases) EXPECT_EQ(MapListHasMap(maps, c.map), c.has) << c.map;
    EXPECT_FALSE(MapListHasMap({}, ""));
    // A query longer than the listed name has to give false, without comparing from before the
    // name's start.
    EXPECT_FALSE(MapListHasMap({"x"}, "longer than x"));
}
