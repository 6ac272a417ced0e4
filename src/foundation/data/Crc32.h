#pragma once
// CRC-32 of zip, PNG and Ethernet (reflected polynomial 0xEDB88320).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CCrc32 {
public:
    CCrc32() = default;

    // crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8) for each byte; start from
    // 0xFFFFFFFF and invert at the end for the common CRC-32.
    void Update(const void* data, size_t length, uint32_t& crc) const;
    // The finished CRC-32 of the bytes.
    static uint32_t Compute(std::string_view bytes);
    // The CRC-32 of a file's bytes, read in pieces of kPieceSize; 0 when the
    // file does not exist, is a folder or cannot be read.
    uint32_t ChecksumFile(const std::string& fileName) const;
    // The CRC-32 of the bytes of an open file up to its end; 0 when it cannot
    // be read or holds more than maxBytes. The caller keeps fd.
    uint32_t ChecksumOpenFile(int fd, uint64_t maxBytes = UINT64_MAX) const;

    static constexpr size_t kPieceSize = 102400;
};
