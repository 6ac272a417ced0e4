/*
 * Exercises the atomic writer, the clean-up of leftover temporary files and the capped whole-file
 * reader on real files in temporary folders. Writer tests look at the target's contents and also
 * count the folder's entries, so a forgotten temporary file fails them even when the contents are
 * right. Lock errors come from a FlockFailing object set up just before the calls under test, and
 * a file size limit is set in a child process so that it cannot reach the test runner. Reader
 * tests pair paths and caps with the expected error and check that a failed read empties the
 * output string.
 */
#include "foundation/files/FileIO.h"
#include "support/FailingFlock.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// The braces become a default-made iterator, which is the end of a directory walk. The walk leaves
// out "." and ".." but gives hidden names, so a temporary file is counted whatever it is called.
size_t Entries(const std::filesystem::path& dir) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(AtomicFileWriterTest, CommitReplacesTheFileWithAllPieces) {
    TempDir dir;
    WriteFile(dir / "f", "old");
    {
        AtomicFileWriter writer(dir / "f");
        ASSERT_TRUE(writer.IsOpen());
        EXPECT_TRUE(writer.Write("one,"));
        // The length is given because this piece starts with a null byte and would be empty as a C
        // string. Four bytes here and four in "one," make the 8 expected below.
        EXPECT_TRUE(writer.Write(std::string("\0two", 4)));
        EXPECT_EQ(ReadFile(dir / "f"), "old");  // untouched until Commit
        EXPECT_TRUE(writer.Commit());
    }
    EXPECT_EQ(ReadFile(dir / "f"), std::string("one,\0two", 8));
    EXPECT_EQ(Entries(dir.path()), 1u);
}

TEST(AtomicFileWriterTest, WithoutCommitNothingChanges) {
    TempDir dir;
    WriteFile(dir / "f", "old");
    {
        AtomicFileWriter writer(dir / "f");
        // The writer goes out of scope without Commit, so its destructor has to drop the temporary
        // file. That is why the checks come after the block.
        EXPECT_TRUE(writer.Write("new"));
    }
    EXPECT_EQ(ReadFile(dir / "f"), "old");
    EXPECT_EQ(Entries(dir.path()), 1u);
}

TEST(AtomicFileWriterTest, ReportsAFolderThatDoesNotExist) {
    TempDir dir;
    AtomicFileWriter writer(dir / "missing" / "f");
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_EQ(writer.Error(), ENOENT);
    // A writer that failed to open can still be called: Write and Commit report false, and Error
    // holds the reason from opening.
    EXPECT_FALSE(writer.Write("x"));
    EXPECT_FALSE(writer.Commit());
}

// What a killed save leaves goes at the next start; nothing else does, and
// neither does the temporary file of a save still under way.
TEST(AtomicFileWriterTest, StaleTemporaryFilesGoOthersStay) {
    TempDir dir;
    std::string made = platform::TempFilePattern((dir / "list.sl28").string());
    // mkstemp puts the chosen name into the buffer it is given, so from here on `made` is the real
    // path and no longer the pattern.
    const int stale = mkstemp(made.data());
    ASSERT_GE(stale, 0);
    close(stale);  // its writer was killed
    const std::string staleName = std::filesystem::path(made).filename().string();
    EXPECT_TRUE(platform::IsTempFileName(staleName));
    // Near misses of the pattern: five characters after the marker instead of six, six with a "!"
    // among them, seven, nothing before the marker, and six characters without the marker. Plain
    // names and other suffixes are there too.
    const char* others[] = {
        "list.sl28",           "list.sl28.backup", "list.sl28.deleted", "list.sl28.qvoxtmp-abc12",
        "x.qvoxtmp-abc12!",    ".qvoxtmp-abcdef",  "list.sl28.Ab3dEf",  "notes.qvoxtmp-abcdefg",
    };
    for (const char* name : others) {
        EXPECT_FALSE(platform::IsTempFileName(name)) << name;
        WriteFile(dir / name, name);
    }
    // Of the pattern but a folder or a link: not a file a save left.
    std::filesystem::create_directory(dir / "d.qvoxtmp-abcdef");
    // The link points to a regular file, so a check that followed links would take it for a
    // leftover.
    std::filesystem::create_symlink(dir / "list.sl28", dir / "l.qvoxtmp-abcdef");

    // A save under way holds its temporary file.
    AtomicFileWriter writing(dir / "filter.dat");
    ASSERT_TRUE(writing.IsOpen());
    ASSERT_TRUE(writing.Write("filters"));

    // The one removed is the file from mkstemp, whose descriptor is closed. The writer's file has
    // the same kind of name but is held open.
    EXPECT_EQ(platform::RemoveStaleTempFiles(dir.path()), 1);
    EXPECT_FALSE(std::filesystem::exists(made));
    // 8 names and 3 others make 11. filter.dat is not there yet, so the save under way counts
    // once, as its temporary file.
    EXPECT_EQ(Entries(dir.path()), std::size(others) + 3);  // + folder, link, the save's file
    ASSERT_TRUE(writing.Commit());
    EXPECT_EQ(ReadFile(dir / "filter.dat"), "filters");
    // Commit turned the temporary file into filter.dat, which leaves nothing to remove.
    EXPECT_EQ(platform::RemoveStaleTempFiles(dir.path()), 0);
}

// Where flock has no locks to give, files are written without one; any
// other failure of the lock is the write's error, and no temporary file
// stays either way.
TEST(AtomicFileWriterTest, AFolderWithoutLocksIsWrittenWithoutOne) {
    for (const int err : {ENOLCK, EOPNOTSUPP, ENOSYS, ENOMEM}) {
        SCOPED_TRACE(err);
        // The first three errors mean that locks are not to be had, so the write goes on and
        // returns 0. ENOMEM stands for a real failure: it is returned and the old contents stay.
        const bool noLocks = err != ENOMEM;
        TempDir dir;
        WriteFile(dir / "f", "old");
        {
            testsupport::FlockFailing failing(err);
            EXPECT_EQ(platform::WriteFileAtomically(dir / "f", "new", 0644, platform::OldFile::KeepAsBackup),
                      noLocks ? 0 : err);
        }
        EXPECT_EQ(ReadFile(dir / "f"), noLocks ? "new" : "old");
        // A failed write must not leave a backup either, hence 1 entry and not 2.
        EXPECT_EQ(Entries(dir.path()), noLocks ? 2u : 1u) << "the file and its backup, nothing else";
    }
}

// Without locks nobody can tell a live writer's temporary file from a
// killed one's: only those untouched for long go.
TEST(AtomicFileWriterTest, WithoutLocksOnlyOldTemporaryFilesGo) {
    TempDir dir;
    // Makes a file whose name fits the temporary pattern, with six characters after the marker,
    // and moves its times back by `age`.
    const auto make = [&](const char* name, std::chrono::minutes age) {
        const std::filesystem::path file = dir / (std::string(name) + std::string(platform::kTempFileMarker) + "abc123");
        WriteFile(file, name);
        const auto then = std::chrono::system_clock::now() - age;
        // utimes takes the access time first, then the modification time. Whole seconds are used,
        // so a file can look up to a second older than asked; the ages below keep minutes of
        // distance from the limit.
        const timeval times[2] = {{std::chrono::system_clock::to_time_t(then), 0},
                                  {std::chrono::system_clock::to_time_t(then), 0}};
        utimes(file.c_str(), times);
        return file;
    };
    const auto fresh = make("fresh", std::chrono::minutes(0));
    // Two minutes under the limit, so a slow test run does not push this file over it.
    const auto recent = make("recent", platform::kUnlockedTempFileAge - std::chrono::minutes(2));
    const auto old = make("old", platform::kUnlockedTempFileAge + std::chrono::minutes(1));
    testsupport::FlockFailing failing(ENOLCK);
    EXPECT_EQ(platform::RemoveStaleTempFiles(dir.path()), 1);
    EXPECT_TRUE(std::filesystem::exists(fresh));
    EXPECT_TRUE(std::filesystem::exists(recent));
    EXPECT_FALSE(std::filesystem::exists(old));
}

TEST(AtomicFileWriterTest, WholeOrInPiecesWithOrWithoutABackup) {
    using platform::OldFile;
    using platform::PieceWriter;
    using Write = std::function<int(const std::filesystem::path&)>;
    // Makes a callback that writes the parts in order and stops at the first write that fails.
    // With `finish` false it gives up after the last part, which the caller sees as ECANCELED.
    const auto pieces = [](std::vector<std::string> parts, bool finish) {
        return [parts, finish](const PieceWriter& write) {
            for (const std::string& part : parts)
                if (!write(part)) return false;
            return finish;
        };
    };
    const auto inPieces = [&](std::vector<std::string> parts, bool finish) -> Write {
        // Captures by copy, because the function is stored in the table below and runs long after
        // inPieces has returned.
        return [=](const std::filesystem::path& f) {
            return platform::WriteFileAtomically(f, pieces(parts, finish), 0644, OldFile::KeepAsBackup);
        };
    };
    // `result` is 0 or an errno value, and `after` is what the file must hold in either case: a
    // failed save leaves the old text.
    struct Case {
        const char* what;
        const char* before;  // null: no file yet
        Write write;
        int result;
        const char* after;
        const char* backup;  // null: none
    } cases[] = {
        {"whole, replaced", "old", [](const auto& f) { return platform::WriteFileAtomically(f, "new"); }, 0, "new",
         nullptr},
        {"whole, kept", "old",
         [](const auto& f) { return platform::WriteFileAtomically(f, "new", 0644, OldFile::KeepAsBackup); }, 0, "new",
         "old"},
        {"pieces, kept", "old", inPieces({"n", "e", "w"}, true), 0, "new", "old"},
        {"pieces, nothing to keep", nullptr, inPieces({"new"}, true), 0, "new", nullptr},
        {"pieces given up", "old", inPieces({"ne"}, false), ECANCELED, "old", nullptr},
        {"a write fails (file size limit)", "old",
         [&](const auto& f) {
             // A lowered hard limit cannot be raised again without privileges, so it is set in a
             // child, whose result is the error number.
             return testsupport::RunInChild([&] {
                 // "new" fits into 4 bytes, but with "er" the file would need 5, so the save fails
                 // after it has begun.
                 const rlimit limit{4, 4};
                 setrlimit(RLIMIT_FSIZE, &limit);
                 // By default this signal ends the process. Once it is ignored, the write fails
                 // with EFBIG instead.
                 signal(SIGXFSZ, SIG_IGN);
                 return inPieces({"new", "er"}, true)(f);
             });
         },
         EFBIG, "old", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::filesystem::path file = dir / "f";
        if (c.before) WriteFile(file, c.before);
        EXPECT_EQ(c.write(file), c.result);
        EXPECT_EQ(ReadFile(file), c.after);
        EXPECT_EQ(std::filesystem::exists(dir / "f.backup"), c.backup != nullptr);
        if (c.backup) {
            EXPECT_EQ(ReadFile(dir / "f.backup"), c.backup);
        }
        // No temporary file is left behind.
        EXPECT_EQ(Entries(dir.path()), 1u + (c.backup ? 1u : 0u));
    }

    // Each save replaces the backup with the file it replaces, keeping its mode.
    TempDir dir;
    // The first save has nothing to back up, the second keeps "one", and the third replaces that
    // backup with "two".
    for (const char* content : {"one", "two", "three"})
        ASSERT_EQ(platform::WriteFileAtomically(dir / "f", content, 0600, OldFile::KeepAsBackup), 0);
    EXPECT_EQ(ReadFile(dir / "f.backup"), "two");
    struct stat st {};
    ASSERT_EQ(stat((dir / "f.backup").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace

// A file larger than a huge page comes whole, and so does one whose size
// the system gives as 0 (a file of /proc), and the cap holds for both.
TEST(ReadWholeFileTest, LargeFilesAndFilesWithoutASize) {
    TempDir dir;
    std::string large(5u << 20, '\0');
    // The bytes repeat every 256, so without the second term each 4096-byte page would be the
    // same. Adding the page number makes a swapped or missing page show: page 0 starts with 0,
    // page 1 with 1.
    for (size_t i = 0; i < large.size(); ++i) large[i] = char(i * 7 + i / 4096);
    WriteFile(dir / "large", large);
    std::ifstream in("/proc/self/status");
    const std::string status((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const auto& [path, expected] : {std::pair(dir / "large", large), std::pair(std::filesystem::path("/proc/self/status"), status)}) {
        SCOPED_TRACE(path);
        std::string text;
        ASSERT_EQ(platform::ReadWholeFile(path, text, SIZE_MAX), 0);
        if (path == dir / "large") {
            // EXPECT_EQ would print both 5 MiB strings on a failure.
            EXPECT_TRUE(text == expected);
        } else {
            EXPECT_EQ(text.substr(0, 5), "Name:");  // the process's own status changes as it runs
        }
        // One byte less than was just read is too small a cap. The cap is passed by value, so
        // emptying `text` during the call does not change it.
        EXPECT_EQ(platform::ReadWholeFile(path, text, text.size() - 1), EFBIG);
        EXPECT_TRUE(text.empty());
    }
}

TEST(ReadWholeFileTest, RefusesWhatIsNotARegularFileAtOnceAndCapsTheSize) {
    TempDir dir;
    WriteFile(dir / "plain", "0123456789");
    // Opening a pipe that has no writer normally blocks, so a reader that does not look at the
    // file type first would hang here.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero");
    std::filesystem::create_symlink(dir / "plain", dir / "link");
    // A null `text` leaves the message unchecked. The cap is inclusive: 10 bytes pass with 10 and
    // fail with 9. The empty name gives the folder itself, hence EISDIR, and /dev/zero has no end,
    // so its row with SIZE_MAX relies on the type check alone.
    struct Case {
        const char* name;
        size_t maxBytes;
        platform::ReadFlags flags;
        int error;
        const char* text;
    } cases[] = {
        {"plain", 10, platform::kFollowLinks, 0, ""},
        {"plain", 9, platform::kFollowLinks, EFBIG, "File too large"},
        {"fifo", 100, platform::kFollowLinks, platform::kNotRegularFile, "Not a regular file"},
        {"zero", SIZE_MAX, platform::kFollowLinks, platform::kNotRegularFile, "Not a regular file"},
        {"link", 100, platform::kFollowLinks, 0, ""},
        {"link", 100, platform::kOwnPath, platform::kNotRegularFile, "Not a regular file"},
        {"", 100, platform::kFollowLinks, EISDIR, nullptr},
        {"missing", 100, platform::kFollowLinks, ENOENT, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.maxBytes));
        // Starts with text in it, so a failed read has to clear the string and not just leave it
        // alone.
        std::string out = "old";
        EXPECT_EQ(platform::ReadWholeFile(dir / c.name, out, c.maxBytes, nullptr, c.flags), c.error);
        EXPECT_EQ(out, c.error ? "" : "0123456789");
        if (c.error && c.text) {
            EXPECT_STREQ(platform::ReadErrorText(c.error), c.text);
        }
        // The overload below takes no flags and follows links, so a row with other flags has no
        // counterpart there.
        if (c.flags != platform::kFollowLinks) continue;
        std::string error;
        EXPECT_EQ(ReadWholeFile(dir / c.name, out, c.maxBytes, &error), c.error == 0);
        if (c.error && c.text) {
            EXPECT_EQ(error, c.text);
        }
    }
}
