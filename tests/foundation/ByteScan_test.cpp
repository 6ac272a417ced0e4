#include "foundation/text/ByteScan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Against a byte-by-byte scan, for every length across the block sizes and
// the tail: the places come in order, once each, for a byte with its high
// bit set and for the zero byte too.
TEST(ByteScan, FindsEveryPlaceOnceInOrder) {
    for (char c : {'\\', '\n', '\xff', '\0'}) {
        uint32_t seed = 7;
        for (size_t n = 0; n <= 70; ++n) {
            std::string text;
            for (size_t i = 0; i < n; ++i) {
                seed = seed * 1103515245u + 12345u;
                const uint32_t pick = (seed >> 16) % 4;
                text += pick == 0 ? c : pick == 1 ? char(c ^ 1) : pick == 2 ? char(c ^ 0x80) : 'a';
            }
            std::vector<size_t> expected, found;
            for (size_t i = 0; i < n; ++i)
                if (text[i] == c) expected.push_back(i);
            ForEachByte(text, c, [&](size_t at) { found.push_back(at); });
            EXPECT_EQ(found, expected) << n << " " << int(c);
            EXPECT_EQ(CountByte(text, c), expected.size()) << n << " " << int(c);
            // A block's hits stay within the text.
            ForEachByteBlock(text, c, [&](size_t at, uint32_t hits) {
                EXPECT_NE(hits, 0u);
                EXPECT_LT(at + size_t(31 - std::countl_zero(hits)), n);
            });
        }
    }
}

// The block test reads past the text only up to where it may, and counts
// only the text's own bytes.
TEST(ByteScan, ContainsByteLooksOnlyAtTheText) {
    for (size_t n = 0; n <= 20; ++n) {
        for (size_t at = 0; at <= n; ++at) {
            // c at place at (none when at == n), and right after the text.
            std::string buffer(n, 'a');
            if (at < n) buffer[at] = '"';
            buffer += "\"" + std::string(20, 'b');
            const std::string_view text(buffer.data(), n);
            for (const char* readable : {buffer.data() + buffer.size(), buffer.data() + n}) {
                EXPECT_EQ(ContainsByte(text, '"', readable), at < n) << n << " " << at;
                EXPECT_FALSE(ContainsByte(text, 'b', readable)) << n << " " << at;
            }
        }
    }
}
