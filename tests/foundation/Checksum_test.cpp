/*
 * Checks the CRC-32 and MD5 code against known values and the CRC also against a plain second
 * computation. A file's checksum must equal that of the same bytes in memory, however many pieces
 * the file takes. One CCrc32 object serves all the file calls in turn, so a state left over from
 * an earlier file would show.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "foundation/data/Crc32.h"
#include "foundation/data/Md5Digest.h"
#include "support/TestSupport.h"

TEST(CCrc32, CheckValueAndFiles) {
    EXPECT_EQ(CCrc32::Compute("123456789"), 0xCBF43926u);
    EXPECT_EQ(CCrc32::Compute(""), 0u);

    testsupport::TempDir dir;
    CCrc32 crc;
    // 0 comes back for a path that cannot be read and for an empty file alike, so the value alone
    // does not tell them apart.
    EXPECT_EQ(crc.ChecksumFile((dir / "missing").string()), 0u);
    EXPECT_EQ(crc.ChecksumFile(dir.path().string()), 0u);
    // A FIFO or a device has no checksum; neither blocks nor reads without end.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Nothing opens the FIFO for writing, so a plain blocking open would hang the test here.
    EXPECT_EQ(crc.ChecksumFile((dir / "fifo").string()), 0u);
    EXPECT_EQ(crc.ChecksumFile("/dev/zero"), 0u);
    testsupport::WriteFile(dir / "empty", "");
    EXPECT_EQ(crc.ChecksumFile((dir / "empty").string()), 0u);
    testsupport::WriteFile(dir / "check", "123456789");
    EXPECT_EQ(crc.ChecksumFile((dir / "check").string()), 0xCBF43926u);

    // One full piece, then an empty read; and a piece and a bit.
    for (size_t size : {CCrc32::kPieceSize, CCrc32::kPieceSize + 17, CCrc32::kPieceSize * 2}) {
        std::string bytes(size, '\0');
        // i * 7 alone repeats every 256 bytes; i >> 9 shifts the pattern by one every 512, so
        // neighbouring blocks differ.
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + (i >> 9));
        testsupport::WriteFile(dir / "big", bytes);
        EXPECT_EQ(crc.ChecksumFile((dir / "big").string()), CCrc32::Compute(bytes)) << size;
    }
}

// Eight bytes at a time must give what one byte at a time gives, for every
// length and alignment around the eight-byte steps.
TEST(CCrc32, WideStepsMatchTheByteRule) {
    std::string bytes(80, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 37 + 11);
    for (size_t start = 0; start < 9; ++start)
        for (size_t length = 0; start + length <= bytes.size(); ++length) {
            // The register starts with all bits set and is inverted at the end, so length 0 gives
            // 0xFFFFFFFF ^ 0xFFFFFFFF = 0.
            uint32_t byByte = 0xFFFFFFFF;
            for (size_t i = start; i < start + length; ++i)
                byByte = (byByte >> 8) ^ [](uint32_t c) {
                    // Works out one table entry on the spot: eight right shifts, with the
                    // reflected polynomial folded in whenever the bit shifted out was 1.
                    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
                    return c;
                }((byByte ^ uint8_t(bytes[i])) & 0xFF);
            EXPECT_EQ(CCrc32::Compute(std::string_view(bytes).substr(start, length)), byByte ^ 0xFFFFFFFF)
                << start << "+" << length;
        }
}

TEST(CMD5Digest, Rfc1321Suite) {
    struct Case {
        std::string input;
        const char* digest;
    };
    for (const Case& c : std::vector<Case>{
             {"", "d41d8cd98f00b204e9800998ecf8427e"},
             {"a", "0cc175b9c0f1b6a831c399e269772661"},
             {"abc", "900150983cd24fb0d6963f7d28e17f72"},
             {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
             {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
             {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
              "d174ab98d277d9f5a5611c2c9f419d9f"},
             {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
              "57edf4a22be3c955ac49da2e2107b67a"},
         }) {
        CMD5Digest md5;
        md5.Compute(c.input);
        EXPECT_EQ(md5.ToHex(true), c.digest) << c.input;
        std::string upper = c.digest;
        for (char& ch : upper) ch = static_cast<char>(toupper(ch));
        EXPECT_EQ(md5.ToHex(false), upper);
        EXPECT_TRUE(md5.Matches(c.input));
        std::string changed = c.input.empty() ? "x" : c.input;
        // Flips the lowest bit of the middle byte, so the length stays and only the content
        // differs. Empty input has no byte to flip and is compared with "y" instead.
        changed[changed.size() / 2] ^= 1;
        EXPECT_FALSE(md5.Matches(changed));
    }
}
