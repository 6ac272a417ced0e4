/*
 * Checks the byte layout MasterWriter produces and how MasterReader takes it apart again. The
 * first test writes a chain of fields, compares the whole message with literal bytes and then
 * reads the fields back in the order they were written, since the bytes carry no mark of which
 * kind comes next. The second gives a fresh reader one field at a time, whole or cut short. There
 * a failed read must leave its output alone, name the field and its offset, and make later reads
 * fail too.
 */
#include "master/MasterMessage.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;
using namespace master;

namespace {

constexpr uint32_t kIp127_0_0_2 = 0x0200007f;  // network order, as CEndpoint holds it

}  // namespace

TEST(MasterMessage, EveryFieldKindWritesItsBytesAndReadsBack) {
    MasterWriter writer(9);
    // Integers go out lowest byte first: 0x1C8A becomes 8a 1c and -2 becomes fe ff ff ff. Text
    // stops at the first NUL, so "cut\0here" leaves only "cut" and its terminator, while counted
    // text puts a four-byte length in front and keeps the NUL inside.
    writer.Byte(10).U16(0x1C8A).U32(0x01020304).I32(-2).Text("abc").Text("cut\0here"s).CountedText("xy\0z"s);
    writer.Ipv4(kIp127_0_0_2, IpOrder::Network).Ipv4(kIp127_0_0_2, IpOrder::Host).Raw("\xde\xad"s);
    // The literal is split because a hex escape takes every hex digit that follows: "\xffabc"
    // would be one escape. The s suffix holds for the joined literal, so its NULs count.
    EXPECT_EQ(writer.Message(), "\x09\x0a\x8a\x1c\x04\x03\x02\x01\xfe\xff\xff\xff" "abc\0" "cut\0"
                                "\x04\0\0\0xy\0z" "\x7f\0\0\x02" "\x02\0\0\x7f" "\xde\xad"s);

    MasterReader reader(writer.Message());
    uint8_t type = 0, sub = 0;
    uint16_t port = 0;
    uint32_t word = 0, network = 0, host = 0;
    int32_t negative = 0;
    std::string text, cut, counted, raw;
    ASSERT_TRUE(reader.Byte(type) && reader.Byte(sub) && reader.U16(port) && reader.U32(word) &&
                reader.I32(negative) && reader.Text(text) && reader.Text(cut) && reader.CountedText(counted) &&
                reader.Ipv4(network, IpOrder::Network) && reader.Ipv4(host, IpOrder::Host) && reader.Raw(2, raw));
    EXPECT_EQ(type, 9);
    EXPECT_EQ(sub, 10);
    EXPECT_EQ(port, 0x1C8A);
    EXPECT_EQ(word, 0x01020304u);
    EXPECT_EQ(negative, -2);
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(cut, "cut");
    EXPECT_EQ(counted, "xy\0z"s);
    EXPECT_EQ(network, kIp127_0_0_2);
    EXPECT_EQ(host, kIp127_0_0_2);
    EXPECT_EQ(raw, "\xde\xad"s);
    EXPECT_EQ(reader.Remaining(), 0u);
    // Reading up to the last byte does not end the reader; only a field that fails to fit does.
    EXPECT_FALSE(reader.Ended());
    EXPECT_EQ(reader.Problem(), "");
}

TEST(MasterMessage, AFieldRunningPastTheEndEndsTheMessageOnce) {
    enum Field { Text, Counted, Count, U32 };
    struct Case {
        std::string bytes;
        Field field;
        bool fits;
        std::string problem;
        // Count compares the announced number times this size with the bytes left after the count.
        size_t recordBytes = 1;
    };
    const Case cases[] = {
        {"name\0rest"s, Text, true, ""},
        {"\0"s, Text, true, ""},
        {"name"s, Text, false, "text at byte 0 runs past the message"},
        {""s, Text, false, "text at byte 0 runs past the message"},
        {"\x02\0\0\0ab"s, Counted, true, ""},
        {"\x03\0\0\0ab"s, Counted, false, "counted text at byte 0 runs past the message"},
        {"\x02\0\0"s, Counted, false, "counted text at byte 0 runs past the message"},
        {"\x03\0\0\0abc"s, Count, true, ""},
        {"\xff\xff\xff\xff" "abc"s, Count, false, "record list at byte 0 runs past the message"},
        // Two records of two bytes each do not fit in three.
        {"\x02\0\0\0abc"s, Count, false, "record list at byte 0 runs past the message", 2},
        {"\x01\x02\x03"s, U32, false, "u32 at byte 0 runs past the message"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        MasterReader reader(c.bytes);
        std::string text = "unset";
        uint32_t number = 77;
        bool fits = false;
        switch (c.field) {
            case Text: fits = reader.Text(text); break;
            case Counted: fits = reader.CountedText(text); break;
            case Count: fits = reader.Count(number, c.recordBytes); break;
            case U32: fits = reader.U32(number); break;
        }
        EXPECT_EQ(fits, c.fits);
        EXPECT_EQ(reader.Ended(), !c.fits);
        EXPECT_EQ(reader.Problem(), c.problem);
        if (c.fits) continue;
        // Nothing was set, and every later read fails without a second report.
        EXPECT_EQ(text, "unset");
        EXPECT_EQ(number, 77u);
        uint8_t byte = 0;
        EXPECT_FALSE(reader.Byte(byte));
        EXPECT_EQ(reader.Problem(), c.problem);
    }
}
