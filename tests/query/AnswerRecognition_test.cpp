/*
 * Checks the two steps that sort an incoming datagram by its first bytes, using tables of inputs
 * with the expected kind and offset. RecogniseAnswer looks at the whole datagram and falls back to
 * Ventrilo; RecogniseConnectionless takes what follows the four ff bytes and falls back to None.
 * Many rows come with a near miss, cut short or one byte off, that must land in the fallback.
 */
#include "query/AnswerRecognition.h"

#include <gtest/gtest.h>

#include "QueryHarness.h"

using namespace std::string_literals;
using querytest::FromHex;

namespace {

struct RecognitionCase {
    std::string datagram;
    AnswerKind kind;
    size_t offset;
    // Left at 0 by rows that give only three values; the Quake 2 status rows expect 2 or 3,
    // depending on whether the text began with n or with print.
    int form = 0;
};

std::string Hex(const char* hex) { return FromHex(hex); }

}  // namespace

TEST(AnswerRecognition, EachPrefixTestReachesItsParser) {
    // The offset is where the parser starts reading: two ff bytes, the twelve letters of
    // infoResponse and a zero byte make 15. The s suffix keeps zero bytes inside a literal, which
    // a plain C string would end at. One literal is split after \x03 because a hex escape would
    // swallow the digits 12345 as well. The Unreal 2 rows read the first four bytes as a
    // little-endian word: 78 to 80 hex are accepted and 81 is not.
    const RecognitionCase cases[] = {
        {"LOGFWD -:27015\0\xff\xff\xff\xffj"s, AnswerKind::Forwarded, 0},
        // Exactly the seven bytes: nothing is wrapped, so no wrapper.
        {"LOGFWD "s, AnswerKind::Ventrilo, 0},
        {"\\hostname\\x\\queryid\\1.1"s, AnswerKind::GameSpy, 0},
        {"\\"s, AnswerKind::GameSpy, 0},
        {Hex("9e4c230000") + "rest", AnswerKind::Savage, 5},
        {Hex("9e4c2300"), AnswerKind::Ventrilo, 0},  // cut prefix
        {"\0QVOXrest"s, AnswerKind::GameSpy2, 5},
        {"\0QVOY"s, AnswerKind::Ventrilo, 0},  // another request id
        {"\x09QVO\x03" "12345"s, AnswerKind::GameSpy2Challenge, 4},
        {"\x09QVX\x03"s, AnswerKind::Ventrilo, 0},
        {Hex("78000000"), AnswerKind::Unreal2, 0},
        {Hex("7900000000"), AnswerKind::Unreal2, 0},
        {Hex("7f000000ff"), AnswerKind::Unreal2, 0},
        {Hex("80000000"), AnswerKind::Unreal2, 0},
        {Hex("81000000"), AnswerKind::Ventrilo, 0},
        {Hex("790000"), AnswerKind::Ventrilo, 0},  // three bytes are no word
        {Hex("feffffff010203"), AnswerKind::HalfLifeSplit, 4},
        {Hex("fffffffe010203"), AnswerKind::Ventrilo, 0},  // no server sends these bytes
        {Hex("ffffffff") + "j", AnswerKind::Connectionless, 4},
        {Hex("ffffffff"), AnswerKind::Connectionless, 4},
        {Hex("1002ffffffff") + "x", AnswerKind::Tribes2Info, 6},
        {Hex("1402ffffffff"), AnswerKind::Tribes2Status, 6},
        {Hex("1402ffffff"), AnswerKind::Ventrilo, 0},
        {"\xff\xffinfoResponse\0\x01"s, AnswerKind::Doom3Info, 15},
        {"\xff\xffinfoResponse"s, AnswerKind::Ventrilo, 0},  // without its zero byte
        {"\xff\xffprint\0text"s, AnswerKind::Doom3Print, 8},
        {""s, AnswerKind::Ventrilo, 0},
        {"junk"s, AnswerKind::Ventrilo, 0},
    };
    for (const RecognitionCase& c : cases) {
        // Names the failing row in the output, with unprintable bytes escaped.
        SCOPED_TRACE(testing::PrintToString(c.datagram));
        AnswerMatch m = RecogniseAnswer(c.datagram);
        EXPECT_EQ(m.kind, c.kind);
        EXPECT_EQ(m.offset, c.offset);
    }
}

TEST(AnswerRecognition, EachTypeByteReachesItsParser) {
    // Offsets count from after the ff bytes, so a datagram of four ff bytes and j gives 4 in the
    // first table and 1 here. A type byte alone is not always enough: n needs a backslash behind
    // it, and a and ac are refused while ack is taken. A status text keeps its leading backslash,
    // since the offset stops just before it.
    const RecognitionCase cases[] = {
        {"\x01" "rest"s, AnswerKind::MoHAA, 1},
        {"9reason"s, AnswerKind::Reject, 1},
        {"A\x01\x02\x03\x04"s, AnswerKind::HLChallenge, 1},
        {"D"s, AnswerKind::HLPlayers, 1},
        {"E\x02\0"s, AnswerKind::HLRules, 1},
        {"I\x11"s, AnswerKind::HL2Info, 1},
        {"m127.0.0.1:27015\0"s, AnswerKind::HLInfo, 1},
        {"lBanned by server\n"s, AnswerKind::HLPrint, 1},
        {"RL 01/01/2020 - 12:00:00: text"s, AnswerKind::HL2Log, 1},
        {"challenge rcon 12345\n"s, AnswerKind::RconChallenge, 15},
        {"challenge rcon"s, AnswerKind::None, 0},  // without its blank
        {"challenge"s, AnswerKind::None, 0},
        {"n\\hostname\\x"s, AnswerKind::Quake2Status, 1, 2},
        {"nx"s, AnswerKind::None, 0},
        {"ack"s, AnswerKind::Ack, 1},
        {"a"s, AnswerKind::None, 0},
        {"ac"s, AnswerKind::None, 0},
        {"j"s, AnswerKind::Ack, 1},
        {"print\n\\hostname\\x"s, AnswerKind::Quake2Status, 6, 3},
        {"print\nsome text"s, AnswerKind::QuakePrint, 6},
        {"print\n"s, AnswerKind::QuakePrint, 6},
        {"print"s, AnswerKind::None, 0},
        {"statusResponse\n\\sv_hostname\\x"s, AnswerKind::Quake3Status, 15},
        {"statusResponse"s, AnswerKind::None, 0},
        {"infoResponse\n\\hostname\\x"s, AnswerKind::Quake3Info, 13},
        {"LogMod: StatusResponse\0rest"s, AnswerKind::LogModStatus, 23},
        {"LogMod: StatusResponse"s, AnswerKind::None, 0},
        {"OGP\0\x03"s, AnswerKind::OGP, 4},
        {"OGP"s, AnswerKind::None, 0},
        {"Z"s, AnswerKind::None, 0},
        {""s, AnswerKind::None, 0},
    };
    for (const RecognitionCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.datagram));
        AnswerMatch m = RecogniseConnectionless(c.datagram);
        EXPECT_EQ(m.kind, c.kind);
        EXPECT_EQ(m.offset, c.offset);
        // Two rows share the kind Quake2Status, so only the form tells them apart.
        EXPECT_EQ(m.form, c.form);
    }
}
