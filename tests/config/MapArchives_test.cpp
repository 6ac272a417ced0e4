/*
 * Runs the three archive name readers on small files, most of them built by MakePack, MakeZip and
 * MakeLtar. The tests damage the bytes by patching or cutting them, write them to a temporary
 * folder, call a reader on the path and look at the names it lists. Offsets for the damage are
 * worked out from the record sizes those builders write, so a change of their layout must be
 * followed here.
 */
#include "config/games/MapArchives.h"

#include "config/MapArchiveTestFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace testsupport;

namespace {

using Reader = bool (*)(const std::string&, std::vector<std::string>&);

// The mark also follows the last name, which keeps an empty list ("") apart from a list with one
// empty name ("|").
std::string Joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += n + "|";
    return out;
}

struct Case {
    const char* name;
    Reader reader;
    std::string bytes;
    bool ok;
    std::string names;  // joined with "|"
};

const ArchiveEntries kFiles = {{"maps/q3dm1.bsp", "BSP1"}, {"maps/textures.txt", "t"}, {"readme", ""}};

// Overwrites in place, so the length stays the same as long as the patch lies inside bytes. A
// literal passed as with ends at its first zero byte: "\xFF\0\0\0" changes one byte, which is
// enough where the higher bytes of the little-endian field are already zero.
std::string Patched(std::string bytes, size_t at, const std::string& with) {
    bytes.replace(at, with.size(), with);
    return bytes;
}

}  // namespace

TEST(MapArchives, ReadDirectoriesOfPackZipAndLtar) {
    const std::string name56(56, 'n');
    const std::string zip = MakeZip(kFiles);
    const std::string ltar = MakeLtar({{"Worlds\\ReleaseMultiplayer", {"dm1.world00p", "dm2.world00p"}},
                                       {"Sounds", {"a.wav"}},
                                       {"Empty", {}}});
    // The cut pack keeps 12 header bytes, 5 of data, one 64-byte entry and 63 bytes of the next,
    // so one name is left. A ZIP end record without comment is 22 bytes, with the directory offset
    // 6 bytes before its end. The longest comment, 65535 bytes, moves the record's start to 65557
    // bytes before the end of the file.
    const Case cases[] = {
        {"pack", ReadPackFileNames, MakePack(kFiles), true, "maps/q3dm1.bsp|maps/textures.txt|readme|"},
        {"pack name without NUL", ReadPackFileNames, MakePack({{name56 + "tail", "x"}}), true, name56 + "|"},
        {"pack with another magic", ReadPackFileNames, "PACX" + MakePack(kFiles).substr(4), false, ""},
        {"pack shorter than its header", ReadPackFileNames, "PACK\x0c", false, ""},
        {"pack directory cut short", ReadPackFileNames, MakePack(kFiles).substr(0, 12 + 5 + 64 + 63), true,
         "maps/q3dm1.bsp|"},
        {"pack directory past the end", ReadPackFileNames, Patched(MakePack(kFiles), 4, "\xFF\xFF\xFF\x7F"), true,
         ""},
        {"zip", ReadZipFileNames, zip, true, "maps/q3dm1.bsp|maps/textures.txt|readme|"},
        {"zip with an archive comment", ReadZipFileNames, MakeZip(kFiles, "made by a tool\r\n"), true,
         "maps/q3dm1.bsp|maps/textures.txt|readme|"},
        {"zip with the longest comment", ReadZipFileNames, MakeZip(kFiles, std::string(0xFFFF, 'c')), true,
         "maps/q3dm1.bsp|maps/textures.txt|readme|"},
        {"zip without entries", ReadZipFileNames, MakeZip({}), true, ""},
        {"zip without end record", ReadZipFileNames, zip.substr(0, zip.size() - 22), false, ""},
        {"zip directory offset past the end", ReadZipFileNames,
         Patched(zip, zip.size() - 6, "\xFF\xFF\xFF\xFF"), true, ""},
        {"file too short for a zip", ReadZipFileNames, "PK\x05\x06", false, ""},
        {"ltar", ReadLtarFileNames, ltar, true,
         "Worlds\\ReleaseMultiplayer\\dm1.world00p|Worlds\\ReleaseMultiplayer\\dm2.world00p|Sounds\\a.wav|"},
        {"ltar version 2", ReadLtarFileNames, Patched(ltar, 4, "\x02"), false, ""},
        {"ltar with another magic", ReadLtarFileNames, Patched(ltar, 0, "LTAX"), false, ""},
        {"ltar tables past the end", ReadLtarFileNames, ltar.substr(0, ltar.size() - 1), false, ""},
        {"ltar huge file count", ReadLtarFileNames, Patched(ltar, 16, "\xFF\xFF\xFF\xFF"), false, ""},
        {"ltar shorter than its header", ReadLtarFileNames, ltar.substr(0, 47), false, ""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "archive", c.bytes);
        // Prefilled so that a reader which fails, or finds nothing, must also clear the list.
        std::vector<std::string> names = {"left over"};
        EXPECT_EQ(c.reader((dir / "archive").string(), names), c.ok);
        EXPECT_EQ(Joined(names), c.names);
    }
    std::vector<std::string> names = {"left over"};
    EXPECT_FALSE(ReadZipFileNames((dir / "missing").string(), names));
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(ReadPackFileNames(dir.path().string(), names));
}

TEST(MapArchives, ZipCentralDirectoryCutShortKeepsTheNamesBefore) {
    const std::string zip = MakeZip(kFiles);
    const size_t endRecord = zip.size() - 22;
    // Steps back over three central headers, each with 46 fixed bytes, 4 of extra field and 2 of
    // comment, and over their names: 156 + 37 = 193 bytes.
    const size_t central = endRecord - 3 * (46 + 4 + 2) - 14 - 17 - 6;
    const size_t firstHeader = 46 + 14 + 4 + 2;
    // The first header and two bytes of the second, then the end record.
    TempDir dir;
    // The end record still announces three entries, and its offset stays right because nothing
    // before the directory moved. After the first header only 2 + 22 = 24 bytes remain, too few
    // for another 46-byte header.
    WriteFile(dir / "a.pk3", zip.substr(0, central + firstHeader + 2) + zip.substr(endRecord));
    std::vector<std::string> names;
    EXPECT_TRUE(ReadZipFileNames((dir / "a.pk3").string(), names));
    EXPECT_EQ(Joined(names), "maps/q3dm1.bsp|");
    // Without its last bytes the end record is gone and nothing is listed.
    for (size_t cut = 1; cut < 22; ++cut) {
        WriteFile(dir / "a.pk3", zip.substr(0, zip.size() - cut));
        EXPECT_FALSE(ReadZipFileNames((dir / "a.pk3").string(), names));
    }
}

TEST(MapArchives, LtarBadOffsetsAndCountsStayInsideTheTables) {
    std::string ltar = MakeLtar({{"A", {"one", "two"}}, {"B", {"three"}}});
    // The name table holds A, one, two, B and three with their zero bytes, 18 in all. File records
    // are 32 bytes, so files is 66 and folders 162.
    const size_t names = 48, nameSize = 2 + 4 + 4 + 2 + 6;
    const size_t files = names + nameSize, folders = files + 3 * 32;
    TempDir dir;
    // Folders take file records in turn, so a skipped folder must still use up its own: with A's
    // name unreadable, B lists three, not one. With its count raised to 7, A takes all three
    // records and leaves B none. The X replaces the last zero byte, so that name ends with the
    // table.
    struct Case {
        const char* name;
        std::string bytes;
        std::string listed;
    } cases[] = {
        {"file name outside the table", Patched(ltar, files + 32, "\xFF\0\0\0"), "A\\one|B\\three|"},
        {"folder name outside the table", Patched(ltar, folders, "\x40\0\0\0"), "B\\three|"},
        {"counts beyond the file records", Patched(ltar, folders + 12, "\x07"), "A\\one|A\\two|A\\three|"},
        {"name without NUL at the table's end", Patched(ltar, names + nameSize - 1, "X"), "A\\one|A\\two|B\\threeX|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "a.arch00", c.bytes);
        std::vector<std::string> listed;
        EXPECT_TRUE(ReadLtarFileNames((dir / "a.arch00").string(), listed));
        EXPECT_EQ(Joined(listed), c.listed);
    }
}

TEST(MapArchives, EveryTruncationIsRefusedCleanly) {
    const std::pair<Reader, std::string> archives[] = {
        {ReadPackFileNames, MakePack(kFiles)},
        {ReadZipFileNames, MakeZip(kFiles, "comment")},
        {ReadLtarFileNames, MakeLtar({{"W", {"a", "b"}}})},
    };
    TempDir dir;
    for (const auto& [reader, bytes] : archives) {
        for (size_t length = 0; length < bytes.size(); ++length) {
            WriteFile(dir / "t", bytes.substr(0, length));
            std::vector<std::string> names;
            // The result is ignored, since some cuts still succeed, such as a pack that loses only
            // part of its directory. The check is that no name is longer than the archive itself.
            reader((dir / "t").string(), names);
            for (const std::string& n : names) ASSERT_LE(n.size(), bytes.size());
        }
    }
}

TEST(MapArchives, HugeLtarTablesAreReadInChunksNotWhole) {
    // A sparse file with a 3 GiB name table: reading it whole would need as
    // much memory; the names are looked up where they lie.
    const uint64_t nameSize = 3ull << 30;
    std::string header = "LTAR";
    PutLE32(header, 3);
    // 3 GiB is 3221225472, which fits the unsigned 32-bit field but not a signed one.
    PutLE32(header, uint32_t(nameSize));
    PutLE32(header, 1);  // folders
    PutLE32(header, 1);  // files
    header.append(48 - header.size(), '\0');
    header += std::string("W\0a\0", 4);
    std::string records;
    PutLE32(records, 2);  // the file's name
    records.append(28, '\0');
    for (uint32_t v : {0u, 0u, 0u, 1u}) PutLE32(records, v);  // the folder: name 0, one file

    TempDir dir;
    const auto path = dir / "huge.arch00";
    WriteFile(path, header);
    // Growing the file fills the gap with zeros and must come before the append, so that the
    // records land right after the name table, at 48 + nameSize.
    std::filesystem::resize_file(path, 48 + nameSize);
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << records;
    }
    std::vector<std::string> names;
    ASSERT_TRUE(ReadLtarFileNames(path.string(), names));
    EXPECT_EQ(Joined(names), "W\\a|");
}
