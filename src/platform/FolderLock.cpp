/*
 * Holds a folder through an flock on a file inside it, and uses that file's content as a note for
 * other processes. Take must succeed before SetNote, which writes through the locked descriptor;
 * ReadNote needs no lock and goes by the folder's path. The lock lasts as long as fd_ stays open.
 */
#include "platform/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/AtomicFile.h"

namespace platform {

FolderLock::~FolderLock() {
    if (fd_ >= 0) close(fd_);
}

FolderLock::Result FolderLock::Take(const std::filesystem::path& folder, std::string* error) {
    const auto fail = [error](Result result, const std::string& why) {
        if (error) *error = why;
        return result;
    };
    if (fd_ >= 0) return Result::Held;
    const std::filesystem::path path = folder / kFileName;
    // Close-on-exec: a started game must not hold the folder after the
    // program ends.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return fail(Result::Failed, path.string() + ": " + std::strerror(errno));
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return fail(Result::Failed, path.string() + ": " + ReadErrorText(kNotRegularFile));
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because close may overwrite errno.
        const int err = errno;
        close(fd);
        if (err == EWOULDBLOCK) return Result::HeldElsewhere;
        return fail(IsNoLockError(err) ? Result::NoLocks : Result::Failed, path.string() + ": " + std::strerror(err));
    }
    fd_ = fd;
    return Result::Held;
}

bool FolderLock::SetNote(std::string_view note, std::string* error) {
    int err = fd_ < 0 ? EBADF : 0;
    if (err == 0 && ftruncate(fd_, 0) != 0) err = errno;
    // Truncating does not move the file offset, so without the seek a second note would start
    // behind a gap of zero bytes.
    if (err == 0 && lseek(fd_, 0, SEEK_SET) != 0) err = errno;
    if (err == 0) err = WriteAllToFd(fd_, std::string(note) + "\n");
    if (err != 0 && error) *error = std::strerror(err);
    return err == 0;
}

std::string FolderLock::ReadNote(const std::filesystem::path& folder) {
    std::string text;
    if (ReadWholeFile(folder / kFileName, text, kMaxNote, nullptr, kOwnPath) != 0) return {};
    // With no line end, find gives npos and substr returns the whole text.
    return text.substr(0, text.find('\n'));
}

}  // namespace platform
