#include "foundation/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}
}  // namespace

bool ReadWholeFile(const std::filesystem::path& path, std::string& out) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    std::string data;
    if (S_ISREG(st.st_mode) && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        data.append(buffer, static_cast<size_t>(n));
    }
    out = std::move(data);
    return true;
}

bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    AtomicFileWriter writer(path, mode);
    return writer.Write(bytes) && writer.Commit();
}

AtomicFileWriter::AtomicFileWriter(const std::filesystem::path& path, mode_t mode)
    : path_(path.string()), temp_(path_ + ".tmpXXXXXX") {
    fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        temp_.clear();
    } else if (::fchmod(fd_, mode) != 0) {
        Failed();
    }
}

AtomicFileWriter::~AtomicFileWriter() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

bool AtomicFileWriter::Failed() {
    error_ = errno;
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    return false;
}

bool AtomicFileWriter::Write(std::string_view bytes) {
    if (fd_ < 0) return false;
    return WriteAll(fd_, bytes) || Failed();
}

bool AtomicFileWriter::Commit() {
    if (fd_ < 0) return false;
    if (::fsync(fd_) != 0) return Failed();
    if (::close(std::exchange(fd_, -1)) != 0 || ::rename(temp_.c_str(), path_.c_str()) != 0) {
        error_ = errno;
        return false;
    }
    temp_.clear();  // it is the file now
    return true;
}
