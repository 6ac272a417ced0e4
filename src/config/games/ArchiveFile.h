#pragma once
// A read-only file read at explicit positions through a small window, for
// the directory readers of map archives: nothing is read beyond the end of
// the file, and no buffer grows past what the caller asks for.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/data/ByteReader.h"

class CArchiveFile {
public:
    CArchiveFile() = default;
    ~CArchiveFile();
    CArchiveFile(const CArchiveFile&) = delete;
    CArchiveFile& operator=(const CArchiveFile&) = delete;

    // Opens a regular file (stored paths with "\" and any letter case accepted).
    bool Open(const std::string& path);
    uint64_t Size() const { return size_; }

    // A reader over the count bytes at offset, valid until the next call;
    // false when the file ends before them or cannot be read.
    [[nodiscard]] bool Peek(uint64_t offset, size_t count, ByteReader& bytes);
    // The count bytes at offset into out; false when they are not all there.
    bool ReadAt(uint64_t offset, size_t count, std::string& out);

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    std::string window_;
    uint64_t windowOffset_ = 0;
};
