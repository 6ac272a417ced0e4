// Cut and junk answers of every recognised form, and every captured answer,
// through bound and unbound query objects: refused or read within bounds
// (the sanitizer build checks the bounds).
#include <gtest/gtest.h>

#include <random>

#include "QueryHarness.h"

using namespace std::string_literals;
using querytest::BoundRecords;
using querytest::FromHex;
using querytest::RecordingQuery;

namespace {

// One answer of each form the recognition knows.
std::vector<std::string> SampleAnswers() {
    // Being a string object of its own, this joins with + and so keeps "A" or "D" out of the last
    // hex escape: written as "\xffA" the letter would be read as a third hex digit. The s suffix
    // on the texts below keeps their zero bytes, where a plain literal would end at the first one.
    const std::string ff = "\xff\xff\xff\xff"s;
    return {
        "LOGFWD -:27015\0"s + ff + "j",
        "LOGFWD 10.0.0.6:27015\0LOGFWD -:27016\0"s + ff + "A\x01\x02\x03\x04",
        "\\hostname\\Server\\queryid\\1.1\\final\\",
        FromHex("9e4c230000") + "\x01\x02" "Name\0"s,
        "\0QVOX\x00hostname\0x\0\0"s,
        "\x09QVO\x03" "123456\0"s,
        FromHex("7f00000000") + "\x01\x02\x03",
        FromHex("feffffff01020304" "02") + ff + "E\x01\0rule\0value\0"s,
        FromHex("feffffff01020304" "0200" "e004") + ff + "D\x01\0name\0"s,
        ff + "\x01" "statusResponse\n\\sv_hostname\\x\n",
        ff + "9Bad rcon\n",
        ff + "A\x01\x02\x03\x04",
        ff + "D\x01\x00Player\0\x05\0\0\0\0\0\x80\x3f"s,
        ff + "E\x01\0sv_gravity\0" "800\0"s,
        ff + "I\x11Name\0map\0dir\0Game\0\xf0\0\x01\x10\0dl\0\x01" "1.0\0"s,
        ff + "m127.0.0.1:27015\0Name\0map\0dir\0Game\0\x01\x10\x2f"s,
        ff + "lBanned by server\n",
        ff + "RL 01/02/2006 - 10:00:00: text\0"s,
        ff + "challenge rcon 123\n",
        ff + "n\\hostname\\x\n0 50 \"p\"\n",
        ff + "ack",
        ff + "j",
        ff + "print\n\\hostname\\x\n",
        ff + "print\ntext\n",
        ff + "statusResponse\n\\sv_hostname\\x\n0 50 \"p\"\n",
        ff + "infoResponse\n\\hostname\\x",
        ff + "LogMod: StatusResponse\0\x01\x02"s,
        ff + "OGP\0\x03\x01\0"s,
        FromHex("1002ffffffff") + "\x05" "Game",
        FromHex("1402ffffffff") + "\x05" "Game",
        "\xff\xffinfoResponse\0QVOX\x01\0\x02\0hostname\0x\0\0\0"s,
        "\xff\xffprint\0QVOX\x01\0"s,
        FromHex("0000" "0100" "00000000"),
    };
}

// Return values are dropped, because refusing an answer is as good here as reading it; only a read
// out of bounds counts.
void ParseEverywhere(const std::string& datagram) {
    RecordingQuery unbound;
    (void)unbound.ParseAnswer(datagram);
    // Declared ahead of the query bound to it, so it is destroyed after it.
    BoundRecords records;
    records.game = 1;
    RecordingQuery bound;
    bound.BindTo(records);
    (void)bound.ParseAnswer(datagram);
    // The second parse runs on the same object, with whatever state the first one left in it.
    if (bound.flags & QF_NEEDS_BINDING) (void)bound.ParseAnswer(datagram);
}

}  // namespace

TEST(QueryHostile, EveryCutOfEveryFormIsRefusedOrReadWithinBounds) {
    // The seed is fixed and the standard defines the output of mt19937, so a failure comes back
    // with the same junk bytes.
    std::mt19937 random(1234);
    int seed = 0;
    for (const std::string& answer : SampleAnswers()) {
        SCOPED_TRACE(testing::PrintToString(answer));
        querytest::WriteFuzzSeed("query_answer", "sample" + std::to_string(seed++), answer);
        // The range takes in both ends: the empty datagram and the whole answer.
        for (size_t length = 0; length <= answer.size(); ++length) {
            // A copy of exactly the cut length, so that a read past it is
            // a read past the allocation.
            ParseEverywhere(answer.substr(0, length));
        }
        for (int round = 0; round < 20; ++round) {
            std::string junk = answer;
            for (int i = 0; i < 16; ++i) junk += static_cast<char>(random() & 0xff);
            ParseEverywhere(junk);
            std::string flipped = answer;
            // The modulo needs a non-empty answer, which holds for every sample. Only one byte is
            // replaced, so most of the form stays recognisable and the damage can reach the code
            // behind the recognition.
            flipped[random() % flipped.size()] = static_cast<char>(random() & 0xff);
            ParseEverywhere(flipped);
        }
    }
}

TEST(QueryHostile, CapturedAnswersAreReadWithinBounds) {
    std::vector<querytest::CapturedRound> rounds = querytest::LoadAllCaptured();
    if (rounds.empty()) GTEST_SKIP() << "no captured answers here";
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.name);
        for (const std::string& datagram : round.datagrams) {
            ParseEverywhere(datagram);
            // The step grows with the size, so a datagram gets at most 64 cuts: 1400 bytes give a
            // step of 22 and the lengths 0, 22 and so on to 1386. Below 64 bytes every length is
            // tried. The full length is left out, as it was parsed just above.
            for (size_t length = 0; length < datagram.size(); length += 1 + datagram.size() / 64)
                ParseEverywhere(datagram.substr(0, length));
        }
    }
}
