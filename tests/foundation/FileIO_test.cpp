#include "foundation/files/FileIO.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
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
