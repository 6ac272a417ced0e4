/*
 * Pins the request rows byte for byte, first as stored and then as sent. The send test passes each
 * row through SendQueryPacket into a RecordingSender, so no socket is needed and the order of the
 * datagrams can be compared. The last test calls the LogMod builder directly to check the length
 * byte it computes from the port text.
 */
#include "query/QueryPackets.h"

#include <gtest/gtest.h>

#include "QueryHarness.h"

using querytest::FromHex;
using querytest::RecordingSender;
using querytest::ToHex;

namespace {

// The address is in network byte order: on a little-endian host 0x0100007f lies in memory as 7f 00
// 00 01, which is 127.0.0.1.
const CEndpoint kServer(0x0100007f, 27015);

}  // namespace

// Both arrays are matched to rows by position alone, so a row added in the middle of the table
// needs its entry at the same place in each.
TEST(QueryPackets, EveryRowHoldsItsBytes) {
    // Hexadecimal of every row as stored, in row order.
    const char* golden[QP_COUNT] = {
        "ffffffff70696e6700",                                  // ping
        "ffffffff64657461696c7300",                            // details
        "ffffffff706c617965727300",                            // players
        "ffffffff72756c657300",                                // rules
        "ffffffff4c6f674d6f643a2047657453746174757300f5000000",  // LogMod
        "ffffffff4c6f674d6f643a204765745374617475730001f5000000",
        "ffffffff54536f7572636520456e67696e6520517565727900",
        "ffffffff55",
        "ffffffff56",
        "ffffffff57",
        "ffffffff73746174757300",
        "ffffffff676574696e666f",  // no zero byte
        "ffffffff67657473746174757300",
        "ffffffff0267657473746174757300",
        "5c62617369635c5c696e666f5c5c72756c65735c00",
        "5c706c61796572735c00",
        "5c6563686f5c51564f5800",
        "5c7374617475735c00",
        "7900000000",
        "7900000001",
        "7900000002",
        "7f00000000",
        "7f00000001",
        "7f00000002",
        "0e02ffffffff",
        "1202ffffffff",
        "9e4c230000ce51564f58",
        "fefd0951564f58",
        "fefd0051564f58000000",
        "ff0000",
        "00ffff01",
        "ffffff01",
        "ffff676574496e666f0051564f58",
        "ffffffff4f475000030000",
        "ffffffff4f475000030100" "3fffffff007f7f7fffffff7f7f",
        "31",
        "32",
    };
    // Many rows hold zero bytes, so a size must not come from a C string: 7900000000 is 5 bytes,
    // but counting up to the first zero would give 1.
    const size_t lengths[QP_COUNT] = {9,  12, 12, 10, 26, 27, 25, 5,  5,  5,  11, 11, 14, 15, 21, 10, 11, 9, 5,
                                      5,  5,  5,  5,  5,  6,  6,  10, 7,  10, 3,  4,  4,  14, 11, 24, 1,  1};
    for (int row = 0; row < QP_COUNT; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(GetQueryPacket(row).size(), lengths[row]);
        EXPECT_EQ(ToHex(GetQueryPacket(row)), golden[row]);
    }
    // A row just outside either end gives an empty packet instead of reading past the table.
    EXPECT_EQ(GetQueryPacket(-1), "");
    EXPECT_EQ(GetQueryPacket(QP_COUNT), "");
}

TEST(QueryPackets, SendPutsEachRowOnTheWire) {
    // The destination differs from the game endpoint in address and port, so mixing them up shows:
    // the LogMod text must carry 27015, not 27016.
    const CEndpoint destination(0x0200007f, 27016);
    CEndpoint game = kServer;
    struct Case {
        int row;
        uint16_t gamePort;
        std::vector<std::string> wire;  // hexadecimal of each datagram, in order
    } cases[] = {
        {QP_HL_PING, 27015, {"ffffffff70696e6700"}},
        {QP_Q3_GETINFO, 27015, {"ffffffff676574696e666f"}},
        // The challenge 0x11223344 goes low byte first.
        {QP_HL2_PLAYERS, 27015, {"ffffffff5544332211"}},
        {QP_HL2_RULES, 27015, {"ffffffff5644332211"}},
        {QP_HL2_CHALLENGE, 27015, {"ffffffff57"}},
        // Direct request with the flag bytes, then the challenge request
        // whose last byte names the row.
        {QP_GS2_RULES, 27015, {"fefd0051564f58ff0000", "fefd0951564f02"}},
        {QP_GS2_PLAYERS, 27015, {"fefd0051564f5800ffff01", "fefd0951564f03"}},
        {QP_GS2_ALL, 27015, {"fefd0051564f58ffffff01", "fefd0951564f04"}},
        {QP_LOGMOD_STATUS, 27015,
         {"ffffffff4c6f674d6f643a2047657453746174757300f5000000" "0f" "4c4f47465744202d3a3237303135" "00ff0f"}},
        {QP_LOGMOD_STATUS2, 5,
         {"ffffffff4c6f674d6f643a204765745374617475730001f5000000" "0b" "4c4f47465744202d3a35" "00ff0f"}},
        {-1, 27015, {}},
        {QP_COUNT, 27015, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        RecordingSender sender;
        game.port = c.gamePort;
        // Every case gets the same challenge, so rows that don't use it also prove that they leave
        // it out.
        sender.SendQueryPacket(destination, c.row, game, 0x11223344);
        std::vector<std::string> wire;
        for (const auto& [bytes, to] : sender.sent) {
            wire.push_back(ToHex(bytes));
            EXPECT_EQ(to, destination);
        }
        // Comparing the whole list catches a missing, extra or swapped datagram, and for the two
        // rows out of range it demands that nothing is sent.
        EXPECT_EQ(wire, c.wire);
    }
}

// The ports cover one, two and five digits. For 27015 the text has 14 characters, so the length
// byte is 15 and the datagram has 26 + 1 + 14 + 1 + 2 = 44 bytes; for port 9 they are 11 and 40.
TEST(QueryPackets, LogModLengthByteCountsTheTextAndItsZero) {
    for (uint16_t port : {1, 9, 10, 27015, 65535}) {
        std::string text = "LOGFWD -:" + std::to_string(port);
        // The builder must leave state alone for this row, so it starts at a value the check can
        // recognise.
        int state = -1;
        std::string datagram =
            BuildRequest_LogMod(QP_LOGMOD_STATUS, GetQueryPacket(QP_LOGMOD_STATUS), CEndpoint(1, port), 0, state);
        EXPECT_EQ(state, -1);
        ASSERT_EQ(datagram.size(), 26 + 1 + text.size() + 1 + 2);
        EXPECT_EQ(static_cast<uint8_t>(datagram[26]), text.size() + 1);
        EXPECT_EQ(datagram.substr(27, text.size()), text);
        EXPECT_EQ(datagram.substr(27 + text.size()), FromHex("00 ff 0f"));
    }
}
