// The working folder's lock file: one holder at a time, its note for the
// next start, let go with the holder, and the folders where it cannot be had.
#include "platform/FolderLock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/FailingFlock.h"
#include "support/TestSupport.h"

namespace {

using platform::FolderLock;
using Result = FolderLock::Result;

TEST(FolderLock, OneHolderWithItsNoteUntilItLetsGo) {
    testsupport::TempDir dir;
    // An earlier holder's note stays until the next holder writes its own.
    testsupport::WriteFile(dir / FolderLock::kFileName, "/old/socket\nmore");
    EXPECT_EQ(FolderLock::ReadNote(dir.path()), "/old/socket");
    {
        FolderLock holder;
        ASSERT_EQ(holder.Take(dir.path()), Result::Held);
        EXPECT_TRUE(holder.IsHeld());
        EXPECT_EQ(holder.Take(dir.path()), Result::Held);
        ASSERT_TRUE(holder.SetNote("/run/user/1000/qvox/folder-1.sock"));
        EXPECT_EQ(FolderLock::ReadNote(dir.path()), "/run/user/1000/qvox/folder-1.sock");
        ASSERT_TRUE(holder.SetNote(""));
        EXPECT_EQ(FolderLock::ReadNote(dir.path()), "");

        // Another open of the file, in this process or another, finds it held.
        FolderLock second;
        EXPECT_EQ(second.Take(dir.path()), Result::HeldElsewhere);
        EXPECT_FALSE(second.IsHeld());
        const pid_t child = fork();
        if (child == 0) {
            FolderLock other;
            _exit(other.Take(dir.path()) == Result::HeldElsewhere ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    FolderLock next;
    EXPECT_EQ(next.Take(dir.path()), Result::Held);
}

TEST(FolderLock, FoldersWhereItCannotBeHad) {
    testsupport::TempDir dir;
    for (const int err : {ENOLCK, EOPNOTSUPP, ENOSYS}) {
        testsupport::FlockFailing failing(err);
        FolderLock lock;
        std::string error;
        EXPECT_EQ(lock.Take(dir.path(), &error), Result::NoLocks) << err;
        EXPECT_NE(error.find(FolderLock::kFileName), std::string::npos) << error;
        EXPECT_FALSE(lock.IsHeld());
    }
    {
        testsupport::FlockFailing failing(EIO);
        FolderLock lock;
        EXPECT_EQ(lock.Take(dir.path()), Result::Failed);
    }
    // No folder, a link or a folder in the file's place.
    FolderLock lock;
    std::string error;
    EXPECT_EQ(lock.Take(dir / "missing", &error), Result::Failed);
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    testsupport::TempDir linked;
    std::filesystem::create_symlink(dir / "elsewhere", linked / FolderLock::kFileName);
    EXPECT_EQ(lock.Take(linked.path()), Result::Failed);
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
    EXPECT_EQ(FolderLock::ReadNote(linked.path()), "");
    testsupport::TempDir folder;
    std::filesystem::create_directory(folder / FolderLock::kFileName);
    EXPECT_EQ(lock.Take(folder.path()), Result::Failed);
    EXPECT_FALSE(lock.IsHeld());
}

}  // namespace
