/*
 * Computes CRC-32 with tables built at compile time, taking eight bytes per step and finishing the
 * rest one by one. Update carries only the running value, so data may be split between calls at
 * any point. Compute and the file methods add the starting value and the final inversion around
 * it; the file methods feed it one buffer at a time.
 */
#include "foundation/data/Crc32.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace {
constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // Each step handles one bit, lowest first. Index 0x80 shifts down to 1 in seven steps, and
        // the eighth gives 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kTable = MakeTable();

// Slicing by eight: table k gives the CRC of a byte followed by k zero bytes,
// so eight bytes take eight look-ups and no serial chain between them.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeSlices() {
    std::array<std::array<uint32_t, 256>, 8> slices{};
    slices[0] = MakeTable();
    // Each table is the previous one advanced by one zero byte.
    for (size_t k = 1; k < 8; ++k)
        for (size_t i = 0; i < 256; ++i) slices[k][i] = (slices[k - 1][i] >> 8) ^ slices[0][slices[k - 1][i] & 0xFF];
    return slices;
}
constexpr std::array<std::array<uint32_t, 256>, 8> kSlices = MakeSlices();

// Reads until size bytes or the end of the file; -1 on error.
ssize_t ReadPiece(int fd, unsigned char* buffer, size_t size) {
    size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd, buffer + got, size - got);
        // A signal that interrupts the read is no error, so the same piece is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}
}  // namespace

void CCrc32::Update(const void* data, size_t length, uint32_t& crc) const {
    auto p = static_cast<const unsigned char*>(data);
    uint32_t c = crc;
    size_t i = 0;
    // For 20 bytes this runs twice and leaves four to the loop below.
    for (; i + 8 <= length; i += 8) {
        // The running CRC affects only the first four bytes. Shifts build the words, so neither
        // alignment nor the machine's byte order matters.
        const uint32_t lo = c ^ (uint32_t(p[i]) | uint32_t(p[i + 1]) << 8 | uint32_t(p[i + 2]) << 16 |
                                 uint32_t(p[i + 3]) << 24);
        const uint32_t hi = uint32_t(p[i + 4]) | uint32_t(p[i + 5]) << 8 | uint32_t(p[i + 6]) << 16 |
                            uint32_t(p[i + 7]) << 24;
        // The first byte has seven more after it and so uses table 7; the last uses table 0.
        c = kSlices[7][lo & 0xFF] ^ kSlices[6][(lo >> 8) & 0xFF] ^ kSlices[5][(lo >> 16) & 0xFF] ^
            kSlices[4][lo >> 24] ^ kSlices[3][hi & 0xFF] ^ kSlices[2][(hi >> 8) & 0xFF] ^
            kSlices[1][(hi >> 16) & 0xFF] ^ kSlices[0][hi >> 24];
    }
    for (; i < length; ++i) c = kTable[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    crc = c;
}

uint32_t CCrc32::Compute(std::string_view bytes) {
    uint32_t crc = 0xFFFFFFFF;
    CCrc32().Update(bytes.data(), bytes.size(), crc);
    return crc ^ 0xFFFFFFFF;
}

uint32_t CCrc32::ChecksumFile(const std::string& fileName) const {
    // Never blocks on a FIFO; anything but a regular file has no checksum.
    int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return 0;
    }
    const uint32_t crc = ChecksumOpenFile(fd);
    ::close(fd);
    return crc;
}

// Starts at the descriptor's current position. An empty input also gives 0, so that result alone
// does not tell failure from no data.
uint32_t CCrc32::ChecksumOpenFile(int fd, uint64_t maxBytes) const {
    auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kPieceSize);
    uint32_t crc = 0xFFFFFFFF;
    uint64_t total = 0;
    for (;;) {
        ssize_t n = ReadPiece(fd, buffer.get(), kPieceSize);
        if (n < 0) return 0;
        total += static_cast<uint64_t>(n);
        // Checked after each piece, so an endless or growing file stops the loop soon after
        // passing the limit.
        if (total > maxBytes) return 0;
        Update(buffer.get(), static_cast<size_t>(n), crc);
        // ReadPiece comes back short only at the end. A file of exactly kPieceSize bytes takes one
        // more round, which reads nothing.
        if (static_cast<size_t>(n) < kPieceSize) break;
    }
    return crc ^ 0xFFFFFFFF;
}
