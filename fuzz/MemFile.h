#pragma once
// The fuzz input as a file the readers can open by path: an anonymous
// in-memory file reached through /proc/self/fd.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

class FuzzMemFile {
public:
    FuzzMemFile(const uint8_t* data, size_t size) : fd_(memfd_create("fuzz", MFD_CLOEXEC)) {
        for (size_t done = 0; fd_ >= 0 && done < size;) {
            ssize_t n = write(fd_, data + done, size - done);
            if (n <= 0) break;
            done += size_t(n);
        }
    }
    ~FuzzMemFile() {
        if (fd_ >= 0) close(fd_);
    }
    FuzzMemFile(const FuzzMemFile&) = delete;
    FuzzMemFile& operator=(const FuzzMemFile&) = delete;
    std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};
