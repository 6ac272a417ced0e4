/*
 * Checks the scrambling and framing of master messages: one worked example byte by byte, round
 * trips over every random byte, input that must be refused, and the built-in random source.
 * Scrambling and unscrambling change the string in place and return false, leaving it alone, when
 * it does not fit.
 */
#include "master/MasterCodec.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;
using namespace master;

namespace {

// A source that always gives the same byte, which makes the scrambled result predictable.
RandomByteSource Fixed(uint8_t value) {
    return [value] { return value; };
}

}  // namespace

TEST(MasterCodec, TheKeepAliveScramblesAndFramesAsTheWorkedExample) {
    std::string message = "\x09\x09"s;
    ASSERT_TRUE(ScrambleMessage(message, Fixed(0x5A)));
    EXPECT_EQ(message, "\x01\x5A\x53\x5A"s);
    // The length in front is four bytes, lowest first, and counts itself: 4 + 4 = 8.
    EXPECT_EQ(FrameMessage(message), "\x08\0\0\0\x01\x5A\x53\x5A"s);
    ASSERT_TRUE(UnscrambleMessage(message));
    EXPECT_EQ(message, "\x09\x09"s);
}

TEST(MasterCodec, EveryRandomByteAndLengthComesBack) {
    for (int random = 0; random < 256; ++random) {
        for (size_t length = 2; length <= 300; ++length) {
            std::string original(length, '\0');
            // 131 is odd, so the pattern runs through all 256 byte values before it repeats.
            for (size_t i = 0; i < length; ++i) original[i] = static_cast<char>((i * 131 + length * 7 + random) & 0xff);
            std::string bytes = original;
            ASSERT_TRUE(ScrambleMessage(bytes, Fixed(uint8_t(random))));
            ASSERT_EQ(bytes.size(), length + 2);
            ASSERT_EQ(uint8_t(bytes[0]), 1);
            ASSERT_EQ(uint8_t(bytes[1]), random);
            ASSERT_TRUE(UnscrambleMessage(bytes)) << random << " " << length;
            ASSERT_EQ(bytes, original) << random << " " << length;
        }
    }
}

TEST(MasterCodec, WhatIsNoMessageIsLeftAsItWas) {
    // The s suffix keeps the zero byte in the last input; a plain literal would end there.
    for (const std::string& input : {""s, "\x01"s, "\x02\x5A\x53\x5A"s, "\x00\x01"s}) {
        SCOPED_TRACE(testing::PrintToString(input));
        std::string bytes = input;
        EXPECT_FALSE(UnscrambleMessage(bytes));
        EXPECT_EQ(bytes, input);
    }
    // Scrambling moves the first two bytes: a shorter message has none to move.
    for (const std::string& input : {""s, "\x09"s}) {
        std::string bytes = input;
        EXPECT_FALSE(ScrambleMessage(bytes, Fixed(0)));
        EXPECT_EQ(bytes, input);
    }
    // The shortest scrambled string is an empty message.
    std::string two = "\x01\x7f"s;
    EXPECT_TRUE(UnscrambleMessage(two));
    EXPECT_EQ(two, "");
}

TEST(MasterCodec, TheDefaultRandomByteVaries) {
    std::string seen;
    for (int i = 0; i < 64; ++i) {
        std::string message = "\x09\x09"s;
        ASSERT_TRUE(ScrambleMessage(message));
        seen += message[1];
    }
    // Byte 1 is the random one. A varying source giving 64 equal bytes is practically impossible.
    EXPECT_NE(seen.find_first_not_of(seen[0]), std::string::npos);
}
