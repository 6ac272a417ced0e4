/*
 * Reads byte ranges of a file at explicit offsets. Open must succeed first; Peek then serves small
 * reads from window_, refilling it through ReadAt when the range lies outside, while ReadAt called
 * directly bypasses the window.
 */
#include "config/games/ArchiveFile.h"

#include "foundation/files/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {
constexpr size_t kWindow = 64 * 1024;
}

CArchiveFile::~CArchiveFile() {
    if (fd_ >= 0) close(fd_);
}

bool CArchiveFile::Open(const std::string& path) {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    size_ = 0;
    window_.clear();
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; fstat then rejects whatever
    // is not a regular file.
    int fd = ::open(ResolvePathNoCase(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    fd_ = fd;
    size_ = uint64_t(st.st_size);
    return true;
}

bool CArchiveFile::ReadAt(uint64_t offset, size_t count, std::string& out) {
    out.clear();
    // Subtracting avoids the overflow that offset + count could have. With a size of 100 and a
    // count of 16, offset 84 is the last one accepted.
    if (fd_ < 0 || count > size_ || offset > size_ - count) return false;
    out.resize(count);
    size_t done = 0;
    while (done < count) {
        ssize_t n = pread(fd_, out.data() + done, count - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {  // error, or the file shrank since it was opened
            out.clear();
            return false;
        }
        done += size_t(n);
    }
    return true;
}

bool CArchiveFile::Peek(uint64_t offset, size_t count, ByteReader& bytes) {
    bytes = ByteReader();
    if (fd_ < 0 || count > size_ || offset > size_ - count) return false;
    if (offset < windowOffset_ || offset + count > windowOffset_ + window_.size()) {
        // Refill from offset: a window, or more when one read asks for more.
        size_t length = size_t(std::min<uint64_t>(std::max(count, kWindow), size_ - offset));
        // A failed ReadAt leaves window_ empty, so no stale bytes are served later.
        if (!ReadAt(offset, length, window_)) return false;
        windowOffset_ = offset;
    }
    bytes = ByteReader(window_.data() + (offset - windowOffset_), count);
    return true;
}
