/*
 * Checks the byte format of the archive classes and of the address records built on them.
 * ArchiveWriter appends values to a buffer; ArchiveReader takes them back in the same order and
 * throws ArchiveError when bytes are missing or malformed. Archive wraps either one, so that a
 * single record function both stores and loads. Stored bytes are compared with literal hex text as
 * well as read back, since a round trip alone would miss a change made to both sides.
 */
#include "foundation/data/Archive.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <limits>

#include "foundation/data/AddressRecords.h"

namespace {
// Two digits per byte with a space between, so n bytes give 3n - 1 characters;
// CountedStringLengthForms relies on that.
std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a byte from 0x80 up would be negative as a signed char and index before
    // the digits.
    for (unsigned char b : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

uint32_t Ip(const char* dotted) {
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}
}  // namespace

TEST(Archive, CountedStringLengthForms) {
    struct Case {
        size_t length;
        std::string prefix;
    };
    // Lengths up to 254 take one byte; FF announces two little-endian bytes, and FF FF FF four.
    // 0xFFFE would fit in two bytes but takes the long form, because FF FE FF is the wide string
    // marker that MalformedInputIsRefused expects to be refused.
    for (const Case& c : std::vector<Case>{
             {0, "00"},
             {3, "03"},
             {254, "FE"},
             {255, "FF FF 00"},
             {0xFFFD, "FF FD FF"},
             {0xFFFE, "FF FF FF FE FF 00 00"},
             {0x10000, "FF FF FF 00 00 01 00"},
         }) {
        const std::string text(c.length, 'x');
        ArchiveWriter w;
        w.WriteString(text);
        const std::string& bytes = w.Bytes();
        const size_t prefixLength = (c.prefix.size() + 1) / 3;
        ASSERT_EQ(bytes.size(), prefixLength + c.length);
        EXPECT_EQ(Hex(bytes.substr(0, prefixLength)), c.prefix) << c.length;
        ArchiveReader r(bytes);
        EXPECT_EQ(r.ReadString(), text);
        EXPECT_TRUE(r.AtEnd());
    }
}

TEST(Archive, NumbersCountsAndArraysRoundTrip) {
    ArchiveWriter w;
    w.WriteU8(0xAB);
    w.WriteI16(-2);
    w.WriteU32(0x01020304);
    w.WriteI64(-5);
    w.WriteDouble(0.5);
    w.WriteFloat(-1.25f);
    w.WriteCount(3);
    w.WriteCount(0xFFFF);
    w.WriteStringArray({"a", "", "bc"});
    EXPECT_EQ(Hex(w.Bytes().substr(0, 7)), "AB FE FF 04 03 02 01");
    // The numbers before take 1 + 2 + 4 + 8 + 8 + 4 = 27 bytes. Count 3 is the two bytes 03 00;
    // 0xFFFF is the escape for a four-byte count and so has to be written in that form itself.
    EXPECT_EQ(Hex(w.Bytes().substr(27, 8)), "03 00 FF FF FF FF 00 00");

    std::string bytes = w.Take();
    // The last count needs 0xFFFF elements; pad so the check lets it through.
    ArchiveWriter tail;
    tail.WriteBytes(std::string(0xFFFF, '\0'));
    ArchiveReader r(bytes);
    EXPECT_EQ(r.ReadU8(), 0xAB);
    EXPECT_EQ(r.ReadI16(), -2);
    EXPECT_EQ(r.ReadU32(), 0x01020304u);
    EXPECT_EQ(r.ReadI64(), -5);
    EXPECT_EQ(r.ReadDouble(), 0.5);
    EXPECT_EQ(r.ReadFloat(), -1.25f);
    EXPECT_EQ(r.ReadCount(), 3u);
    EXPECT_THROW(r.ReadCount(), ArchiveError);  // 0xFFFF elements in 9 bytes

    std::string padded = bytes + tail.Bytes();
    ArchiveReader again(padded);
    again.Skip(27 + 2);
    EXPECT_EQ(again.ReadCount(), 0xFFFFu);
    EXPECT_EQ(again.ReadStringArray(), (std::vector<std::string>{"a", "", "bc"}));
}

TEST(Archive, MalformedInputIsRefused) {
    struct Case {
        const char* name;
        std::string bytes;
        void (*read)(ArchiveReader&);
    };
    // Rows with zero bytes give their length, as a plain literal would end at the first zero.
    // "\x05" "abc" is split because the letters would otherwise be read as more hex digits of the
    // escape.
    const std::vector<Case> cases = {
        {"empty u32", "", [](ArchiveReader& r) { r.ReadU32(); }},
        {"short u32", std::string("\x01\x02\x03", 3), [](ArchiveReader& r) { r.ReadU32(); }},
        {"string longer than the data", "\x05" "abc", [](ArchiveReader& r) { r.ReadString(); }},
        {"string word length cut", "\xFF\x01", [](ArchiveReader& r) { r.ReadString(); }},
        {"wide string marker", std::string("\xFF\xFE\xFF\x01\x00\x41\x00", 7),
         [](ArchiveReader& r) { r.ReadString(); }},
        {"string of 4 GiB", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF", [](ArchiveReader& r) { r.ReadString(); }},
        {"huge count", "\xFF\xFF\xFF\xFF\xFF\x7F", [](ArchiveReader& r) { r.ReadStringArray(); }},
        {"count beyond data", std::string("\x03\x00\x00\x00", 4), [](ArchiveReader& r) { r.ReadStringArray(); }},
        {"count of wide elements", std::string("\x02\x00\x01\x02\x03\x04\x05", 7),
         [](ArchiveReader& r) { r.ReadCount(4); }},
        {"skip past end", "ab", [](ArchiveReader& r) { r.Skip(3); }},
    };
    for (const Case& c : cases) {
        ArchiveReader r(c.bytes);
        EXPECT_THROW(c.read(r), ArchiveError) << c.name;
    }
    ArchiveReader r(std::string_view("\x05" "abc"));
    try {
        r.ReadString();
        FAIL();
    } catch (const ArchiveError& e) {
        // Offset 1 is behind the length byte, which asks for 5 characters where "abc" has 3.
        EXPECT_STREQ(e.what(), "archive: truncated (5 bytes needed, 3 left) at offset 1");
    }
}

TEST(Archive, BothDirectionsThroughOneRecordFunction) {
    struct Record {
        int32_t a = 0;
        std::string s;
        std::vector<std::string> list;
        void Serialize(Archive& ar) {
            ar.Field(a);
            SerializeStr(ar, s);
            ar.Field(list);
        }
    };
    Record out{-7, "text", {"x", "y"}};
    ArchiveWriter w;
    Archive store(w);
    out.Serialize(store);
    EXPECT_TRUE(store.IsStoring());
    // Misuse by the program, so a logic_error and not the ArchiveError of bad data.
    EXPECT_THROW(store.Reader(), std::logic_error);

    ArchiveReader r(w.Bytes());
    Archive load(r);
    Record in;
    in.Serialize(load);
    EXPECT_EQ(in.a, -7);
    EXPECT_EQ(in.s, "text");
    EXPECT_EQ(in.list, out.list);
    EXPECT_TRUE(r.AtEnd());
}

TEST(AddressRecords, EndpointAndHostAddressBytes) {
    uint32_t ip = Ip("10.1.2.3");
    uint16_t port = 27015;
    ArchiveWriter w;
    Archive store(w);
    SerializeEndpointRecord(store, ip, port);
    // The address keeps its dotted order, while the port is little-endian: 27015 is 0x6987, stored
    // as 87 69.
    EXPECT_EQ(Hex(w.Bytes()), "0A 01 02 03 87 69");

    uint32_t readIp = 0;
    uint16_t readPort = 0;
    ArchiveReader r(w.Bytes());
    Archive load(r);
    SerializeEndpointRecord(load, readIp, readPort);
    EXPECT_EQ(readIp, ip);
    EXPECT_EQ(readPort, 27015);

    for (bool withIp : {true, false}) {
        std::string host = "abc";
        uint32_t hostIp = Ip("1.2.3.4");
        uint16_t hostPort = 80;
        ArchiveWriter hw;
        Archive hstore(hw);
        SerializeHostAddressRecord(hstore, host, hostIp, hostPort, withIp);
        EXPECT_EQ(Hex(hw.Bytes()), withIp ? "03 61 62 63 01 02 03 04 50 00 00 00" : "03 61 62 63 50 00 00 00");

        std::string readHost;
        uint32_t readHostIp = 0;
        uint16_t readHostPort = 0;
        ArchiveReader hr(hw.Bytes());
        Archive hload(hr);
        SerializeHostAddressRecord(hload, readHost, readHostIp, readHostPort, withIp);
        EXPECT_EQ(readHost, "abc");
        // Without a stored address the load sets 0xFFFFFFFF instead of leaving the 0 from before.
        EXPECT_EQ(readHostIp, withIp ? hostIp : 0xFFFFFFFFu);
        EXPECT_EQ(readHostPort, 80);
    }

    // The stored port is 32 bits; only its low 16 bits are the port.
    std::string host;
    uint32_t hostIp = 0;
    uint16_t hostPort = 0;
    // An empty host, then the port field 0x00016935 in little-endian order, of which 0x6935 is
    // kept.
    const std::string wide("\x00\x35\x69\x01\x00", 5);
    ArchiveReader wr(wide);
    Archive wload(wr);
    SerializeHostAddressRecord(wload, host, hostIp, hostPort, false);
    EXPECT_EQ(hostPort, 0x6935);

    // A short record leaves the fields as they were.
    ArchiveReader cut(std::string_view("\x03" "abc\x01\x02", 6));
    Archive cutLoad(cut);
    std::string keptHost = "kept";
    uint32_t keptIp = 7;
    uint16_t keptPort = 9;
    // The host is complete here and only the address is cut, after 2 of its 4 bytes; still not
    // even the host is changed.
    EXPECT_THROW(SerializeHostAddressRecord(cutLoad, keptHost, keptIp, keptPort, true), ArchiveError);
    EXPECT_EQ(keptHost, "kept");
    EXPECT_EQ(keptIp, 7u);
    EXPECT_EQ(keptPort, 9);
}
