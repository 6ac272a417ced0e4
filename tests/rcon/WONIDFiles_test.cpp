// The player ID database's file forms: the archive byte by byte, the text
// form with its messages, banned.cfg and the MySQL dump.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "support/TestSupport.h"
#include "WONIDTestSupport.h"
#include "rcon/playerdb/WONIDDatabase.h"

namespace {

using Names = std::vector<std::string>;
using ID = CGlobalPlayerID;

// Fills a CWONIDDatabase through Put or one of its readers, then compares what it writes with
// bytes or text spelled out by hand, so that a matching mistake in reader and writer can't hide.
// Read and save calls return a message that is empty on success, while the banned.cfg import is
// judged by the entries it leaves. The archive reader takes a file whole or not at all, whereas
// the text reader keeps entries finished before a bad line. The text tests share a fixture that
// fixes clock and time zone.
const uint8_t kDigest[16] = {0xde, 0xad, 0xbe, 0xef, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// ---- archive -------------------------------------------------------------

// A version 5 file with one entry of every kind; the GameSpy record carries
// its kind alone and the next record follows at once.
std::string AllKindsV5() {
    Bytes b;
    // After version and entry count, a record holds a u16 name count, the names, the comment,
    // type, banned, the ID kind and the ID itself. The ID's size depends on its kind: four bytes
    // for kinds 1, 2 and 4, two bytes and a u32 for 3, sixteen bytes for 5, nothing for 6.
    b.u32(5).u32(6);
    b.u16(1).str("Ip").str("").u8(0).u8(0).u8(1).u32(0x0A000001);
    // Placed second so that a reader which took four bytes for this ID would misread the records
    // behind it.
    b.u16(0).str("gs").u8(2).u8(1).u8(6);
    b.u16(2).str("Wa").str("Wb").str("c").u8(1).u8(1).u8(2).u32(12345);
    b.u16(1).str("S").str("").u8(5).u8(0).u8(3).u8(0).u8(1).u32(99);
    b.u16(0).str("").u8(4).u8(0).u8(4).u32(7);
    b.u16(1).str("B").str("").u8(3).u8(1).u8(5).raw(std::string_view(reinterpret_cast<const char*>(kDigest), 16));
    return b.b;
}

TEST(WONIDArchive, ReadsEveryKindAndWritesThemSorted) {
    CWONIDDatabase db;
    ASSERT_EQ(db.ReadArchiveBytes(AllKindsV5()), "");
    EXPECT_EQ(db.Size(), 5u);  // the GameSpy entry has no number and is dropped
    const CWONIDEntry* w = db.Find(Wonid(12345));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->names, (Names{"Wa", "Wb"}));
    EXPECT_EQ(w->comment, "c");
    EXPECT_EQ(w->type, WONID_TYPE_FRIEND);
    EXPECT_EQ(w->banned, 1);
    EXPECT_EQ(db.Find(Steam(0, 1, 99))->type, WONID_TYPE_BROWN);
    EXPECT_NE(db.Find(ID::MakeBF1942(kDigest)), nullptr);
    EXPECT_NE(db.Find(ID::Make(ID::kUT2003, 7)), nullptr);
    EXPECT_EQ(db.Find(ID::Make(ID::kIP, 0x0A000001))->names, (Names{"Ip"}));

    Bytes want;
    // The count falls from 6 to 5 with the dropped entry, and the records come out in order of ID
    // kind, 1 to 5.
    want.u32(5).u32(5);
    want.u16(1).str("Ip").str("").u8(0).u8(0).u8(1).u32(0x0A000001);
    want.u16(2).str("Wa").str("Wb").str("c").u8(1).u8(1).u8(2).u32(12345);
    want.u16(1).str("S").str("").u8(5).u8(0).u8(3).u8(0).u8(1).u32(99);
    want.u16(0).str("").u8(4).u8(0).u8(4).u32(7);
    want.u16(1).str("B").str("").u8(3).u8(1).u8(5).raw(std::string_view(reinterpret_cast<const char*>(kDigest), 16));
    EXPECT_EQ(db.ToArchiveBytes(), want.b);
}

TEST(WONIDArchive, OlderVersionsLoadAndSaveAsVersion5) {
    // Version 2 has a 32-bit count, version 3 a banned byte after the type, and version 4 puts the
    // ID last, behind its kind. The second record of the v3 sample has the WONID 0xFFFFFFFF, which
    // is dropped as 0 is in v1, so each case ends with one entry.
    const struct {
        const char* name;
        std::string bytes;
        uint8_t banned;
    } cases[] = {
        // u16 count, WONID first, no banned byte, no ID record; WONID 0 is dropped.
        {"v1", Bytes().u32(1).u16(2).u32(12345).u16(1).str("Bob").str("cmt").u8(1)
                   .u32(0).u16(0).str("").u8(0).b, 0},
        {"v2", Bytes().u32(2).u32(1).u32(12345).u16(1).str("Bob").str("cmt").u8(1).b, 0},
        {"v3", Bytes().u32(3).u32(2).u32(12345).u16(1).str("Bob").str("cmt").u8(1).u8(1)
                   .u32(0xFFFFFFFF).u16(0).str("").u8(0).u8(0).b, 1},
        {"v4", Bytes().u32(4).u32(1).u16(1).str("Bob").str("cmt").u8(1).u8(1).u8(2).u32(12345).b, 1},
    };
    for (const auto& c : cases) {
        CWONIDDatabase db;
        ASSERT_EQ(db.ReadArchiveBytes(c.bytes), "") << c.name;
        EXPECT_EQ(db.Size(), 1u) << c.name;
        const CWONIDEntry* e = db.Find(Wonid(12345));
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(e->banned, c.banned) << c.name;
        // Whatever the source version, the output has the version 5 layout; v1 and v2 files carry
        // no banned byte, so it becomes 0.
        EXPECT_EQ(db.ToArchiveBytes(),
                  Bytes().u32(5).u32(1).u16(1).str("Bob").str("cmt").u8(1).u8(c.banned).u8(2).u32(12345).b)
            << c.name;
        EXPECT_EQ(db.Version(), 5u);
    }
}

TEST(WONIDArchive, DamagedFilesChangeNothing) {
    const std::string full = AllKindsV5();
    // Each sample breaks one rule, and the message shows which check caught it. The 40000 zero
    // bytes are 40000 complete empty strings, so the name limit must be what fails there, not the
    // end of the data. In the wide string sample the u16 0xFFFE after FF is a marker, not a
    // length. The short string claims 200 bytes and has 5.
    const struct {
        const char* name;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"version 6", Bytes().u32(6).u32(0).b, "unsupported version 6"},
        {"version 0", Bytes().u32(0).u32(0).b, "unsupported version 0"},
        {"huge count", Bytes().u32(5).u32(0xFFFFFFFF).b, "count exceeds"},
        {"name count above 32767", Bytes().u32(5).u32(1).u16(40000).raw(std::string(40000, '\0')).b, "32767"},
        {"wide string", Bytes().u32(5).u32(1).u16(1).u8(0xFF).u16(0xFFFE).raw("abcdefgh").b, "wide"},
        {"string past the end", Bytes().u32(5).u32(1).u16(1).u8(200).raw("short").b, "truncated"},
        {"bytes after the last entry", Bytes().u32(1).u16(0).raw("J").b, "after the last entry"},
    };
    for (const auto& c : cases) {
        CWONIDDatabase db;
        // An entry from before the read shows that a failed read neither clears the database nor
        // adds the records it had already parsed.
        db.Put(MakeEntry(Wonid(1), {"keep"}));
        const std::string error = db.ReadArchiveBytes(c.bytes);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(db.Size(), 1u) << c.name;
        EXPECT_NE(db.Find(Wonid(1)), nullptr) << c.name;
    }
    // Cut at every byte.
    for (size_t size = 0; size < full.size(); ++size) {
        CWONIDDatabase db;
        db.Put(MakeEntry(Wonid(1), {"keep"}));
        // Covers the empty file up to the file lacking only its last digest byte, where five
        // records are already complete and still must not reach the database.
        EXPECT_NE(db.ReadArchiveBytes(std::string_view(full).substr(0, size)), "") << size;
        EXPECT_EQ(db.Size(), 1u) << size;
    }
}

TEST(WONIDArchive, StringLengthFormsAndTheNameLimit) {
    CWONIDDatabase db;
    // The lengths sit on both sides of the limits between the forms: 10 and 254 fit one byte, 300
    // needs FF and a u16, and 65534 needs the 32-bit form because 0xFFFE as a u16 marks a wide
    // string.
    const std::string n300(300, 'x'), n10(10, 'y'), n254(254, 'z'), c65534(65534, 'c');
    db.Put(MakeEntry(Wonid(1), {n300, n10, n254}, c65534));
    const std::string bytes = db.ToArchiveBytes();
    // 300 is 0x012C, stored low byte first as 2C 01.
    EXPECT_NE(bytes.find("\xFF\x2C\x01" + n300), std::string::npos);
    EXPECT_NE(bytes.find("\x0A" + n10), std::string::npos);
    EXPECT_NE(bytes.find("\xFE" + n254), std::string::npos);
    // FF, then FFFF as the u16, then 65534 as a u32: FE FF 00 00. The explicit length 7 is needed
    // because the literal contains zero bytes, at which the plain constructor would stop.
    EXPECT_NE(bytes.find(std::string("\xFF\xFF\xFF\xFE\xFF\x00\x00", 7) + c65534), std::string::npos);
    CWONIDDatabase back;
    ASSERT_EQ(back.ReadArchiveBytes(bytes), "");
    EXPECT_TRUE(SameEntries(back, db));

    // More names than the 16-bit count holds: the first 32767 are written.
    CWONIDEntry many = MakeEntry(Wonid(2), {});
    // Each name is its own index, so the last one read back tells where the list was cut: 32767
    // names run from "0" to "32766". The cut also keeps the file within the limit the reader
    // enforces.
    for (int i = 0; i < 32769; ++i) many.names.push_back(std::to_string(i));
    CWONIDDatabase big;
    big.Put(many);
    CWONIDDatabase read;
    ASSERT_EQ(read.ReadArchiveBytes(big.ToArchiveBytes()), "");
    ASSERT_EQ(read.Find(Wonid(2))->names.size(), 32767u);
    EXPECT_EQ(read.Find(Wonid(2))->names.back(), "32766");
}

// ---- text form -----------------------------------------------------------

class WONIDText : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = getenv("TZ");
        // Copied before setenv, which may invalidate the pointer getenv returned. Whether TZ was
        // set is kept apart, since an empty TZ and a missing one are different settings.
        savedTz_ = tz ? tz : "";
        hadTz_ = tz != nullptr;
        setenv("TZ", "UTC", 1);
        // The C library picks up the changed TZ here; with zone and clock both fixed, the date
        // line is the same on every machine.
        tzset();
        clock_.SetNow(platform::kUnixEpochMs1601 + 1330948800000);  // 2012-03-05 12:00 UTC
    }
    void TearDown() override {
        // The environment belongs to the whole process, so tests that run later would otherwise
        // inherit UTC.
        if (hadTz_)
            setenv("TZ", savedTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    platform::ManualClock clock_;
    std::string savedTz_;
    bool hadTz_ = false;
};

TEST_F(WONIDText, WritesTheGoldenForm) {
    CWONIDDatabase db(clock_);
    // Put in an order other than the expected one: the output goes by ID kind, with IP first and
    // GameSpy last.
    db.Put(MakeEntry(Steam(0, 1, 99), {"say \"hi\"", "back\\slash"}, "cheats a lot", WONID_TYPE_LAMER, 1));
    db.Put(MakeEntry(Wonid(12345), {"Bob", "Al Capone"}, "", WONID_TYPE_FRIEND));
    db.Put(MakeEntry(GameSpy(77), {}, "x", WONID_TYPE_AUTO_ADDED));
    // 9 is no known type and is written as "Unknown".
    db.Put(MakeEntry(ID::Make(ID::kIP, 0x0A000001), {"tab\there"}, "", WONIDEntryType(9)));
    // A single plain word such as Bob stays bare, while names with spaces, quotes, backslashes or
    // tabs are quoted and escaped. The Type value is quoted even when it is one word. An entry
    // without names has no Names line, and one with an empty comment has no Comment line.
    EXPECT_EQ(db.TextBytes(),
              "// QVOX WONID database text file\n"
              "// Date: 03/05/12\n"
              "\n"
              "Version: 1\n"
              "\n"
              "IP:       10.0.0.1\n"
              "Type:     \"Unknown\"\n"
              "Banned:   0\n"
              "Names:    \"tab\\there\"\n"
              "\n"
              "WONID:    12345\n"
              "Type:     \"Friend\"\n"
              "Banned:   0\n"
              "Names:    Bob \"Al Capone\"\n"
              "\n"
              "STEAM:    STEAM_0:1:99\n"
              "Type:     \"Lamer\"\n"
              "Banned:   1\n"
              "Names:    \"say \\\"hi\\\"\" \"back\\\\slash\"\n"
              "Comment:  \"cheats a lot\"\n"
              "\n"
              "GameSpy:  77\n"
              "Type:     \"Auto Added\"\n"
              "Banned:   0\n"
              "Comment:  x\n"
              "\n");
}

TEST_F(WONIDText, RoundTripsThroughAFile) {
    testsupport::TempDir dir;
    CWONIDDatabase db(clock_);
    // Values that a careless writer would lose: an empty name, which needs quotes to count as an
    // item, a trailing backslash next to the closing quote, a byte above 0x7F, and a line break
    // that must not end the line.
    db.Put(MakeEntry(Steam(1, 0, 5), {"a b", "\"q\"", "back\\", "caf\xE9", ""}, "line\nbreak", WONID_TYPE_BLUE, 1));
    db.Put(MakeEntry(GameSpy(12), {"g"}));
    db.Put(MakeEntry(Wonid(4), {}, " lead"));
    db.Put(MakeEntry(ID::MakeBF1942(kDigest), {"bf"}, "", WONID_TYPE_BROWN));
    db.Put(MakeEntry(ID::Make(ID::kUT2003, 42), {"ut"}));
    const std::string path = (dir / "db.txt").string();
    ASSERT_EQ(db.SaveText(path), "");
    CWONIDDatabase back(clock_);
    // Must be gone after the load, since LoadText replaces the contents; SameEntries compares
    // sizes and would notice it.
    back.Put(MakeEntry(Wonid(999), {"dropped"}));
    EXPECT_EQ(back.LoadText(path), "");
    EXPECT_TRUE(SameEntries(back, db));
    EXPECT_EQ(back.TextBytes(), db.TextBytes());
    // Unlike a failed archive read, a text file that can't be opened leaves the database empty.
    EXPECT_EQ(back.LoadText((dir / "none.txt").string()), "Can't open file '" + (dir / "none.txt").string() + "'");
    EXPECT_EQ(back.Size(), 0u);
    // The folder "no" does not exist, so saving has to report an error.
    EXPECT_NE(db.SaveText((dir / "no" / "db.txt").string()), "");
}

TEST_F(WONIDText, ReadsWhatItCanAndNamesTheFailingLine) {
    const struct {
        std::string text;
        const char* message;
        size_t stored;
    } cases[] = {
        {"WONID: 12345\n", "", 1},  // no Version line needed
        {"// c\n\n   \nWONID: 5\r\nBanned: 1\r\nType: Friend\nComment: \"a b\"\nVersion: 1\n", "", 1},
        {"Names: a b\nWONID: 3\n", "", 1},
        {"STEAM: bogus\nGameSpy: 0\n", "", 0},
        {"WONID: 1\nNames:\n", "Line 2: Invalid parameter count", 0},
        {"WONID: 1\nType: Friend Lamer\n", "Line 2: Invalid parameter count", 0},
        {"WONID: 1\nComment:\n", "Line 2: Invalid parameter count", 0},
        {"WONID 1\n", "Line 1: Invalid syntax", 0},
        {"\"\" 1\n", "Line 1: Invalid syntax", 0},
        {"WONID: 1\nBanned: 2\n", "Line 2: Invalid Banned value", 0},
        {"Version: 2\n", "Line 1: Invalid Version", 0},
        {"WONID: 1\n\nWONID: 2\nColour: red\n", "Line 4: Invalid key 'Colour'", 1},
        {[] {
             // The line is 6 + 2 * 32768 = 65542 bytes long and must be refused for its number of
             // items, not for its length.
             std::string s = "Names:";
             for (int i = 0; i < 32768; ++i) s += " a";
             return s;
         }(),
         "Line 1: Too many items", 0},
        {"WONID: 1\n" + std::string(kWONIDMaxLineBytes + 1, 'x'), "Line 2: Line too long", 0},
    };
    for (const auto& c : cases) {
        CWONIDDatabase db(clock_);
        EXPECT_EQ(db.ReadTextBytes(c.text), c.message) << c.text.substr(0, 60);
        EXPECT_EQ(db.Size(), c.stored) << c.text.substr(0, 60);
    }
    CWONIDDatabase db(clock_);
    // The cases above count entries only; this one checks the values, with CR LF and LF endings
    // mixed, so that no CR may stick to a value.
    ASSERT_EQ(db.ReadTextBytes("WONID: 5\r\nBanned: 1\r\nType: Friend\nComment: \"a b\"\nNames: x \"y z\"\n"), "");
    const CWONIDEntry* e = db.Find(Wonid(5));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->banned, 1);
    EXPECT_EQ(e->type, WONID_TYPE_FRIEND);
    EXPECT_EQ(e->comment, "a b");
    EXPECT_EQ(e->names, (Names{"x", "y z"}));
}

// ---- banned.cfg ----------------------------------------------------------

TEST(WONIDBannedCfg, ExportsPermanentBansOfWonidAndSteamIDs) {
    testsupport::TempDir dir;
    CWONIDDatabase db;
    db.Put(MakeEntry(Steam(0, 1, 99), {}, "", WONID_TYPE_NONE, 1));
    db.Put(MakeEntry(Wonid(12345), {}, "", WONID_TYPE_NONE, 1));
    db.Put(MakeEntry(Wonid(5), {}, "", WONID_TYPE_NONE, 0));
    db.Put(MakeEntry(ID::Make(ID::kIP, 0x0A000001), {}, "", WONID_TYPE_NONE, 1));
    db.Put(MakeEntry(GameSpy(3), {}, "", WONID_TYPE_NONE, 1));
    const std::string path = (dir / "banned.cfg").string();
    EXPECT_EQ(db.ExportBannedCfg(path), "");
    // WONID 5 is not banned, and the IP and GameSpy entries are banned but of kinds the file does
    // not take. The WONID line comes first although the Steam entry was put first.
    EXPECT_EQ(testsupport::ReadFile(path), "banid 0.0 12345\r\nbanid 0.0 STEAM_0:1:99\r\n");
    EXPECT_EQ(db.ExportBannedCfg(""), "");

    CWONIDDatabase none;
    // The path still holds the two lines from above; exporting no bans must empty the file, or old
    // bans would live on in it.
    EXPECT_EQ(none.ExportBannedCfg(path), "");
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(WONIDBannedCfg, ImportsOnlyPermanentBansOfValidIDs) {
    testsupport::TempDir dir;
    const std::string path = (dir / "banned.cfg").string();
    // Three lines count: 12345, the Steam ID with its quoted 0.0, and 555 with extra spaces. The
    // others fail on a limited time, an invalid ID, a comment, upper case, an extra item, ID 0, or
    // a line longer than kWONIDMaxLineBytes. The good lines follow bad ones, so a bad line must be
    // skipped without ending the import.
    testsupport::WriteFile(path,
                           "banid 30.0 111\r\n"
                           "banid 0.0 abc\r\n"
                           "// banid 0.0 222\r\n"
                           "BANID 0.0 333\n"
                           "banid 0.0 444 extra\n"
                           "banid 0.0 0\n"
                           "banid 0.0 12345\n"
                           "banid \"0.0\" STEAM_0:1:99\n"
                           "  banid   0.0   555  \n" +
                               std::string(kWONIDMaxLineBytes, ' ') + "banid 0.0 666\n");
    CWONIDDatabase db;
    // An entry already present keeps its names and type, gains the ban, and has the import comment
    // appended after ", "; a new entry gets the import comment alone.
    db.Put(MakeEntry(Wonid(12345), {"n"}, "old", WONID_TYPE_FRIEND));
    db.ImportBannedCfg(path, "imported");
    EXPECT_EQ(db.Size(), 3u);
    const CWONIDEntry* e = db.Find(Wonid(12345));
    EXPECT_EQ(e->banned, 1);
    EXPECT_EQ(e->comment, "old, imported");
    EXPECT_EQ(e->type, WONID_TYPE_FRIEND);
    EXPECT_EQ(db.Find(Steam(0, 1, 99))->comment, "imported");
    EXPECT_NE(db.Find(Wonid(555)), nullptr);
    db.ImportBannedCfg((dir / "missing.cfg").string(), "x");
    EXPECT_EQ(db.Size(), 3u);
}

// ---- MySQL dump ----------------------------------------------------------

TEST(WONIDDump, WritesTheGoldenDump) {
    CWONIDDatabase db;
    const std::string forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    db.Put(MakeEntry(Wonid(12345), {"Bob", "O'Brien"}, "say \"hi\" \\ bye", WONID_TYPE_FRIEND));
    // Type 9 becomes 'None' here, as the ENUM column has no value for an unknown type; the text
    // form writes "Unknown" instead. The byte E9 comes out as the UTF-8 pair C3 A9, and the name
    // of 40 characters is cut to the column's 32.
    db.Put(MakeEntry(Steam(0, 1, 99), {"caf\xE9", forty}, "", WONIDEntryType(9), 1));
    db.Put(MakeEntry(GameSpy(7), {"gs"}));
    // The length 8 keeps the zero byte inside the string; the dump leaves that byte out and writes
    // 'nulbyte'.
    db.Put(MakeEntry(ID::Make(ID::kIP, 0x0A000001), {}, std::string("nul\0byte", 8)));
    // Entries are numbered from 1 in sorted order, and that number links the two tables. The
    // GameSpy entry is left out because the ENUM lacks its kind. An entry without names gets no
    // INSERT into globaliddb_names.
    EXPECT_EQ(db.SQLBytes(),
              "# QVOX MySQL Dump\n"
              "\n"
              "CREATE TABLE globaliddb_ids (\n"
              "  id INT UNSIGNED NOT NULL,\n"
              "  globalidtype ENUM('IP','WONID','STEAM','UT2003','BF1942') NOT NULL,\n"
              "  globalid VARCHAR(64) NOT NULL,\n"
              "  type ENUM('None','Friend','Lamer','Auto Added','Blue','Brown') NOT NULL,\n"
              "  banned TINYINT(1) NOT NULL,\n"
              "  comment VARCHAR(255) NOT NULL,\n"
              "  PRIMARY KEY (id),\n"
              "  UNIQUE (globalidtype,globalid)\n"
              ");\n"
              "\n"
              "CREATE TABLE globaliddb_names (\n"
              "  id INT UNSIGNED NOT NULL,\n"
              "  name CHAR(32) NOT NULL,\n"
              "  INDEX (id),\n"
              "  INDEX (name)\n"
              ");\n"
              "\n\n\n"
              "INSERT INTO globaliddb_ids (id,globalidtype,globalid,type,banned,comment) "
              "VALUES(1,'IP','10.0.0.1','None',0,'nulbyte');\n"
              "\n"
              "INSERT INTO globaliddb_ids (id,globalidtype,globalid,type,banned,comment) "
              "VALUES(2,'WONID','12345','Friend',0,'say \"hi\" \\\\ bye');\n"
              "INSERT INTO globaliddb_names (id,name) VALUES(2,'Bob'),(2,'O''Brien');\n"
              "\n"
              "INSERT INTO globaliddb_ids (id,globalidtype,globalid,type,banned,comment) "
              "VALUES(3,'STEAM','STEAM_0:1:99','None',1,'');\n"
              "INSERT INTO globaliddb_names (id,name) VALUES(3,'caf\xC3\xA9'),(3,'" +
                  forty.substr(0, 32) +
                  "');\n"
                  "\n");
}

TEST(WONIDDump, QuotesAndCutsByCharacters) {
    EXPECT_EQ(QuoteSQLText(""), "''");
    // Only single quotes and backslashes are doubled; in a single-quoted literal the double quote
    // has no special meaning.
    EXPECT_EQ(QuoteSQLText("\");DROP TABLE x;#"), "'\");DROP TABLE x;#'");
    EXPECT_EQ(QuoteSQLText("a'b\\c"), "'a''b\\\\c'");
    // 32 two-byte characters and one more: the cut keeps whole characters.
    std::string name;
    for (int i = 0; i < 33; ++i) name += "\xC3\xA9";
    CWONIDDatabase db;
    db.Put(MakeEntry(Wonid(1), {name}));
    const std::string dump = db.SQLBytes();
    // 32 characters of two bytes make 64 bytes. The closing quote in the search text proves that
    // the name ends exactly there, and the next check that the 33rd character is absent.
    EXPECT_NE(dump.find("(1,'" + name.substr(0, 64) + "')"), std::string::npos);
    EXPECT_EQ(dump.find(name.substr(0, 66)), std::string::npos);
}

}  // namespace
