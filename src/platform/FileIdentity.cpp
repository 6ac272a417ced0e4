/*
 * Reduces a stat result to a comparable identity and opens a file only if it still has the
 * identity the caller saw earlier.
 */
#include "platform/FileIdentity.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

FileIdentity FileIdentity::Of(const struct stat& st) {
    FileIdentity id;
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return id;
}

FileIdentity FileIdentity::OfPath(const std::filesystem::path& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? Of(st) : FileIdentity();
}

bool HeldFile::Open(const std::filesystem::path& path, const FileIdentity& id) {
    Close();
    if (!id.exists) return false;
    // Without O_NONBLOCK, opening a FIFO would wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    // Checked on the descriptor, not the name, so a rename between the lookup and the open cannot
    // pass unnoticed.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || FileIdentity::Of(st) != id) {
        close(fd);
        return false;
    }
    fd_ = fd;
    size_ = st.st_size;
    return true;
}

void HeldFile::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    size_ = 0;
}

}  // namespace platform
