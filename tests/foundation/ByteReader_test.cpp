/*
 * Pins what a byte reader does when its data runs out. A read that fits moves the cursor on; the
 * first that does not marks the overrun and leaves the cursor where it stood. From then on value
 * reads give 0 or an empty text and status reads give false, so a caller can read a run of fields
 * and test for the overrun once at the end.
 */
#include "foundation/data/ByteReader.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

TEST(ByteReader, ValueReadsYieldZeroFromTheFirstReadThatDoesNotFit) {
    const std::string bytes = "\x01\x02\x03\x04\x05\x06"s;
    ByteReader r(bytes);
    EXPECT_EQ(r.U16LE(), 0x0201);
    EXPECT_FALSE(r.Overrun());
    EXPECT_EQ(r.U32LE(), 0x06050403u);
    EXPECT_EQ(r.U8(), 0);  // nothing left
    EXPECT_TRUE(r.Overrun());
    EXPECT_EQ(r.Position(), 6u);

    // A cut value leaves the cursor, and every later read yields 0 though
    // it would fit.
    ByteReader cut(bytes);
    EXPECT_EQ(cut.U32LE(), 0x04030201u);
    // Only 05 06 are left of the four bytes needed, and they are not handed out as a partial
    // value.
    EXPECT_EQ(cut.U32LE(), 0u);
    EXPECT_TRUE(cut.Overrun());
    EXPECT_EQ(cut.Position(), 4u);
    EXPECT_EQ(cut.U8(), 0);
    EXPECT_EQ(cut.NulText(), "");
    uint8_t v = 0;
    EXPECT_FALSE(cut.ReadU8(v));
    EXPECT_FALSE(cut.PeekU8(v));
}

TEST(ByteReader, StatusReadsMarkTheOverrunToo) {
    const std::string bytes = "ab"s;
    ByteReader r(bytes);
    std::string_view text;
    EXPECT_FALSE(r.ReadCString(text));  // no zero byte
    EXPECT_TRUE(r.Overrun());
    EXPECT_EQ(r.Position(), 0u);
    EXPECT_FALSE(r.Skip(1));

    ByteReader seek(bytes);
    // Place 2 is the end of the two bytes and still a valid target; 3 lies past it.
    EXPECT_TRUE(seek.Seek(2));
    EXPECT_FALSE(seek.Overrun());
    EXPECT_FALSE(seek.Seek(3));
    EXPECT_TRUE(seek.Overrun());
}

TEST(ByteReader, NulTextTakesTheRestWhenNoZeroByteFollows) {
    struct Case {
        std::string bytes;
        std::vector<std::string> fields;  // read until the reader is overrun
    } cases[] = {
        {"abc\0def\0"s, {"abc", "def"}},
        {"abc\0def"s, {"abc", "def"}},
        {"\0\0"s, {"", ""}},
        {"abc"s, {"abc"}},
        {""s, {}},
    };
    for (const Case& c : cases) {
        ByteReader r(c.bytes);
        std::vector<std::string> got;
        for (;;) {
            std::string_view field = r.NulText();
            // The mark is tested after the read, as only a read that starts at the end sets it. An
            // empty field is no end sign: two zero bytes give two empty fields.
            if (r.Overrun()) break;
            got.emplace_back(field);
        }
        EXPECT_EQ(got, c.fields) << testing::PrintToString(c.bytes);
        EXPECT_EQ(r.Position(), c.bytes.size());
    }
}

TEST(ByteReader, BigEndianAndViewReads) {
    const std::string bytes = "\x12\x34\x56\x78\x9a\xbc"s;
    ByteReader r(bytes);
    EXPECT_EQ(r.U16BE(), 0x1234);
    EXPECT_EQ(r.View(2), "\x56\x78"s);
    EXPECT_EQ(r.View(3), "");
    EXPECT_TRUE(r.Overrun());
    EXPECT_EQ(r.U16BE(), 0);
}
