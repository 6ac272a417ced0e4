#pragma once
// What tells one version of a file from another: the file a name leads to,
// its size and its modification time. A store compares the identity it read
// with the one there now to see that another program changed the file.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>

namespace platform {

struct FileIdentity {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtimeNs = 0;

    bool operator==(const FileIdentity&) const = default;
    static FileIdentity Of(const struct stat& st);
    // The file the name leads to now; a name that leads nowhere (or cannot
    // be looked at) has no file.
    static FileIdentity OfPath(const std::filesystem::path& path);
};

// A version of a file kept open for reading: its bytes stay as they were
// when it was opened, whatever is renamed over its name later.
class HeldFile {
public:
    HeldFile() = default;
    ~HeldFile() { Close(); }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // Opens path (never blocking) and keeps it when it is still the version
    // id names; false, nothing held, otherwise.
    bool Open(const std::filesystem::path& path, const FileIdentity& id);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    off_t Size() const { return size_; }

private:
    int fd_ = -1;
    off_t size_ = 0;
};

}  // namespace platform
