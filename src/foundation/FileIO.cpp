/*
 * Reads whole files and rewrites them through the platform helpers, and adds a writer for content
 * that arrives in pieces. The constructor makes the temporary file, Write fills it, and one Commit
 * moves it over the target. A failed step closes the descriptor, so later calls return false.
 */
#include "foundation/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/AtomicFile.h"

bool ReadWholeFile(const std::filesystem::path& path, std::string& out) {
    std::string data;
    if (platform::ReadWholeFile(path, data, SIZE_MAX) != 0) return false;
    out = std::move(data);
    return true;
}

bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    return platform::WriteFileAtomically(path, bytes, mode) == 0;
}

AtomicFileWriter::AtomicFileWriter(const std::filesystem::path& path, mode_t mode)
    : path_(path.string()), temp_(path_ + ".tmpXXXXXX") {
    fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        // No file was made, so the destructor must not unlink the unfilled template name.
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
    // Saved first, because close may change errno.
    error_ = errno;
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    return false;
}

bool AtomicFileWriter::Write(std::string_view bytes) {
    if (fd_ < 0) return false;
    return platform::WriteAllToFd(fd_, bytes) == 0 || Failed();
}

bool AtomicFileWriter::Commit() {
    if (fd_ < 0) return false;
    // Data reaches the disk before the rename, so the target name never points at unwritten
    // content.
    if (::fsync(fd_) != 0) return Failed();
    if (::close(std::exchange(fd_, -1)) != 0 || ::rename(temp_.c_str(), path_.c_str()) != 0) {
        error_ = errno;
        return false;
    }
    temp_.clear();  // it is the file now
    return true;
}
