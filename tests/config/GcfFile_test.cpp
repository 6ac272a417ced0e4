/*
 * Builds small GCF archives in memory, writes them to a temporary folder and reads them back
 * through CGCFFile. A test opens an archive, finds a file by name and reads its data by the entry
 * number it got, or maps blocks directly and releases the views. Other tests alter single words of
 * a good archive or cut it short, to pin which damage stops Open and which only shows when an item
 * is used. After a failed Open the same object can be used again.
 */
#include "config/steam/GcfFile.h"

#include "config/GcfTestArchive.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using testsupport::GcfTestArchive;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// root: maps/ (a.bsp), cfg/ (ClientGameInfo.vdf folder, ClientGameInfo.vdf file), ClientGameInfo.vdf
GcfTestArchive SampleArchive(uint32_t version) {
    // AddFolder returns the number of the new item, which later calls take as the parent; 0 is the
    // root. The name ClientGameInfo.vdf is used three times on purpose, once for a folder and
    // twice for files, so that a lookup has to choose.
    GcfTestArchive gcf;
    gcf.version = version;
    uint32_t maps = gcf.AddFolder(0, "maps");
    gcf.AddFile(maps, "a.bsp", "map data of a");
    uint32_t cfg = gcf.AddFolder(0, "cfg");
    gcf.AddFolder(cfg, "ClientGameInfo.vdf");
    gcf.AddFile(cfg, "ClientGameInfo.vdf", "first copy");
    gcf.AddFile(0, "ClientGameInfo.vdf", "second copy, visited last");
    return gcf;
}

std::string ReadByName(GCF::CGCFFile& gcf, const std::string& name) {
    std::string data;
    int64_t entry = gcf.FindFileByName(name);
    if (entry < 0 || !gcf.ReadFileData(entry, data)) return "<none>";
    return data;
}

}  // namespace

TEST(GcfFile, OpensVersionsFiveAndSixAndListsItemsWithPaths) {
    TempDir dir;
    for (uint32_t version : {5u, 6u}) {
        SCOPED_TRACE(version);
        GcfTestArchive source;
        source.version = version;
        uint32_t maps = source.AddFolder(0, "maps");
        source.AddFile(maps, "a.bsp", "0123456789abcdefXYZ");
        WriteFile(dir / "t.gcf", source.Build());

        GCF::CGCFFile gcf;
        ASSERT_TRUE(gcf.Open((dir / "t.gcf").string())) << gcf.GetFailureText();
        std::vector<GCF::ItemInfo> items;
        gcf.ListItems(items);
        // The root counts as an item, so one folder and one file make three. The root has number 0
        // and an empty path.
        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(items[0].path, "");
        EXPECT_TRUE(items[0].folder);
        EXPECT_EQ(items[1].path, "maps");
        EXPECT_TRUE(items[1].folder);
        EXPECT_EQ(items[2].path, "maps\\a.bsp");
        EXPECT_FALSE(items[2].folder);
        EXPECT_EQ(items[2].size, 19u);
        EXPECT_EQ(gcf.GetItemName(0), "");
        EXPECT_EQ(gcf.GetItemName(2), "a.bsp");
        // A number past the last item gives an empty name, the same answer as for the root.
        EXPECT_EQ(gcf.GetItemName(99), "");
        EXPECT_EQ(ReadByName(gcf, "a.bsp"), "0123456789abcdefXYZ");
    }
}

TEST(GcfFile, FindFileByNameMatchesOwnNameExactlyAndTheLastVisitedWins) {
    TempDir dir;
    GcfTestArchive source = SampleArchive(6);
    source.ignoredEntryFirst = true;  // an entry flagged 0x200F0000 naming that file is skipped
    WriteFile(dir / "t.gcf", source.Build());
    GCF::CGCFFile gcf;
    ASSERT_TRUE(gcf.Open((dir / "t.gcf").string())) << gcf.GetFailureText();
    // Both files match and the walk does not stop at the first, so the copy in the root replaces
    // the one in cfg.
    EXPECT_EQ(ReadByName(gcf, "ClientGameInfo.vdf"), "second copy, visited last");
    EXPECT_EQ(gcf.FindFileByName("clientgameinfo.vdf"), -1);
    EXPECT_EQ(gcf.FindFileByName("maps"), -1);  // folders never match
    // Only an item's own name is compared, so a path never matches, even a correct one.
    EXPECT_EQ(gcf.FindFileByName("cfg\\ClientGameInfo.vdf"), -1);
    EXPECT_EQ(gcf.FindFileByName(""), -1);
    std::string data = "stale";
    // Passing on the -1 of a failed search is allowed: it is refused just like an entry number
    // past the table.
    EXPECT_FALSE(gcf.ReadFileData(-1, data));
    EXPECT_FALSE(gcf.ReadFileData(1000, data));
}

TEST(GcfFile, ReadsFragmentedFilesWhole) {
    TempDir dir;
    std::string content;
    // Ten lines of 7 bytes and thirty of 8 make 310 bytes, enough to fill many blocks. As the
    // lines are numbered, blocks joined in the wrong order would change the text.
    for (int i = 0; i < 40; ++i) content += "line " + std::to_string(i) + "\n";
    struct Case {
        uint32_t blocksPerEntry;
        bool scatter;
    } cases[] = {{0xFFFFFFFF, false}, {0xFFFFFFFF, true}, {3, false}, {2, true}, {1, true}};
    // The limit sets how many blocks one entry may hold: 0xFFFFFFFF keeps a file in one entry, and
    // 1 gives every block its own. Reading must then follow two chains, from entry to entry and
    // from block to block, and scatter keeps neighbouring blocks from being in order.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.blocksPerEntry << " " << c.scatter);
        GcfTestArchive source;
        source.blocksPerEntry = c.blocksPerEntry;
        source.scatter = c.scatter;
        source.AddFile(0, "other.txt", "something before");
        source.AddFile(0, "big.txt", content);
        source.AddFile(0, "empty.txt", "");
        WriteFile(dir / "t.gcf", source.Build());
        GCF::CGCFFile gcf;
        ASSERT_TRUE(gcf.Open((dir / "t.gcf").string())) << gcf.GetFailureText();
        EXPECT_EQ(ReadByName(gcf, "big.txt"), content);
        EXPECT_EQ(ReadByName(gcf, "other.txt"), "something before");
        EXPECT_EQ(ReadByName(gcf, "empty.txt"), "");
    }
}

TEST(GcfFile, RefusesBadVersionsTruncationAndMissingFiles) {
    TempDir dir;
    GcfTestArchive source = SampleArchive(6);
    const std::string good = source.Build();
    // Offsets are taken after Build, which lays out the file.
    const size_t dataStart = size_t(source.firstBlockOffset);

    GCF::CGCFFile gcf;
    EXPECT_FALSE(gcf.Open((dir / "missing.gcf").string()));
    EXPECT_FALSE(gcf.GetFailureText().empty());
    EXPECT_FALSE(gcf.Open(dir.path().string()));  // a folder
    EXPECT_FALSE(gcf.GetFailureText().empty());

    std::string v3 = good;
    // Byte 8 is the low byte of the little-endian version, so 6 becomes 3 and the other bytes stay
    // zero.
    v3[8] = 3;
    WriteFile(dir / "v3.gcf", v3);
    EXPECT_FALSE(gcf.Open((dir / "v3.gcf").string()));
    EXPECT_EQ(gcf.GetFailureText(), "Invalid GCF version number.");
    EXPECT_FALSE(gcf.IsOpen());

    // An item count above the stated limit is refused before any table is mapped.
    std::string manyItems = good;
    // The header before the items is 56 bytes long and holds the item count 12 bytes in. The loop
    // writes 2,000,000, or 0x1E8480, low byte first: 80 84 1E 00.
    const size_t itemCountAt = source.itemsOffset - 56 + 12;
    for (int k = 0; k < 4; ++k) manyItems[itemCountAt + k] = char((2'000'000u >> (8 * k)) & 0xFF);
    WriteFile(dir / "many.gcf", manyItems);
    EXPECT_FALSE(gcf.Open((dir / "many.gcf").string()));
    EXPECT_EQ(gcf.GetFailureText(), "Corrupt file.");

    // Truncated inside the data blocks, at every length down to the tables.
    for (size_t length = good.size() - 1; length >= dataStart; --length) {
        WriteFile(dir / "t.gcf", good.substr(0, length));
        ASSERT_FALSE(gcf.Open((dir / "t.gcf").string())) << length;
        ASSERT_EQ(gcf.GetFailureText(), "Corrupt file.") << length;
    }
    // Truncated inside the tables: every length fails cleanly with a reason.
    for (size_t length = 0; length < dataStart - 32; ++length) {
        WriteFile(dir / "t.gcf", good.substr(0, length));
        ASSERT_FALSE(gcf.Open((dir / "t.gcf").string())) << length;
        ASSERT_FALSE(gcf.GetFailureText().empty()) << length;
        ASSERT_NE(gcf.GetFailureText(), "Corrupt file.") << length;
    }

    // A good archive opened after failures works, and a second Open closes the first.
    WriteFile(dir / "good.gcf", good);
    ASSERT_TRUE(gcf.Open((dir / "good.gcf").string()));
    EXPECT_EQ(gcf.GetPath(), (dir / "good.gcf").string());
    // The file is still open from the call before, so Open has to let go of it first.
    ASSERT_TRUE(gcf.Open((dir / "good.gcf").string()));
    EXPECT_EQ(ReadByName(gcf, "a.bsp"), "map data of a");
}

TEST(GcfFile, ViewsAreCheckedAgainstTheFileAndReleasedOnce) {
    TempDir dir;
    GcfTestArchive source = SampleArchive(5);
    WriteFile(dir / "t.gcf", source.Build());
    GCF::CGCFFile gcf;
    ASSERT_TRUE(gcf.Open((dir / "t.gcf").string()));

    const uint8_t* view = gcf.MapBlock(0, 0, gcf.GetBlockSize());
    ASSERT_NE(view, nullptr);
    // The arguments are block, offset and length, so this view starts at the first data block,
    // which holds a.bsp. The text is 13 bytes long and the rest of the view is not looked at.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(view), 13), "map data of a");
    EXPECT_TRUE(gcf.ReleaseView(view));
    // A view is tracked by its address until it is released. The second call, and a pointer that
    // was never a view, are refused and not passed on to be unmapped.
    EXPECT_FALSE(gcf.ReleaseView(view));
    int local = 0;
    EXPECT_FALSE(gcf.ReleaseView(&local));

    // A range that runs on past the block is fine inside the file, refused past its end.
    EXPECT_EQ(gcf.MapBlock(gcf.GetDataBlockCount(), 0, 1), nullptr);
    const uint8_t* across = gcf.MapBlock(0, 3, gcf.GetBlockSize() * 2);
    ASSERT_NE(across, nullptr);
    EXPECT_TRUE(gcf.ReleaseView(across));
    // The last block ends the file, so one byte more than a block runs past the end. MapBlock
    // reports this with null and a failure text, while MapView below throws for a range outside
    // the file.
    EXPECT_EQ(gcf.MapBlock(gcf.GetDataBlockCount() - 1, 0, gcf.GetBlockSize() + 1), nullptr);
    EXPECT_FALSE(gcf.GetFailureText().empty());
    EXPECT_THROW(gcf.MapView(gcf.GetFileSize(), 1), GCF::CGCFException);

    // Views still mapped are released by Close, and nothing reads the
    // tables that went with them.
    ASSERT_NE(gcf.MapBlock(1, 0, 4), nullptr);
    // Fetched while the archive is open, so the read after Close fails for lack of an archive and
    // not for a bad number.
    const int64_t entry = gcf.FindFileByName("a.bsp");
    ASSERT_GE(entry, 0);
    gcf.Close();
    EXPECT_FALSE(gcf.IsOpen());
    EXPECT_EQ(gcf.GetPath(), "");
    std::vector<GCF::ItemInfo> items;
    gcf.ListItems(items);
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(gcf.FindFileByName("a.bsp"), -1);
    EXPECT_EQ(gcf.GetItemName(1), "");
    std::string data;
    EXPECT_FALSE(gcf.ReadFileData(entry, data));
    EXPECT_EQ(gcf.MapBlock(0, 0, 1), nullptr);
    EXPECT_EQ(gcf.GetItemCount(), 0u);
}

TEST(GcfFile, DamagedLinksNeverLoopOrReadOutside) {
    // root(0): maps(1): a.bsp(2, several blocks), then b.bsp(3).
    GcfTestArchive source;
    uint32_t maps = source.AddFolder(0, "maps");
    // One hundred bytes take several blocks, so reading a.bsp has to follow the block chain that a
    // case below bends into a loop.
    const std::string kA(100, 'a');
    source.AddFile(maps, "a.bsp", kA);
    source.AddFile(maps, "b.bsp", "b");
    const std::string good = source.Build();
    // Each call changes one 32-bit word in a fresh copy, low byte first, so a case carries only
    // its own damage.
    auto patched = [&](uint64_t at, uint32_t value) {
        std::string bytes = good;
        for (int k = 0; k < 4; ++k) bytes[at + k] = char((value >> (8 * k)) & 0xFF);
        return bytes;
    };
    // An item is seven words, or 28 bytes. The cases use word 0 for the name, 4 for the parent, 5
    // for the next sibling and 6 for the first child, so the parent of item 2 is at 56 + 16 = 72
    // bytes into the items.
    auto item = [&](uint32_t index, int word) { return source.itemsOffset + 28 * index + 4 * word; };
    const uint64_t firstEntry = 44 + 32;  // block entry 0 belongs to a.bsp
    // Paths come from parent links and lookups from child and sibling links, so damage to one
    // leaves the other working. With a bad parent, a.bsp loses "maps\" but is still read; with a
    // child loop its path is right but the walk never reaches it. The sibling loop leads back to
    // an item already seen, so the walk ends and a.bsp is still found. Damage to its entry or
    // block chain spoils only its data.
    struct Case {
        const char* name;
        std::string bytes;
        const char* paths;  // of ListItems, joined
        const char* a;      // data of a.bsp, or <none>
    } cases[] = {
        {"parent loop", patched(item(2, 4), 2), "|maps|a.bsp|maps\\b.bsp|", kA.c_str()},
        {"parent out of range", patched(item(2, 4), 99), "|maps|a.bsp|maps\\b.bsp|", kA.c_str()},
        {"child loop", patched(item(1, 6), 1), "|maps|maps\\a.bsp|maps\\b.bsp|", "<none>"},
        {"sibling loop", patched(item(3, 5), 2), "|maps|maps\\a.bsp|maps\\b.bsp|", kA.c_str()},
        {"name outside the table", patched(item(2, 0), 0xFFFFFF), "|maps|maps|maps\\b.bsp|", "<none>"},
        {"previous entry loop", patched(firstEntry + 20, 0), "|maps|maps\\a.bsp|maps\\b.bsp|", "<none>"},
        {"block chain loop", patched(source.fragMapOffset, 0), "|maps|maps\\a.bsp|maps\\b.bsp|", "<none>"},
        {"first block past the end", patched(firstEntry + 12, 1000), "|maps|maps\\a.bsp|maps\\b.bsp|", "<none>"},
        {"size beyond every block", patched(firstEntry + 8, 0xFFFFFFF0), "|maps|maps\\a.bsp|maps\\b.bsp|",
         "<none>"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "t.gcf", c.bytes);
        GCF::CGCFFile gcf;
        // Open accepts each of these archives, since the links are checked only when they are
        // followed.
        ASSERT_TRUE(gcf.Open((dir / "t.gcf").string())) << gcf.GetFailureText();
        std::vector<GCF::ItemInfo> items;
        gcf.ListItems(items);
        std::string paths = "";
        // The root's path is empty, so every joined list starts with a bare "|".
        for (const auto& i : items) paths += i.path + "|";
        EXPECT_EQ(paths, c.paths);
        EXPECT_EQ(ReadByName(gcf, "a.bsp"), c.a);
    }
}

TEST(GcfFile, OpensStoredPathsWithBackslashesInAnyCase) {
    TempDir dir;
    std::filesystem::create_directories(dir / "Steam" / "steamapps");
    WriteFile(dir / "Steam" / "steamapps" / "platform.gcf", SampleArchive(6).Build());
    GCF::CGCFFile gcf;
    // On disk the names are steamapps and platform.gcf. Open has to turn the backslashes into
    // separators and match each part without regard to case to find the file.
    std::string stored = dir.path().string() + "\\Steam\\SteamApps\\PLATFORM.GCF";
    EXPECT_TRUE(gcf.Open(stored)) << gcf.GetFailureText();
}
