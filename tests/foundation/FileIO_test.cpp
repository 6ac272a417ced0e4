#include "foundation/files/FileIO.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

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
    EXPECT_FALSE(writer.Write("x"));
    EXPECT_FALSE(writer.Commit());
}

}  // namespace

TEST(ReadWholeFileTest, RefusesWhatIsNotARegularFileAtOnceAndCapsTheSize) {
    TempDir dir;
    WriteFile(dir / "plain", "0123456789");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero");
    std::filesystem::create_symlink(dir / "plain", dir / "link");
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
        std::string out = "old";
        EXPECT_EQ(platform::ReadWholeFile(dir / c.name, out, c.maxBytes, nullptr, c.flags), c.error);
        EXPECT_EQ(out, c.error ? "" : "0123456789");
        if (c.error && c.text) {
            EXPECT_STREQ(platform::ReadErrorText(c.error), c.text);
        }
        if (c.flags != platform::kFollowLinks) continue;
        std::string error;
        EXPECT_EQ(ReadWholeFile(dir / c.name, out, c.maxBytes, &error), c.error == 0);
        if (c.error && c.text) {
            EXPECT_EQ(error, c.text);
        }
    }
}
