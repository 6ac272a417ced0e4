#include "platform/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <utility>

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

// Pieces this large start their way to the disk at once.
constexpr size_t kEarlyWriteBytes = size_t(256) << 10;

// Makes a rename inside dir survive a power loss.
void SyncDir(const std::filesystem::path& dir) {
    int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Copies the file at from to to, piece by piece, with from's mode; the
// backup of a file system without hard links.
void CopyAside(const std::string& from, const std::string& to) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return;
    struct stat st {};
    if (fstat(in, &st) == 0 && S_ISREG(st.st_mode)) {
        AtomicFileWriter copy(to, st.st_mode & 07777);
        char buffer[65536];
        bool ok = copy.IsOpen();
        while (ok) {
            const ssize_t n = read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = n == 0 && copy.Commit();
                break;
            }
            ok = copy.Write(std::string_view(buffer, size_t(n)));
        }
    }
    close(in);
}

// Keeps the file at path as path + ".backup". A hard link renamed over the
// old backup leaves path in place and the backup never missing.
void KeepBackup(const std::string& path) {
    const std::string backup = path + ".backup";
    const std::string temp = backup + ".tmp";
    unlink(temp.c_str());
    if (link(path.c_str(), temp.c_str()) == 0) {
        if (rename(temp.c_str(), backup.c_str()) != 0) unlink(temp.c_str());
        return;
    }
    if (errno != ENOENT) CopyAside(path, backup);
}


int MakeTempFile(const std::string& path, std::string& temp) {
    // A start that clears stale temporary files takes only unlocked ones,
    // so one being written stays; should the clearing win the race for a
    // fresh file, the file is made again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        temp = TempFilePattern(path);
        const int fd = mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        int locked;
        do locked = flock(fd, LOCK_EX);
        while (locked != 0 && errno == EINTR);
        // A folder without locks is written without one; the clearing
        // leaves young files alone there.
        if (locked != 0 && IsNoLockError(errno)) return fd;
        struct stat st {};
        const int err = locked != 0 ? errno : fstat(fd, &st) != 0 ? errno : 0;
        if (err == 0 && st.st_nlink > 0) return fd;
        // Still ours to remove, unless the clearing took the name already.
        if (err != 0) unlink(temp.c_str());
        close(fd);
        if (err != 0) {
            errno = err;
            return -1;
        }
    }
    // Three fresh files removed before they were locked.
    errno = EBUSY;
    return -1;
}

// Whether the temporary file open as fd may go: unlocked, or in a folder
// without locks untouched for kUnlockedTempFileAge (its writer may still
// be at work otherwise).
bool IsStale(int fd, const struct stat& st) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (!IsNoLockError(errno)) return false;
    const auto modified = std::chrono::system_clock::time_point(std::chrono::duration_cast<
        std::chrono::system_clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                             std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    return std::chrono::system_clock::now() - modified >= kUnlockedTempFileAge;
}

}  // namespace

bool IsNoLockError(int err) { return err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS; }

std::string TempFilePattern(const std::string& path) { return path + std::string(kTempFileMarker) + "XXXXXX"; }

bool IsTempFileName(std::string_view name) {
    const size_t marker = name.size() >= 6 ? name.rfind(kTempFileMarker) : std::string_view::npos;
    if (marker == std::string_view::npos || marker == 0) return false;
    const std::string_view tail = name.substr(marker + kTempFileMarker.size());
    if (tail.size() != 6) return false;
    for (const char c : tail)
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

int RemoveStaleTempFiles(const std::filesystem::path& dir) {
    DIR* folder = opendir(dir.c_str());
    if (folder == nullptr) return 0;
    const int dirFd = dirfd(folder);
    int removed = 0;
    while (const dirent* entry = readdir(folder)) {
        if (!IsTempFileName(entry->d_name)) continue;
        const int fd = openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        // Only our own regular files, and none a writer still holds.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && IsStale(fd, st) &&
            unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
        close(fd);
    }
    closedir(folder);
    return removed;
}

AtomicFileWriter::AtomicFileWriter(const std::filesystem::path& path, mode_t mode, OldFile old)
    : path_(path.string()), old_(old) {
    fd_ = MakeTempFile(path_, temp_);
    if (fd_ < 0) {
        error_ = errno;
        temp_.clear();
    } else if (fchmod(fd_, mode) != 0) {
        Failed(errno);
    }
}

AtomicFileWriter::~AtomicFileWriter() {
    if (fd_ >= 0) close(fd_);
    if (!temp_.empty()) unlink(temp_.c_str());
}

bool AtomicFileWriter::Failed(int err) {
    error_ = err;
    if (fd_ >= 0) close(std::exchange(fd_, -1));
    return false;
}

bool AtomicFileWriter::Write(std::string_view bytes) {
    if (fd_ < 0) return false;
    int err = WriteAllToFd(fd_, bytes);
    if (err != 0) return Failed(err);
    // The disk takes a large file's pieces while the next ones are made,
    // so that the sync of Commit has little left to wait for.
    if (bytes.size() >= kEarlyWriteBytes) sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    return true;
}

bool AtomicFileWriter::Commit(struct stat* written) {
    if (fd_ < 0) return false;
    if (fsync(fd_) != 0) return Failed(errno);
    if (written != nullptr && fstat(fd_, written) != 0) return Failed(errno);
    if (old_ == OldFile::KeepAsBackup) KeepBackup(path_);
    // Still open, so still locked: nothing clears it before the rename.
    if (rename(temp_.c_str(), path_.c_str()) != 0) return Failed(errno);
    temp_.clear();  // it is the file now
    close(std::exchange(fd_, -1));
    SyncDir(std::filesystem::path(path_).parent_path());
    return true;
}

int WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode, OldFile old) {
    AtomicFileWriter writer(path, mode, old);
    return writer.Write(bytes) && writer.Commit() ? 0 : writer.Error();
}

int WriteFileAtomically(const std::filesystem::path& path, const std::function<bool(const PieceWriter&)>& produce,
                        mode_t mode, OldFile old) {
    AtomicFileWriter writer(path, mode, old);
    if (!writer.IsOpen()) return writer.Error();
    const bool produced = produce([&writer](std::string_view piece) { return writer.Write(piece); });
    if (produced && writer.Commit()) return 0;
    return writer.Error() != 0 ? writer.Error() : ECANCELED;
}

namespace {

// A large file's bytes go on 2 MB pages where the kernel gives them on
// request: written first on 4 KB pages, each page costs a fault, which on
// virtual machines takes tens of microseconds (a list file of 100,000
// refreshed servers holds 70 MB). Only whole huge pages inside the block
// are marked, before anything is written there.
void AdviseHugePages(char* data, size_t size) {
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    const auto start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t from = (start + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t to = (start + size) & ~(kHugePage - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace

int ReadWholeFile(const std::filesystem::path& path, std::string& out, size_t maxBytes,
                  struct stat* info, ReadFlags flags) {
    out.clear();
    // Non-blocking, so that a FIFO in the file's place cannot hang the open;
    // the type is checked on the open descriptor, so nothing can swap it.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | ((flags & kOwnPath) ? O_NOFOLLOW : 0));
    if (fd < 0) return errno == ELOOP && (flags & kOwnPath) ? kNotRegularFile : errno;
    struct stat st {};
    int err = 0;
    if (fstat(fd, &st) != 0) {
        err = errno;
    } else if (S_ISDIR(st.st_mode)) {
        err = EISDIR;
    } else if (!S_ISREG(st.st_mode)) {
        err = kNotRegularFile;
    } else if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        err = EFBIG;
    } else {
        // Read straight into the string: room for the file and a byte more,
        // which shows its end at once; more when it grew meanwhile (or has no
        // size, as files of /proc, which give a page at a time and are mostly
        // far smaller: the process list reads one of them per process a tick).
        constexpr size_t kPage = 4096;
        size_t size = 0, room = st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : kPage;
        for (;;) {
            if (room > out.capacity()) {
                out.reserve(room);
                AdviseHugePages(out.data(), out.capacity());
            }
            out.resize(room);
            const ssize_t n = read(fd, out.data() + size, room - size);
            if (n < 0) {
                if (errno == EINTR) continue;
                err = errno;
                break;
            }
            if (n == 0) break;
            size += static_cast<size_t>(n);
            if (size > maxBytes) {
                err = EFBIG;
                break;
            }
            if (size == room) room = size + std::max(size, kPage);
        }
        out.resize(size);
    }
    close(fd);
    if (info) *info = st;
    if (err) out.clear();
    return err;
}

const char* ReadErrorText(int err) {
    switch (err) {
    case EFBIG: return "File too large";
    case kNotRegularFile: return "Not a regular file";
    default: return std::strerror(err);
    }
}

}  // namespace platform
