#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

int WriteAllToFd(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

namespace {

// Makes a rename inside dir survive a power loss.
void SyncDir(const std::filesystem::path& dir) {
    int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

int WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    std::string temp = path.string() + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    int err = 0;
    if (fchmod(fd, mode) != 0) err = errno;
    if (!err) err = WriteAllToFd(fd, bytes);
    if (!err && fsync(fd) != 0) err = errno;
    if (close(fd) != 0 && !err) err = errno;
    if (!err && rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err) {
        unlink(temp.c_str());
        return err;
    }
    SyncDir(path.parent_path());
    return 0;
}

int ReadWholeFile(const std::filesystem::path& path, std::string& out, size_t maxBytes,
                  struct stat* info) {
    out.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st {};
    int err = 0;
    if (fstat(fd, &st) != 0) {
        err = errno;
    } else if (S_ISDIR(st.st_mode)) {
        err = EISDIR;
    } else if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > maxBytes) {
        err = EFBIG;
    } else {
        if (S_ISREG(st.st_mode)) out.reserve(static_cast<size_t>(st.st_size));
        char buffer[65536];
        for (;;) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) continue;
                err = errno;
                break;
            }
            if (n == 0) break;
            if (out.size() + static_cast<size_t>(n) > maxBytes) {
                err = EFBIG;
                break;
            }
            out.append(buffer, static_cast<size_t>(n));
        }
    }
    close(fd);
    if (info) *info = st;
    if (err) out.clear();
    return err;
}

}  // namespace platform
