// The player ID database's operations and the main file's life across runs.
#include "rcon/playerdb/WONIDDatabase.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "support/FakeUserInterface.h"
#include "support/TestSupport.h"
#include "WONIDTestSupport.h"

namespace {

using Names = std::vector<std::string>;

// The number 9 stands outside the known types and must still yield a name and a colour. Colours
// keep blue in the highest of their three bytes: Blue is 0xFF0000, and Brown, 0x0055AB, is red
// 0xAB, green 0x55, blue 0.
TEST(WONIDDatabase, TypeNamesAndColours) {
    const struct {
        int type;
        const char* name;
        uint32_t color;
    } cases[] = {
        {0, "None", 0x000000},  {1, "Friend", 0x008000}, {2, "Lamer", 0x0000FF},     {3, "Auto Added", 0x808080},
        {4, "Blue", 0xFF0000},  {5, "Brown", 0x0055AB},  {9, "Unknown", 0x000000},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(GetWONIDTypeName(WONIDEntryType(c.type)), c.name);
        CWONIDEntry e;
        e.type = WONIDEntryType(c.type);
        EXPECT_EQ(e.GetColor(), c.color) << c.name;
        // The way back from name to number holds for known types alone: "Unknown" parses to
        // WONID_TYPE_NONE, not to 9.
        if (c.type < kWONIDTypeCount) {
            EXPECT_EQ(ParseWONIDType(c.name), c.type);
        }
    }
    // Type names match by exact case, and text that matches none falls back to WONID_TYPE_NONE.
    EXPECT_EQ(ParseWONIDType("friend"), WONID_TYPE_NONE);
    EXPECT_EQ(ParseWONIDType("Unknown"), WONID_TYPE_NONE);
}

// An Auto Added entry moves the name just seen to the front, so Bob, Al becomes Al, Bob. A Friend
// entry keeps its order and takes an unknown name at the end.
TEST(WONIDDatabase, AddNameKeepsOrderByClassification) {
    CWONIDDatabase db;
    db.Put(MakeEntry(Wonid(1), {"Bob", "Al"}, "", WONID_TYPE_AUTO_ADDED));
    db.Put(MakeEntry(Wonid(2), {"Bob", "Al"}, "", WONID_TYPE_FRIEND));
    db.AddName(Wonid(1), "Al", false, false);
    EXPECT_EQ(db.Find(Wonid(1))->names, (Names{"Al", "Bob"}));
    db.AddName(Wonid(2), "Al", false, false);
    EXPECT_EQ(db.Find(Wonid(2))->names, (Names{"Bob", "Al"}));
    db.AddName(Wonid(2), "Cy", false, false);
    EXPECT_EQ(db.Find(Wonid(2))->names, (Names{"Bob", "Al", "Cy"}));
    db.AddName(Wonid(2), "al", false, false);  // names compare exactly
    EXPECT_EQ(db.Find(Wonid(2))->names.size(), 4u);

    // With the third argument true the new name replaces the whole list: the four names collected
    // so far shrink to "Zed".
    db.AddName(Wonid(2), "Zed", true, false);
    EXPECT_EQ(db.Find(Wonid(2))->names, (Names{"Zed"}));

    // markAutoAdded turns a nameless entry into Auto Added, whatever it was.
    db.Put(MakeEntry(Wonid(3), {}, "", WONID_TYPE_FRIEND));
    db.AddName(Wonid(3), "New", false, true);
    EXPECT_EQ(db.Find(Wonid(3))->type, WONID_TYPE_AUTO_ADDED);
    // Entry 2 already has a name, so markAutoAdded leaves its Friend type alone.
    db.AddName(Wonid(2), "Other", false, true);
    EXPECT_EQ(db.Find(Wonid(2))->type, WONID_TYPE_FRIEND);

    // New IDs: the type follows markAutoAdded; invalid IDs store nothing.
    db.AddName(Wonid(4), "A", false, true);
    db.AddName(Wonid(5), "B", false, false);
    EXPECT_EQ(db.Find(Wonid(4))->type, WONID_TYPE_AUTO_ADDED);
    EXPECT_EQ(db.Find(Wonid(5))->type, WONID_TYPE_NONE);
    // The size is taken before the rejected calls, so one comparison covers AddName, MarkBanned
    // and Put together. Zero, all ones, a default ID and a zero GameSpy ID count as invalid.
    const size_t size = db.Size();
    db.AddName(Wonid(0), "x", false, true);
    db.AddName(Wonid(0xFFFFFFFF), "x", false, true);
    db.AddName(CGlobalPlayerID(), "x", false, true);
    db.MarkBanned(Wonid(0), "x");
    db.Put(MakeEntry(GameSpy(0), {"x"}));
    EXPECT_EQ(db.Size(), size);
    EXPECT_EQ(db.Find(Wonid(0)), nullptr);
    EXPECT_EQ(db.SetType(Wonid(0), WONID_TYPE_LAMER), nullptr);
}

TEST(WONIDDatabase, SetTypeFindRemoveAndNamesText) {
    CWONIDDatabase db;
    // SetType changes existing entries only. For an unknown ID it returns null and stores nothing,
    // unlike AddName and MarkBanned, which create the entry; callers must check the pointer.
    EXPECT_EQ(db.SetType(Wonid(7), WONID_TYPE_LAMER), nullptr);
    EXPECT_EQ(db.Size(), 0u);
    db.Put(MakeEntry(Steam(0, 1, 7), {"a", "b c"}));
    CWONIDEntry* e = db.SetType(Steam(0, 1, 7), WONID_TYPE_LAMER);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(db.Find(Steam(0, 1, 7))->type, WONID_TYPE_LAMER);
    EXPECT_EQ(e->GetNamesText(), "a, b c");
    EXPECT_EQ(CWONIDEntry().GetNamesText(), "");
    EXPECT_EQ(db.Find(Steam(1, 1, 7)), nullptr);  // every field is the key
    EXPECT_FALSE(db.Remove(Steam(1, 1, 7)));
    EXPECT_TRUE(db.Remove(Steam(0, 1, 7)));
    EXPECT_EQ(db.Size(), 0u);
}

// The reason is searched for as plain text inside the comment: "known cheater" already contains
// "cheat" and stays as it is. Otherwise it is added behind ", ", without the separator when the
// comment is empty, and an empty reason changes nothing.
TEST(WONIDDatabase, MarkBannedAppendsTheReasonOnce) {
    const struct {
        const char* comment;
        const char* reason;
        const char* want;
    } cases[] = {
        {"known cheater", "cheat", "known cheater"},
        {"abc", "spam", "abc, spam"},
        {"", "spam", "spam"},
        {"abc", "", "abc"},
    };
    for (const auto& c : cases) {
        CWONIDDatabase db;
        db.Put(MakeEntry(Wonid(9), {"n"}, c.comment, WONID_TYPE_FRIEND));
        db.MarkBanned(Wonid(9), c.reason);
        EXPECT_EQ(db.Find(Wonid(9))->comment, c.want);
        EXPECT_EQ(db.Find(Wonid(9))->banned, 1);
        EXPECT_EQ(db.Find(Wonid(9))->type, WONID_TYPE_FRIEND);
    }
    CWONIDDatabase db;
    // Banning an unknown ID creates an entry with no name and no type, so code that reads entries
    // must cope with an empty name list.
    db.MarkBanned(Wonid(10), "wallhack");
    const CWONIDEntry* e = db.Find(Wonid(10));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, WONID_TYPE_NONE);
    EXPECT_TRUE(e->names.empty());
    EXPECT_EQ(e->banned, 1);
    EXPECT_EQ(e->comment, "wallhack");
}

// For an ID on both sides, merging keeps the own names first and adds the missing ones: a, b with
// c, a gives a, b, c. Comments are joined, and a ban on either side stays. The own type wins
// unless it is WONID_TYPE_NONE, which is why entry 2 turns Blue while entry 1 stays a Friend. An
// ID known only to the other side is taken over.
TEST(WONIDDatabase, MergeAndCopy) {
    CWONIDDatabase mine, theirs;
    mine.Put(MakeEntry(Wonid(1), {"a", "b"}, "old", WONID_TYPE_FRIEND, 0));
    mine.Put(MakeEntry(Wonid(2), {}, "", WONID_TYPE_NONE, 1));
    theirs.Put(MakeEntry(Wonid(1), {"c", "a"}, "new", WONID_TYPE_LAMER, 1));
    theirs.Put(MakeEntry(Wonid(2), {"x"}, "", WONID_TYPE_BLUE, 0));
    theirs.Put(MakeEntry(Wonid(3), {"y"}, "z", WONID_TYPE_BROWN, 0));
    mine.Merge(theirs);
    const CWONIDEntry* e1 = mine.Find(Wonid(1));
    EXPECT_EQ(e1->names, (Names{"a", "b", "c"}));
    EXPECT_EQ(e1->comment, "old, new");
    EXPECT_EQ(e1->type, WONID_TYPE_FRIEND);
    EXPECT_EQ(e1->banned, 1);
    EXPECT_EQ(mine.Find(Wonid(2))->type, WONID_TYPE_BLUE);
    EXPECT_EQ(mine.Find(Wonid(2))->banned, 1);
    EXPECT_EQ(mine.Find(Wonid(3))->comment, "z");

    // The copy takes entries and version; path and the main role stay.
    testsupport::TempDir dir;
    CWONIDDatabase main;
    // Loading is done here for its side effects, the path and the main role, which the assignment
    // below must not overwrite.
    main.Load((dir / "wonid.db5").string(), true);
    main = mine;
    EXPECT_TRUE(SameEntries(main, mine));
    EXPECT_TRUE(main.IsMain());
    EXPECT_EQ(main.Path(), (dir / "wonid.db5").string());
}

// ---- the main file across runs -------------------------------------------

TEST(WONIDDatabaseFile, FirstStartCreatesAnEmptyFileAndTheExitSaves) {
    testsupport::TempDir dir;
    testsupport::FakeUserInterface ui;
    {
        // The block stands for the first run. Its database is gone before the second one loads, so
        // what is found then can only come from the file.
        CWONIDDatabase db;
        EXPECT_EQ(LoadWONIDDatabase(db, dir.path(), ui), "");
        EXPECT_EQ(ui.statusTexts, (Names{"Loading WONID Database ..."}));
        EXPECT_TRUE(std::filesystem::exists(dir / "wonid.db5"));
        // Loading alone leaves a file of zero bytes; the content arrives with SaveOnExit.
        EXPECT_EQ(std::filesystem::file_size(dir / "wonid.db5"), 0u);
        db.AddName(Wonid(5), "five", false, true);
        EXPECT_EQ(db.SaveOnExit(), "");
    }
    CWONIDDatabase again;
    EXPECT_EQ(LoadWONIDDatabase(again, dir.path(), ui), "");
    EXPECT_EQ(again.Size(), 1u);
    EXPECT_TRUE(ui.messages.empty());
    // A database that was not loaded as main never saves itself.
    CWONIDDatabase other;
    other.Load((dir / "wonid.db5").string(), false);
    // Emptying the database first makes a wrong save visible: the file would no longer match the
    // bytes of the loaded one. SaveOnExit still returns an empty string, since having nothing to
    // do is no error.
    other.Clear();
    EXPECT_EQ(other.SaveOnExit(), "");
    EXPECT_EQ(testsupport::ReadFile(dir / "wonid.db5"), again.ToArchiveBytes());
}

TEST(WONIDDatabaseFile, AnOlderVersionIsReadOnceAndKept) {
    testsupport::TempDir dir;
    // This older layout starts with version and entry count, and each entry begins with its bare
    // number. The version 5 entry built further below starts with the name count and ends with the
    // ID.
    const std::string v3 = Bytes().u32(3).u32(1).u32(12345).u16(1).str("Old").str("").u8(1).u8(1).b;
    testsupport::WriteFile(dir / "wonid.db3", v3);
    // The junk in the still older file must not be reached once wonid.db3 has been found; the
    // empty message below shows that it caused no error.
    testsupport::WriteFile(dir / "wonid.db1", "junk");
    testsupport::FakeUserInterface ui;
    CWONIDDatabase db;
    EXPECT_EQ(LoadWONIDDatabase(db, dir.path(), ui), "");
    ASSERT_NE(db.Find(Wonid(12345)), nullptr);
    // The version in memory is that of the file read, here 3, while saving writes version 5 to
    // wonid.db5 and leaves wonid.db3 byte for byte as it was.
    EXPECT_EQ(db.Version(), 3u);
    EXPECT_EQ(db.SaveOnExit(), "");
    EXPECT_EQ(testsupport::ReadFile(dir / "wonid.db3"), v3);
    CWONIDDatabase current;
    EXPECT_EQ(current.Load((dir / "wonid.db5").string(), false), "");
    EXPECT_EQ(current.Version(), 5u);
    EXPECT_TRUE(SameEntries(current, db));
}

TEST(WONIDDatabaseFile, SaveKeepsTheFormerFileAsBackup) {
    testsupport::TempDir dir;
    const std::string path = (dir / "wonid.db5").string();
    CWONIDDatabase db;
    db.Load(path, true);
    db.AddName(Wonid(1), "one", false, false);
    ASSERT_EQ(db.Save(), "");
    const std::string first = testsupport::ReadFile(path);
    // The second save needs different content, or the backup and the new file would be equal and
    // the test could not tell them apart.
    db.AddName(Wonid(2), "two", false, false);
    ASSERT_EQ(db.Save(), "");
    EXPECT_EQ(testsupport::ReadFile(path + ".backup"), first);
    EXPECT_EQ(testsupport::ReadFile(path), db.ToArchiveBytes());
    // A target that cannot be written leaves everything as it was.
    EXPECT_NE(db.Save((dir / "missing" / "wonid.db5").string()), "");
    EXPECT_EQ(testsupport::ReadFile(path + ".backup"), first);
}

// Load and Save handle the archive and a ".gamespy" file next to it as a pair. Copying or moving
// the archive alone loses the GameSpy players.
TEST(WONIDDatabaseFile, GameSpyEntriesLiveBesideTheArchive) {
    testsupport::TempDir dir;
    const std::string path = (dir / "wonid.db5").string();
    {
        CWONIDDatabase db;
        db.Load(path, true);
        db.Put(MakeEntry(GameSpy(77), {"gs player"}, "note", WONID_TYPE_LAMER, 1));
        db.Put(MakeEntry(Wonid(3), {"w"}));
        ASSERT_EQ(db.SaveOnExit(), "");
    }
    // The archive itself holds the kind alone; read back bare it is dropped.
    CWONIDDatabase bare;
    // Parsing the bytes directly bypasses the second file, so of the two saved entries just
    // Wonid(3) remains.
    EXPECT_EQ(bare.ReadArchiveBytes(testsupport::ReadFile(path)), "");
    EXPECT_EQ(bare.Size(), 1u);

    CWONIDDatabase db;
    EXPECT_EQ(db.Load(path, true), "");
    const CWONIDEntry* gs = db.Find(GameSpy(77));
    ASSERT_NE(gs, nullptr);
    EXPECT_EQ(gs->names, (Names{"gs player"}));
    EXPECT_EQ(gs->comment, "note");
    EXPECT_EQ(gs->type, WONID_TYPE_LAMER);
    EXPECT_EQ(gs->banned, 1);
    // Removing the last GameSpy entry must delete the side file on the next save; a file left
    // behind would still hold the removed player.
    db.Remove(GameSpy(77));
    ASSERT_EQ(db.Save(), "");
    EXPECT_FALSE(std::filesystem::exists(path + ".gamespy"));
}

TEST(WONIDDatabaseFile, ADamagedMainFileSurvivesTwoRuns) {
    testsupport::TempDir dir;
    const std::string path = (dir / "wonid.db5").string();
    std::string noise(300, '\0');
    // The noise follows a formula, starting 13, 110, 207, 48, so a failure repeats with the same
    // bytes on each run.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = char(i * 97 + 13);
    // Besides the cut file, the cases are two impossible versions, a count of 1000 with no entries
    // behind it, one byte too many after a complete archive, and noise. Even the surplus byte
    // makes the whole file count as damaged.
    const std::string faults[] = {
        // Two entries announced, one present: a cut file.
        Bytes().u32(5).u32(2).u16(1).str("a").str("").u8(0).u8(0).u8(2).u32(1).b,
        Bytes().u32(0).u32(0).b,
        Bytes().u32(0xFFFFFFFF).u32(0).b,
        Bytes().u32(5).u32(1000).b,
        Bytes().u32(5).u32(0).b + "x",
        noise,
    };
    for (const std::string& damaged : faults) {
        SCOPED_TRACE(testsupport::ToHex(damaged.substr(0, 8)));
        // All cases share one path. IDs recovered in the previous case would otherwise be loaded
        // again and break the size check in the first run.
        std::filesystem::remove(path + ".recovered");
        testsupport::WriteFile(path, damaged);
        // Run 1 starts empty, adds ID 101 and saves to the ".recovered" file. Run 2 meets the same
        // damaged file, warns again, and starts with that one ID before adding 102.
        for (int run = 1; run <= 2; ++run) {
            testsupport::FakeUserInterface ui;
            CWONIDDatabase db;
            const std::string message = LoadWONIDDatabase(db, dir.path(), ui);
            EXPECT_NE(message.find("could not be read"), std::string::npos) << message;
            EXPECT_NE(message.find("wonid.db5.recovered"), std::string::npos) << message;
            ASSERT_EQ(ui.messages.size(), 1u);
            EXPECT_EQ(ui.messages[0].text, message);
            EXPECT_EQ(ui.messages[0].icon, core::MessageIcon::Warning);
            EXPECT_EQ(db.Size(), size_t(run - 1));  // nothing of the damaged file; the first run's IDs
            db.AddName(Wonid(100 + run), "run", false, true);
            EXPECT_EQ(db.SaveOnExit(), "");
            EXPECT_EQ(db.Save(path), "");  // not over it by its own name either
            // The damaged bytes must outlast both runs unchanged, and no backup may appear either,
            // since making one would mean the main file had been replaced.
            EXPECT_EQ(testsupport::ReadFile(path), damaged);
            EXPECT_FALSE(std::filesystem::exists(path + ".backup"));
        }
        CWONIDDatabase recovered;
        // The recovered file is an ordinary archive and loads without a message. Finding both IDs
        // shows that the second run added to the first run's file and did not start it anew.
        EXPECT_EQ(recovered.Load(path + ".recovered", false), "");
        EXPECT_NE(recovered.Find(Wonid(101)), nullptr);
        EXPECT_NE(recovered.Find(Wonid(102)), nullptr);
    }
}

TEST(WONIDDatabaseFile, ANewerVersionIsNeverSavedOver) {
    testsupport::TempDir dir;
    // Version 6 with no entries is well formed apart from its number, so the version alone causes
    // the refusal.
    const std::string v6 = Bytes().u32(6).u32(0).b;
    testsupport::WriteFile(dir / "wonid.db5", v6);
    testsupport::FakeUserInterface ui;
    CWONIDDatabase db;
    EXPECT_NE(LoadWONIDDatabase(db, dir.path(), ui).find("unsupported version 6"), std::string::npos);
    // The result is left unchecked; what counts is that the file keeps its bytes.
    db.SaveOnExit();
    EXPECT_EQ(testsupport::ReadFile(dir / "wonid.db5"), v6);
}

// A saver killed at any moment leaves the file whole: the old content or the
// new.
TEST(WONIDDatabaseFile, KilledSaverLeavesAWholeFile) {
    testsupport::TempDir dir;
    const std::string path = (dir / "wonid.db5").string();
    CWONIDDatabase small, large;
    // IDs up to 500 go into both databases and the rest into the large one, giving 500 and 2000
    // entries. The sizes differ so that the count alone tells which save a file came from.
    for (uint32_t i = 1; i <= 2000; ++i) {
        (i <= 500 ? small : large).AddName(Wonid(i), "player " + std::to_string(i), false, true);
        if (i <= 500) large.AddName(Wonid(i), "player " + std::to_string(i), false, true);
    }
    ASSERT_EQ(small.Save(path), "");
    // Without this second save, a child killed very early could leave no backup, and the backup
    // check in the first round would fail.
    ASSERT_EQ(small.Save(path), "");  // and a backup
    // A fixed seed repeats the same delays on each run, though the moment the kill lands still
    // depends on scheduling.
    std::mt19937 random(12345);
    for (int round = 0; round < 25; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child saves large and small in turn and never leaves the loop, so it cannot run
            // on into the parent's checks. It works on its own copy of both databases, made by
            // fork.
            for (int i = 0;; ++i) (i % 2 ? small : large).Save(path);
        }
        // Delays from 0 to 19999 microseconds spread the kills over different stages of a save,
        // including before the first one.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        kill(child, SIGKILL);
        int status = 0;
        // Waiting does more than collect the child: kill returns before the process has ended, and
        // reading earlier could race with a save still under way.
        waitpid(child, &status, 0);
        CWONIDDatabase read;
        ASSERT_EQ(read.Load(path, false), "") << "round " << round;
        // A count other than 500 or 2000 would mean a mixture or a partial file that still parsed
        // without an error.
        EXPECT_TRUE(read.Size() == small.Size() || read.Size() == large.Size()) << read.Size();
        CWONIDDatabase backup;
        // The backup must load as well, whichever content it holds, because a kill can also land
        // while the former file is being set aside.
        EXPECT_EQ(backup.Load(path + ".backup", false), "") << "round " << round;
    }
}

}  // namespace
