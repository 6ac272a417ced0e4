// The Ventrilo status protocol: the scramble codec both ways, the request
// bytes, the captured answers of real servers (in order and shuffled), the
// status text's edge cases and hostile headers and texts.
#include "query/Ventrilo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>

#include "QueryHarness.h"
#include "platform/Clock.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

using namespace std::string_literals;
using querytest::Address;
using querytest::FromHex;
using querytest::Loopback;
using querytest::LoopbackSender;
using querytest::RecordingQuery;
using querytest::ToHex;

namespace {

// Keys from a fixed list, then from a seeded generator.
class TestKeys final : public VentriloKeySource {
public:
    // The defaults leave the fixed list empty and the seed at 1, so a test that passes neither
    // still sees the same keys on each run.
    explicit TestKeys(std::vector<uint32_t> fixed = {}, uint32_t seed = 1) : fixed_(std::move(fixed)), engine_(seed) {}
    // next_ stops at the end of the fixed list. With {0x1234, 0x5678} the first two calls return
    // those values and the third draws from the engine.
    uint32_t Next() override { return next_ < fixed_.size() ? fixed_[next_++] : static_cast<uint32_t>(engine_()); }

private:
    std::vector<uint32_t> fixed_;
    size_t next_ = 0;
    std::mt19937 engine_;
};

// One datagram of an answer: the header words around the data, both
// scrambled with the given keys.
std::string Datagram(std::string_view data, uint16_t partCount = 1, uint16_t partNumber = 0,
                     uint16_t requestId = 7, uint16_t headerKey = 0x2a31, uint16_t dataKey = 0x1357,
                     int totalLength = -1, int length = -1) {
    // The fields are filled from the plain data and scrambling comes last. The checksum is the sum
    // of the bytes handed in, so in a split answer made by Parts a datagram carries the sum of its
    // own slice, not of the whole text.
    VentriloHeader h;
    h.key = headerKey;
    h.command = kVentriloAnswerCommand;
    h.requestId = requestId;
    // A negative length means the real size of the data. Zero and above are taken as given, which
    // lets a test declare a length or total that contradicts the bytes, or a total of 0.
    h.length = static_cast<uint16_t>(length >= 0 ? length : int(data.size()));
    h.totalLength = static_cast<uint16_t>(totalLength >= 0 ? totalLength : int(data.size()));
    h.partCount = partCount;
    h.partNumber = partNumber;
    h.dataKey = dataKey;
    h.checksum = VentriloChecksum(data);
    std::string bytes(data);
    // This must follow the checksum, which is taken over the plain bytes, and must use the same
    // key that went into the header, or the receiver could not undo it.
    VentriloScrambleData(bytes, dataKey);
    return VentriloScrambleHeader(h) + bytes;
}

// The datagrams of a text cut into parts of at most size bytes.
std::vector<std::string> Parts(std::string_view text, size_t size, uint16_t requestId = 7) {
    std::vector<std::string> out;
    // The division rounds up so that a shorter last part is counted: 39 bytes cut at 10 give 4
    // parts, the last of 9 bytes. An empty text gives no parts at all.
    const auto count = static_cast<uint16_t>((text.size() + size - 1) / size);
    // The keys differ from part to part (header 0x3001, 0x3008, ..., data 0x0105, 0x0112, ...), so
    // a parser that reused the keys of an earlier part would fail. The total length is that of the
    // whole text, repeated in each header.
    for (uint16_t i = 0; i < count; ++i)
        out.push_back(Datagram(text.substr(i * size, size), count, i, requestId, uint16_t(0x3000 + i * 7 + 1),
                               uint16_t(0x0100 + i * 13 + 5), int(text.size())));
    return out;
}

// The text of a captured answer, its parts unscrambled and put in order.
std::string AssembledText(const std::vector<std::string>& datagrams, uint16_t& checksum) {
    // The map sorts by part number, so the order of arrival does not matter when the parts are
    // joined below. A repeated number would replace the earlier part.
    std::map<uint16_t, std::string> parts;
    for (const std::string& d : datagrams) {
        const VentriloHeader h = VentriloDecodeHeader(d);
        std::string data = d.substr(kVentriloHeaderSize);
        // The data key travels inside the scrambled header, so the header has to be decoded before
        // the data.
        VentriloDecodeData(data, h.dataKey);
        parts[h.partNumber] = data;
        // The caller gets the checksum of the datagram visited last, which after a shuffle can be
        // any part. Comparing it with the sum of the joined text relies on the captured parts
        // carrying the sum of the whole answer.
        checksum = h.checksum;
    }
    std::string text;
    for (auto& [number, data] : parts) text += data;
    return text;
}

// A text parsed as an answer and interpreted.
struct ParsedText {
    // This enters below the datagram layer: no header, no scrambling and no collection of parts.
    // The family is therefore set by hand, which Query_Ventrilo does for a real datagram, before
    // Apply_Parse interprets what ParseVentriloText stored.
    explicit ParsedText(std::string_view text, int command = kVentriloAnswerCommand) {
        q.parseFamily = PF_VENTRILO;
        used = q.ParseVentriloText(text, command);
        q.Apply_Parse();
    }
    // The address shows up in the parser's log messages, and ClientFieldsAndCounts compares one of
    // them word for word, so changing it here breaks that test.
    RecordingQuery q{Address(10, 0, 0, 9, 3784)};
    bool used = false;
};

// The channel path of a channel number from the channel list of a result
// file, top first.
std::string ExpectedPath(const nlohmann::json& teams, const std::string& cid) {
    // A second, independent way to build the path, used to check the parser against the captured
    // results. It follows the parent ids upwards from the client's channel and stops at an id that
    // is not in the list. An unknown cid gives an empty path.
    std::map<std::string, std::pair<std::string, std::string>> byId;  // cid: name, pid
    for (const auto& t : teams) byId[t["cid"].get<std::string>()] = {t["name"], t["pid"]};
    std::string path;
    auto it = byId.find(cid);
    // The bound of 16 levels matches the one StatusTextEdgeCases demands of the parser and ends
    // the walk when channels name each other as parents.
    for (int level = 0; level < 16 && it != byId.end(); ++level) {
        // The parent goes in front of what was gathered so far: "Sub" first, then "Lobby - Sub".
        // The separator is left out only while the path is empty.
        path = path.empty() ? it->second.first : it->second.first + " - " + path;
        it = byId.find(it->second.second);
    }
    return path;
}

}  // namespace

// The sum of an empty text is 0, and a run of zero bytes sums to 0 as well, so the checksum alone
// cannot tell the two apart. The value for "abc" pins the algorithm itself.
TEST(VentriloCodec, ChecksumOfKnownTexts) {
    EXPECT_EQ(VentriloChecksum("abc"), 0x1EE4);
    EXPECT_EQ(VentriloChecksum(""), 0);
    EXPECT_EQ(VentriloChecksum(std::string(16, '\0')), 0);
}

// Random headers and data go through the encoder and back. The codec has to keep any word intact,
// also ones the answer parser would refuse, such as a nonzero zero word, because it does no
// checking of its own. Both generators are seeded, so a failing round number can be reproduced.
TEST(VentriloCodec, EncodeThenDecodeGivesBackHeaderAndData) {
    TestKeys keys({}, 20240601);
    // The encoders draw their keys from the installed source while this object lives. The source
    // is declared first and so outlives it.
    ScopedVentriloKeys scope(keys);
    std::mt19937 words(77);
    for (int round = 0; round < 100000; ++round) {
        VentriloHeader h;
        h.zero = static_cast<uint16_t>(words());
        h.command = static_cast<uint16_t>(words());
        h.requestId = static_cast<uint16_t>(words());
        h.totalLength = static_cast<uint16_t>(words());
        h.length = static_cast<uint16_t>(words());
        h.partCount = static_cast<uint16_t>(words());
        h.partNumber = static_cast<uint16_t>(words());
        h.checksum = static_cast<uint16_t>(words());
        // Lengths run from 0 to 79, so empty data is covered too.
        std::string data(words() % 80, '\0');
        for (char& c : data) c = static_cast<char>(words());
        const std::string plain = data;

        // The data is scrambled in place and its key returned. This has to come before the header
        // is encoded, since the header carries that key; the golden request bytes depend on the
        // same order of draws.
        const uint16_t dataKey = VentriloEncodeData(data);
        h.dataKey = dataKey;
        // The encoder writes the header key it chose back into h, which is why h.key can be
        // checked below and why the decoded header can be compared with h as a whole.
        const std::string header = VentriloEncodeHeader(h);
        // The low byte of a key is the step and the high byte the start. A step of 0 would send
        // the bytes unscrambled, as StepZeroIsTakenUnscrambled shows for the decoder.
        ASSERT_NE(h.key & 0xFF, 0) << round;
        ASSERT_NE(dataKey & 0xFF, 0) << round;
        ASSERT_NE(h.key >> 8, 0) << round;
        ASSERT_NE(dataKey >> 8, 0) << round;
        ASSERT_LT(h.key, 0x8000);
        ASSERT_LT(dataKey, 0x8000);
        // Empty data cannot differ from itself, and a very short text may come out unchanged by
        // chance, so the check is made only above 8 bytes.
        if (plain.size() > 8) { ASSERT_NE(data, plain) << round; }

        ASSERT_EQ(header.size(), kVentriloHeaderSize);
        ASSERT_EQ(VentriloDecodeHeader(header), h) << round;
        VentriloDecodeData(data, dataKey);
        ASSERT_EQ(data, plain) << round;
    }
}

TEST(VentriloCodec, StepZeroIsTakenUnscrambled) {
    // The key's low byte 0: the 18 bytes after it are the words as they stand.
    const std::string plain = FromHex("4500 0000 0003 0102 0010 0010 0001 0000 1200 beef");
    // The 20 bytes are ten words, high byte first: 4500 is the key, the third word the command,
    // the fourth the request id, the ninth the data key and the last the checksum.
    const VentriloHeader h = VentriloDecodeHeader(plain);
    EXPECT_EQ(h.key, 0x4500);
    EXPECT_EQ(h.command, 3);
    EXPECT_EQ(h.requestId, 0x0102);
    EXPECT_EQ(h.dataKey, 0x1200);
    EXPECT_EQ(h.checksum, 0xbeef);
    std::string data = "plain";
    // The data key 0x1200 has a low byte of 0 as well, so the data comes back as it was.
    VentriloDecodeData(data, 0x1200);
    EXPECT_EQ(data, "plain");
    // Fewer than 20 bytes give no header.
    EXPECT_EQ(VentriloDecodeHeader(plain.substr(0, 19)), VentriloHeader{});
}

// The keys are made from 32 random bits, and a plain cut to 16 bits would let a zero byte through.
// Both makers must avoid that for any input, since a zero step switches the scrambling off.
TEST(VentriloCodec, KeysNeverHaveAZeroStepOrStart) {
    // Random bits whose low byte or start bits are zero still give usable keys.
    for (uint32_t bits : {0u, 0xFFu, 0x100u, 0x8000u, 0xFF00u, 0x12345600u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(bits);
        for (uint16_t key : {VentriloHeaderKey(bits), VentriloDataKey(bits)}) {
            EXPECT_NE(key & 0xFF, 0);
            EXPECT_NE(key >> 8, 0);
            // The top bit stays clear, so together with the check above the start byte lies
            // between 0x01 and 0x7F.
            EXPECT_LT(key, 0x8000);
        }
    }
    // When the bits give no start, the two makers fall back to different values: 0x45 for the
    // header key and 0x01 for the data key.
    EXPECT_EQ(VentriloHeaderKey(0) >> 8, 0x45);
    EXPECT_EQ(VentriloDataKey(0) >> 8, 0x01);
}

// Compares whole requests with fixed bytes. A request is 36 bytes, 20 of header and 16 of data,
// and opens with the header key in clear (56cf). The two rows differ in one byte, 44 against 45,
// which is the command 1 or 2 after scrambling.
TEST(VentriloRequests, GoldenBytesOfBothRows) {
    // Data key from the first bits (0x1247), header key from the second
    // (0x56cf); the request id is the tick's low half.
    platform::ManualClock clock;
    // The request id is read from the clock when the packet is built, so the tick has to be set
    // and the clock installed before anything is sent. 0x12345678 gives the id 0x5678.
    clock.SetTick(0x12345678);
    platform::ScopedClock clockScope(clock);
    struct Case {
        int row;
        const char* hex;
    } cases[] = {
        {QP_VENTRILO_STATUS, "56cff4cc0644e5c6121fec1527f24e79785024ac6271120a7196b26f81582f5354c546ee"},
        {QP_VENTRILO_DETAILS, "56cff4cc0645e5c6121fec1527f24e79785024ac6271120a7196b26f81582f5354c546ee"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // A fresh source for each row starts the list over. With a shared one the second row would
        // draw from the generator and its bytes would not match.
        TestKeys keys({0x1234, 0x5678});
        ScopedVentriloKeys scope(keys);
        querytest::RecordingSender sender;
        sender.SendQueryPacket(Address(10, 0, 0, 9, 3784), c.row, Address(10, 0, 0, 9, 3784), 0);
        ASSERT_EQ(sender.sent.size(), 1u);
        EXPECT_EQ(ToHex(sender.sent[0].first), c.hex);
        // Decoding the sent bytes repeats the check by field, so a failure tells which word is
        // wrong rather than only that the hex differs.
        const VentriloHeader h = VentriloDecodeHeader(sender.sent[0].first);
        EXPECT_EQ(h.command, c.row == QP_VENTRILO_STATUS ? 1 : 2);
        EXPECT_EQ(h.requestId, 0x5678);
        EXPECT_EQ(h.key, 0x56cf);
        EXPECT_EQ(h.dataKey, 0x1247);
    }
}

// Takes real answers from datagram to player list and compares the result with the stored one. The
// codec is checked first through AssembledText, then the same datagrams go through ParseAnswer and
// Apply_Parse, so a failure shows which layer broke.
TEST(VentriloAnswers, CapturedRoundsInOrderAndShuffled) {
    const auto rounds = querytest::LoadCaptured("Ventrilo");
    if (rounds.empty()) GTEST_SKIP() << "the captured answers are absent";
    ASSERT_EQ(rounds.size(), 2u);
    EXPECT_EQ(rounds[0].datagrams.size(), 10u);
    EXPECT_EQ(rounds[1].datagrams.size(), 8u);
    // The fixed seed keeps the shuffled order the same from run to run.
    std::mt19937 shuffle(5);
    for (const auto& round : rounds) {
        for (bool shuffled : {false, true}) {
            SCOPED_TRACE(round.name + (shuffled ? " shuffled" : ""));
            std::vector<std::string> datagrams = round.datagrams;
            if (shuffled) std::shuffle(datagrams.begin(), datagrams.end(), shuffle);
            uint16_t carried = 0;
            const std::string text = AssembledText(datagrams, carried);
            EXPECT_EQ(VentriloChecksum(text), carried);
            if (round.name == "Ventrilo/1") { EXPECT_EQ(carried, 0xC772); }

            platform::ManualClock clock;
            // A new store for each pass keeps parts of the ordered pass from completing the
            // shuffled one.
            CPendingAnswers pending(clock);
            RecordingQuery q(Address(78, 129, 193, 68, 3808), &pending);
            for (size_t i = 0; i < datagrams.size(); ++i) {
                const bool used = q.ParseAnswer(datagrams[i]);
                // The answer is used at the last datagram to arrive, whatever its part number:
                // completion depends on having the parts, not on seeing the highest one.
                EXPECT_EQ(used, i + 1 == datagrams.size()) << i;
            }
            // A completed collection is removed from the store, not left for the sweep.
            EXPECT_EQ(pending.splitAnswers.Size(), 0u);
            if (!shuffled) {
                // Raw datagrams for the fuzz target (an even first byte).
                std::string seedName = round.name;
                // The name becomes part of a file name, where a slash would mean a directory:
                // "Ventrilo/1" turns into "Ventrilo_1_0" for its first datagram.
                std::replace(seedName.begin(), seedName.end(), '/', '_');
                for (size_t i = 0; i < datagrams.size(); ++i)
                    querytest::WriteFuzzSeed("query_ventrilo", seedName + "_" + std::to_string(i),
                                             std::string(1, '\0') + datagrams[i]);
            }
            // ParseAnswer has only gathered and parsed the text. The info, rules and players
            // compared below are read after this call.
            q.Apply_Parse();
            const nlohmann::json& r = round.result;
            EXPECT_EQ(q.parseFamily, PF_VENTRILO);
            EXPECT_EQ(q.game, 52);
            EXPECT_EQ(q.info.name, r["name"].get<std::string>());
            EXPECT_EQ(q.info.players, std::stoi(r["clientcount"].get<std::string>()));
            EXPECT_EQ(q.info.maxPlayers, std::stoi(r["maxclients"].get<std::string>()));
            EXPECT_EQ(q.info.password, std::stoi(r["auth"].get<std::string>()) != 0);
            EXPECT_EQ(q.info.os, 2);  // Linux-i386
            EXPECT_EQ(q.rules.GetStringOr("PLATFORM", ""), r["platform"].get<std::string>());
            EXPECT_FALSE(q.info.version.empty());
            EXPECT_EQ(q.rules.GetStringOr("CHANNELCOUNT", ""), r["channelcount"].get<std::string>());
            const auto& players = r["players"];
            ASSERT_EQ(q.players.size(), players.size());
            for (size_t i = 0; i < players.size(); ++i) {
                SCOPED_TRACE(i);
                // Players are numbered from 1 in the order of the CLIENT lines.
                EXPECT_EQ(q.players[i].number, i + 1);
                EXPECT_EQ(q.players[i].name, players[i]["name"].get<std::string>());
                EXPECT_EQ(q.players[i].ping, std::stoi(players[i]["ping"].get<std::string>()));
                EXPECT_EQ(q.players[i].time, std::stoi(players[i]["sec"].get<std::string>()));
                EXPECT_EQ(q.players[i].team, ExpectedPath(r["teams"], players[i]["cid"].get<std::string>()));
            }
            // The escaped commas of a value are decoded.
            EXPECT_EQ(q.rules.GetStringOr("VOICEFORMAT", "").find('%'), std::string::npos);
            // The streamed message is evaluated only when the check fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(q.logs.empty()) << q.logs.front();
        }
    }
}

TEST(VentriloAnswers, CapturedRoundThroughTheGameSpyFallThrough) {
    // A header key whose high byte is '\' makes the datagram look like a
    // GameSpy answer; without a "queryid" pair it still reaches this parser.
    const auto rounds = querytest::LoadCaptured("Ventrilo");
    if (rounds.empty()) GTEST_SKIP() << "the captured answers are absent";
    platform::ManualClock clock;
    CPendingAnswers pending(clock);
    RecordingQuery q(Address(78, 129, 193, 68, 3808), &pending);
    const auto& datagrams = rounds[0].datagrams;
    for (size_t i = 0; i < datagrams.size(); ++i) {
        VentriloHeader h = VentriloDecodeHeader(datagrams[i]);
        // 0x5C is the backslash. The low byte i * 17 + 3 runs from 0x03 to 0x9C over the ten
        // datagrams, so it never becomes 0 and never carries into the high byte.
        h.key = static_cast<uint16_t>(0x5C00 | (i * 17 + 3));
        // Only the header is scrambled anew. The data stays as captured, because its own key is a
        // header field and has not changed.
        const std::string rekeyed = VentriloScrambleHeader(h) + datagrams[i].substr(kVentriloHeaderSize);
        ASSERT_EQ(rekeyed[0], '\\');
        EXPECT_EQ(q.ParseAnswer(rekeyed), i + 1 == datagrams.size()) << i;
    }
    q.Apply_Parse();
    EXPECT_EQ(q.info.name, "tan.cleanvoice.ru");
    EXPECT_EQ(q.players.size(), 14u);
}

// Both protocols can start with a backslash, so the first byte does not settle the route. The test
// pins the rule with two datagrams that each pass the Ventrilo checks: one without a "queryid"
// pair and one with it.
TEST(VentriloAnswers, GameSpyLikeDatagramsTakeTheirRoute) {
    // No store of pending answers is bound here; an answer of a single part does not need one.
    RecordingQuery unbound;
    // '\' and a plain single-part answer: Ventrilo.
    const std::string answer = Datagram("NAME: X\nCHANNELCOUNT: 0\n", 1, 0, 7, 0x5C21);
    ASSERT_EQ(answer[0], '\\');
    EXPECT_TRUE(unbound.ParseAnswer(answer));
    EXPECT_EQ(unbound.parseFamily, PF_VENTRILO);
    // A datagram that passes the Ventrilo checks but carries a "queryid" key
    // is a GameSpy answer and never reaches the Ventrilo parser.
    const std::string scrambled = "\\\\queryid\\1\\";
    std::string plain = scrambled;
    // Works backwards: these are the bytes wanted on the wire, so decoding them gives the plain
    // data whose scrambled form reads as the "queryid" text. The length and checksum are then
    // taken from that plain data.
    VentriloDecodeData(plain, 0x0203);
    VentriloHeader h;
    h.key = 0x5C20;
    h.command = kVentriloAnswerCommand;
    h.totalLength = h.length = static_cast<uint16_t>(plain.size());
    h.partCount = 1;
    h.dataKey = 0x0203;
    h.checksum = VentriloChecksum(plain);
    std::string both;
    // Another backslash in the header would shift the pairs. With just the leading one, the other
    // 19 header bytes are the first key, the doubled backslash gives it an empty value, and
    // "queryid" lands in the place of a key with the value 1.
    do {
        // A key whose header holds no further '\\'.
        ++h.key;
        both = VentriloScrambleHeader(h) + scrambled;
    } while (std::count(both.begin(), both.begin() + kVentriloHeaderSize, '\\') != 1);
    ASSERT_EQ(std::count(both.begin(), both.begin() + kVentriloHeaderSize, '\\'), 1);
    RecordingQuery direct;
    bool recognised = false;
    // Proves that the Ventrilo parser would accept these bytes when asked directly, so the
    // different outcome below comes from the routing.
    EXPECT_TRUE(direct.Query_Ventrilo(both, recognised));
    RecordingQuery routed;
    routed.ParseAnswer(both);
    EXPECT_NE(routed.parseFamily, PF_VENTRILO);
    EXPECT_FALSE(routed.flags & QF_GAME);
}

// Ventrilo datagrams have no fixed signature, so recognition rests on the header words agreeing
// with each other and with the size. Real answers of other protocols must not pass by accident, or
// they would be taken away from their own parsers.
TEST(VentriloAnswers, NoOtherCapturePassesTheHeaderChecks) {
    const auto rounds = querytest::LoadAllCaptured();
    if (rounds.empty()) GTEST_SKIP() << "the captured answers are absent";
    int checked = 0;
    for (const auto& round : rounds) {
        if (round.name.starts_with("Ventrilo/")) continue;
        for (const std::string& d : round.datagrams) {
            RecordingQuery q;
            // Starts as true so that the check below also proves that the method writes the flag
            // when it refuses.
            bool recognised = true;
            EXPECT_FALSE(q.Query_Ventrilo(d, recognised));
            EXPECT_FALSE(recognised) << round.name;
            ++checked;
        }
    }
    // Guards against a test that passes because hardly any datagrams were loaded.
    EXPECT_GT(checked, 50);
}

TEST(VentriloAnswers, StatusTextEdgeCases) {
    const std::string chain = [] {
        // Channel n's parent is n - 1; a client in channel 20.
        std::string t = "CHANNELCOUNT: 20\n";
        // Channel 1 names parent 0, which no line defines, so the chain ends there. From c20
        // upwards 16 names reach c5, and c1 to c4 are cut off.
        for (int n = 1; n <= 20; ++n)
            t += "CHANNEL: CID=" + std::to_string(n) + ",PID=" + std::to_string(n - 1) + ",NAME=c" +
                 std::to_string(n) + "\n";
        return t + "CLIENT: CID=20,NAME=deep\n";
    }();
    // A null rule or team skips that check, while an empty team demands a first client without a
    // channel path. In the escape cases a %41 as the very last bytes stays as it is, but is
    // decoded once a line end follows.
    struct Case {
        const char* what;
        std::string text;
        const char* rule;       // a rule to look at, with its value
        // "<absent>" demands that the rule does not exist, because it is also the default handed
        // to the lookup. The uptime value adds days, hours, minutes and seconds: 90061 is 86400 +
        // 3600 + 60 + 1, hence 1:01:01:01.
        const char* ruleValue;
        const char* team;       // the first client's channel path ("" for none)
        const char* name;       // the first client's name
        // 0 stands for no known system, 1 for Windows and 2 for Linux. Windows is matched by case,
        // Linux is not.
        int os;
    } cases[] = {
        {"escaped blank", "CHANNELCOUNT: 0\nNAME: A%20B\n", "NAME", "A B", nullptr, nullptr, 0},
        {"escape ending the text stays", "CHANNELCOUNT: 0\nNAME: A%41", "NAME", "A%41", nullptr, nullptr, 0},
        {"escape before a line end", "CHANNELCOUNT: 0\nNAME: A%41\r\n", "NAME", "AA", nullptr, nullptr, 0},
        {"percent at the end", "CHANNELCOUNT: 0\nNAME: 100%", "NAME", "100%", nullptr, nullptr, 0},
        {"escape cut short", "CHANNELCOUNT: 0\nNAME: x%4", "NAME", "x%4", nullptr, nullptr, 0},
        {"no hexadecimal digits", "CHANNELCOUNT: 0\nNAME: %zz!\n", "NAME", "%zz!", nullptr, nullptr, 0},
        {"decoded once", "CHANNELCOUNT: 0\nNAME: %2541\n", "NAME", "%41", nullptr, nullptr, 0},
        {"uptime", "CHANNELCOUNT: 0\nUPTIME: 90061\n", "UPTIME", "90061 (1:01:01:01)", nullptr, nullptr, 0},
        {"capital WIN32 names no system", "CHANNELCOUNT: 0\nPLATFORM: WIN32\n", "PLATFORM", "WIN32", nullptr,
         nullptr, 0},
        {"Windows", "CHANNELCOUNT: 0\nPLATFORM: win32\n", "PLATFORM", "win32", nullptr, nullptr, 1},
        {"Win32 names no system either", "CHANNELCOUNT: 0\nPLATFORM: Win32\n", "PLATFORM", "Win32", nullptr, nullptr, 0},
        {"Linux in any case", "CHANNELCOUNT: 0\nPLATFORM: LINUX-x86_64\n", "PLATFORM", "LINUX-x86_64", nullptr,
         nullptr, 2},
        {"channel path", "CHANNELCOUNT: 2\nCHANNEL: CID=1,PID=0,NAME=Lobby\nCHANNEL: CID=2,PID=1,NAME=Sub\n"
                         "CLIENT: UID=4,CID=2,PING=30,SEC=5,NAME=Ann\n",
         nullptr, nullptr, "Lobby - Sub", "Ann", 0},
        {"client in no channel", "CHANNELCOUNT: 0\nCLIENT: CID=0,NAME=Bob\n", nullptr, nullptr, "", "Bob", 0},
        {"unknown channel", "CHANNELCOUNT: 0\nCLIENT: CID=9,NAME=Bob\n", nullptr, nullptr, "", "Bob", 0},
        {"later channel of a number replaces", "CHANNELCOUNT: 2\nCHANNEL: CID=1,NAME=Old\nCHANNEL: CID=1,NAME=New\n"
                                               "CLIENT: CID=1,NAME=Bob\n",
         nullptr, nullptr, "New", "Bob", 0},
        {"channel loop is bounded", "CHANNELCOUNT: 2\nCHANNEL: CID=1,PID=2,NAME=A\nCHANNEL: CID=2,PID=1,NAME=B\n"
                                    "CLIENT: CID=1,NAME=Bob\n",
         nullptr, nullptr, "B - A - B - A - B - A - B - A - B - A - B - A - B - A - B - A", "Bob", 0},
        {"16 levels at most", chain, nullptr, nullptr,
         "c5 - c6 - c7 - c8 - c9 - c10 - c11 - c12 - c13 - c14 - c15 - c16 - c17 - c18 - c19 - c20", "deep", 0},
        // An escaped comma or equals sign stays inside its field; an escaped
        // line break stays inside its value and forges no line.
        {"escaped separators", "CHANNELCOUNT: 1\nCHANNEL: CID=1,NAME=a%2Cb%3Dc\n"
                               "CLIENT: CID=1,NAME=Smith%2C John%0ACLIENTCOUNT: 99\n",
         "CLIENTCOUNT", "<absent>", "a,b=c", "Smith, John\nCLIENTCOUNT: 99", 0},
        {"bytes that are no UTF-8", "CHANNELCOUNT: 0\nNAME: \xff\xfe%C3\nCLIENT: NAME=\xc3\x28%80x\n", "NAME",
         "\xff\xfe\xc3", "", "\xc3\x28\x80x", 0},
        {"lines without a separator", "CHANNELCOUNT: 0\n:\nNAME:x\n: \nNAME: y\n", "NAME", "y", nullptr, nullptr,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParsedText p(c.text);
        EXPECT_TRUE(p.used);
        // These four flags are expected in every case because each text has a CHANNELCOUNT line;
        // without it only the ping counts, as StatusAnswersWithoutChannelsOnlyCountAsPing shows.
        EXPECT_EQ(p.q.flags & (QF_RULES | QF_INFO | QF_PLAYERS | QF_GAME),
                  uint32_t(QF_RULES | QF_INFO | QF_PLAYERS | QF_GAME));
        if (c.rule) { EXPECT_EQ(p.q.rules.GetStringOr(c.rule, "<absent>"), c.ruleValue); }
        if (c.team) {
            // Stops the case here, since reading players[0] of an empty list would be undefined.
            ASSERT_FALSE(p.q.players.empty());
            EXPECT_EQ(p.q.players[0].team, c.team);
            EXPECT_EQ(p.q.players[0].name, c.name);
        }
        EXPECT_EQ(p.q.info.os, c.os);
    }
}

// Numbers from the text are stored in narrower fields and wrap instead of being refused, a client
// line may lack most of its fields, and an unknown field is logged without losing the client.
TEST(VentriloAnswers, ClientFieldsAndCounts) {
    ParsedText p("NAME: Voice\nAUTH: 1\nCLIENTCOUNT: 70000\nMAXCLIENTS: 40\nVERSION: 3.0.6\nCHANNELCOUNT: 0\n"
                 "CLIENT: ADMIN=1,UID=12,PHAN=0,PING=70000,SEC=61,NAME=Ann,COMM=hi,X=y\n"
                 "CLIENT: UID=13\n"
                 "CLIENT: UID=14,SEC=-5,NAME=Early\n");
    EXPECT_EQ(p.q.info.name, "Voice");
    EXPECT_TRUE(p.q.info.password);
    // 70000 - 65536 = 4464 is what remains in 16 bits; the ping below wraps to the same number.
    EXPECT_EQ(p.q.info.players, uint16_t(70000));  // 16 bits
    EXPECT_EQ(p.q.info.maxPlayers, 40);
    EXPECT_EQ(p.q.info.version, "3.0.6");
    ASSERT_EQ(p.q.players.size(), 3u);
    EXPECT_EQ(p.q.players[0].userId, 12u);
    EXPECT_EQ(p.q.players[0].ping, int16_t(70000));
    EXPECT_EQ(p.q.players[0].time, 61);
    EXPECT_EQ(p.q.players[0].name, "Ann");
    EXPECT_EQ(p.q.players[1].number, 2);
    EXPECT_EQ(p.q.players[1].userId, 13u);  // kept without a name
    // A negative time is kept as sent and shown as none.
    EXPECT_EQ(p.q.players[2].time, -5);
    EXPECT_EQ(p.q.players[2].ShownTime(), 0u);
    EXPECT_EQ(p.q.players[0].ShownTime(), 61u);
    // Only X is reported. ADMIN, PHAN and COMM are known keys and pass without a message, and so
    // does the negative time.
    ASSERT_EQ(p.q.logs.size(), 1u);
    EXPECT_EQ(p.q.logs[0], "CServerQuery::Apply_Parse_Ventrilo: (10.0.0.9:3784) Invalid player key: X='y'");
}

TEST(VentriloAnswers, StatusAnswersWithoutChannelsOnlyCountAsPing) {
    ParsedText plain("NAME: Voice\nCLIENTCOUNT: 3\n");
    EXPECT_TRUE(plain.used);
    // The flag word is compared as a whole, so any further flag would fail the test. The name and
    // client count in the text are dropped, which the empty name below confirms.
    EXPECT_EQ(plain.q.flags, uint32_t(QF_GAME | QF_ANSWERED));
    EXPECT_TRUE(plain.q.players.empty());
    EXPECT_EQ(plain.q.info.name, "");

    // An answer of command 1 sets the game and the family only.
    RecordingQuery q;
    bool recognised = false;
    VentriloHeader h;
    h.key = 0x1111;
    // The command is 1, the one a status request carries, where Datagram would fill in
    // kVentriloAnswerCommand. The header is therefore built by hand, with both lengths set to the
    // 7 bytes of the text.
    h.command = 1;
    h.totalLength = h.length = 7;
    h.partCount = 1;
    h.dataKey = 0x0203;
    std::string data = "NAME: x";
    VentriloScrambleData(data, h.dataKey);
    EXPECT_TRUE(q.Query_Ventrilo(VentriloScrambleHeader(h) + data, recognised));
    EXPECT_TRUE(recognised);
    EXPECT_EQ(q.flags, uint32_t(QF_GAME));
    EXPECT_EQ(q.parseFamily, PF_VENTRILO);
    EXPECT_TRUE(q.rules.empty());
}

// Separates two kinds of failure. A header that contradicts itself or the datagram is not
// recognised and leaves nothing in the store; a sound header whose answer is incomplete is
// recognised but not used, and its parts wait.
TEST(VentriloAnswers, HostileHeadersAndCollections) {
    const std::string text = "NAME: N\nCHANNELCOUNT: 0\nCLIENT: NAME=a\n";
    // The two cases with a wrong length declare a total of 100, so the total is not below the
    // length and the mismatch with the datagram is the one reason left to refuse them.
    struct Case {
        const char* what;
        std::vector<std::string> datagrams;
        bool recognised;  // of every datagram
        bool used;        // of the last
        size_t waiting;   // collections left
    } cases[] = {
        {"part count 0", {Datagram(text, 0, 0)}, false, false, 0},
        {"part count 33", {Datagram(text, 33, 0)}, false, false, 0},
        {"part number at the count", {Datagram(text, 2, 2)}, false, false, 0},
        {"length above the datagram", {Datagram(text, 1, 0, 7, 0x2a31, 0x1357, 100, int(text.size()) + 1)},
         false, false, 0},
        {"length below the datagram", {Datagram(text, 1, 0, 7, 0x2a31, 0x1357, 100, int(text.size()) - 1)},
         false, false, 0},
        {"total below the length", {Datagram(text, 1, 0, 7, 0x2a31, 0x1357, 3)}, false, false, 0},
        {"fewer than 20 bytes", {Datagram(text).substr(0, 19)}, false, false, 0},
        {"one part of no bytes", {Datagram("")}, true, true, 0},
        {"a part missing", {Parts(text, 10)[0], Parts(text, 10)[2]}, true, false, 1},
        {"parts in reverse", [&] {
             // Part 0 arrives last here and completes the answer.
             auto p = Parts(text, 10);
             std::reverse(p.begin(), p.end());
             return p;
         }(),
         true, true, 0},
        {"the same part twice", {Parts(text, 10)[0], Parts(text, 10)[0]}, true, false, 1},
        // A new count starts the collection over: the three parts of the
        // first count are forgotten.
        {"count changed mid-answer", [&] {
             // The text of 39 bytes gives four parts at 10 bytes and two at 20. Each change of
             // count starts over: second[0] drops two parts, first[2] drops second[0], and
             // second[1] drops first[2] and first[3]. One part of two is left, so one collection
             // waits.
             auto first = Parts(text, 10);
             auto second = Parts(text, 20);
             return std::vector<std::string>{first[0], first[1], second[0], first[2], first[3], second[1]};
         }(),
         true, false, 1},
        {"count changed, then completed", [&] {
             // Here the new count is not interrupted: second[0] drops the two old parts and
             // second[1] completes the pair.
             auto first = Parts(text, 10);
             auto second = Parts(text, 20);
             return std::vector<std::string>{first[0], first[1], second[0], second[1]};
         }(),
         true, true, 0},
        {"32 parts of no bytes", [] {
             std::vector<std::string> p;
             // 32 is the highest part count accepted, since 33 is refused above. Although all 32
             // numbers arrive, parts of no bytes do not finish the answer, and the collection
             // stays in the store.
             for (uint16_t i = 0; i < 32; ++i) p.push_back(Datagram("", 32, i, 9, 0x1101, 0x0101, 0));
             return p;
         }(),
         true, false, 1},
        {"zero word not zero", {[&] {
             // Takes a valid datagram apart and changes one header word, so nothing but that word
             // can be the reason for refusing it.
             VentriloHeader h = VentriloDecodeHeader(Datagram(text));
             h.zero = 1;
             return VentriloScrambleHeader(h) + Datagram(text).substr(kVentriloHeaderSize);
         }()},
         false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ManualClock clock;
        CPendingAnswers pending(clock);
        RecordingQuery q(Address(10, 0, 0, 9, 3784), &pending);
        bool used = false;
        for (size_t i = 0; i < c.datagrams.size(); ++i) {
            // Starts as the opposite of what is expected, so a call that left the flag alone would
            // fail the check.
            bool recognised = !c.recognised;
            used = q.Query_Ventrilo(c.datagrams[i], recognised);
            EXPECT_EQ(recognised, c.recognised) << i;
            if (i + 1 < c.datagrams.size()) { EXPECT_FALSE(used) << i; }
        }
        EXPECT_EQ(used, c.used);
        EXPECT_EQ(pending.splitAnswers.Size(), c.waiting);
        if (used) {
            q.Apply_Parse();
            // The text has one client. The answer of no bytes is used as well but yields no rules,
            // and so no players.
            EXPECT_EQ(q.players.size(), (q.flags & QF_RULES) ? 1u : 0u);
        }
        // Stale collections go with the sweep.
        clock.Advance(CPendingAnswers::kSplitAgeMs);
        pending.CheckPendingAnswers({});
        EXPECT_EQ(pending.splitAnswers.Size(), 0u);
    }
}

TEST(VentriloAnswers, CollectionsAreKeptApartAndBounded) {
    const std::string text = "CHANNELCOUNT: 0\nNAME: one\n";
    platform::ManualClock clock;
    CPendingAnswers pending(clock);
    // Two senders and two request ids interleaved: four collections.
    auto a = Parts(text, 8, 1);
    auto b = Parts(text, 8, 2);
    RecordingQuery fromA(Address(10, 0, 0, 1, 3784), &pending);
    RecordingQuery fromB(Address(10, 0, 0, 2, 3784), &pending);
    // The 26 bytes cut at 8 give four parts, and the loop holds back the last one, so no
    // collection can complete yet.
    for (size_t i = 0; i + 1 < a.size(); ++i) {
        bool recognised = false;
        EXPECT_FALSE(fromA.Query_Ventrilo(a[i], recognised));
        EXPECT_FALSE(fromA.Query_Ventrilo(b[i], recognised));
        EXPECT_FALSE(fromB.Query_Ventrilo(a[i], recognised));
    }
    // A collection belongs to one sender and one request id. Open are fromA with ids 1 and 2 and
    // fromB with id 1; merging any two would lower the count.
    EXPECT_EQ(pending.splitAnswers.Size(), 3u);
    bool recognised = false;
    EXPECT_TRUE(fromA.Query_Ventrilo(a.back(), recognised));
    // Completing one answer removes that collection and leaves the other two waiting.
    EXPECT_EQ(pending.splitAnswers.Size(), 2u);

    // Parts that would hold more than the collection limit drop the set.
    const std::string big(60000, 'x');
    RecordingQuery q(Address(10, 0, 0, 3, 3784), &pending);
    // The first part alone is accepted and waits. Its declared total of 65000 still fits the
    // 16-bit header word.
    EXPECT_FALSE(q.Query_Ventrilo(Datagram(big, 3, 0, 5, 0x1101, 0x0101, 65000), recognised));
    EXPECT_EQ(pending.splitAnswers.Size(), 3u);
    // 60000 + 6000 bytes is also more than the declared 65000. The count falls from 3 back to 2,
    // so the oversized set goes and the unrelated ones stay, while the header itself still counts
    // as recognised.
    EXPECT_FALSE(q.Query_Ventrilo(Datagram(big.substr(0, 6000), 3, 1, 5, 0x1101, 0x0101, 65000), recognised));
    EXPECT_TRUE(recognised);
    EXPECT_EQ(pending.splitAnswers.Size(), 2u);

    // Without the collections a split answer is recognised and refused.
    RecordingQuery alone;
    EXPECT_FALSE(alone.Query_Ventrilo(a[0], recognised));
    EXPECT_TRUE(recognised);
}

TEST(VentriloFields, SplitAtCommasAndEquals) {
    // Four entries remain: the piece without an equals sign and the empty piece between the commas
    // are dropped. The cut is made at the first equals sign, so "a=b" stays whole, and an empty
    // key or an empty value is kept.
    const CConfigValue f = ParseVentriloFields("CID=1,noequals,,NAME=a=b,=empty,PID=");
    EXPECT_EQ(f.GetSize(), 4u);
    EXPECT_EQ(f.GetEntry("CID").GetString(), "1");
    EXPECT_EQ(f.GetEntry("NAME").GetString(), "a=b");
    EXPECT_EQ(f.GetEntry("").GetString(), "empty");
    EXPECT_EQ(f.GetEntry("PID").GetString(), "");
    EXPECT_EQ(ParseVentriloFields("").GetSize(), 0u);
    // The kept escapes of the separators are decoded after the split.
    const CConfigValue kept = ParseVentriloFields("NAME=a%2Cb%3D%25%41");
    // Decodes %2C, %3D and %25 in one pass and leaves %41 alone. The percent sign that came from
    // %25 is not read again, so it does not join with what follows it.
    EXPECT_EQ(kept.GetEntry("NAME").GetString(), "a,b=%%41");
}

namespace {

// The channels are nested three deep, and two values hold escaped commas. A client in channel 3
// thus checks both the path and the decoding: "Lobby - Raid, night - Healers". One client is in
// channel 0, which is not listed.
const char kPeerStatus[] =
    "NAME: Loop Voice\nPHONETIC: Loop\nCOMMENT: \nAUTH: 1\nMAXCLIENTS: 20\nVOICECODEC: 3,Speex\n"
    "VOICEFORMAT: 31,32 KHz%2C 16 bit%2C 9 Qlty\nUPTIME: 3725\nPLATFORM: Linux-i386\nVERSION: 3.0.6\n"
    "CHANNELCOUNT: 3\nCHANNELFIELDS: CID,PID,PROT,NAME,COMM\n"
    "CHANNEL: CID=1,PID=0,PROT=0,NAME=Lobby,COMM=\n"
    "CHANNEL: CID=2,PID=1,PROT=0,NAME=Raid%2C night,COMM=\n"
    "CHANNEL: CID=3,PID=2,PROT=1,NAME=Healers,COMM=bring tea\n"
    "CLIENTCOUNT: 3\nCLIENTFIELDS: ADMIN,CID,PHAN,PING,SEC,NAME,COMM\n"
    "CLIENT: ADMIN=1,CID=3,PHAN=0,PING=42,SEC=600,NAME=Ann,COMM=\n"
    "CLIENT: ADMIN=0,CID=0,PHAN=0,PING=7,SEC=5,NAME=Bob,COMM=\n"
    "CLIENT: ADMIN=0,CID=2,PHAN=0,PING=130,SEC=61,NAME=Cy,COMM=afk\n";

// Looks for the program in each directory of PATH. Only existence is tested, not whether the file
// may be run.
bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    // The comparison includes dirs.size() so that an empty last entry is also looked at. After the
    // last entry start becomes size + 1, which ends the loop.
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        if (std::filesystem::exists(std::filesystem::path(dirs.substr(start, end - start)) / program)) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

// Runs the whole exchange over a real socket: the request is scrambled here and read by a separate
// program, whose scrambled parts come back and are parsed. An error made alike in our encoder and
// decoder would cancel out in the codec tests but not here.
TEST(VentriloLoopback, ScrambledPartsFromAPeer) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "status.txt", kPeerStatus);
    // Parts of 64 bytes sent last first.
    testsupport::PythonPeer peer("ventrilo_peer.py", {(dir / "status.txt").string(), "64", "reverse"});
    ASSERT_NE(peer.Port(), 0);
    platform::ManualClock clock;
    // The low half 0x1234 is 4660 in decimal, the number the peer reports, and the parts of the
    // answer must bring back the same id.
    clock.SetTick(0x00AB1234);
    platform::ScopedClock clockScope(clock);
    LoopbackSender socket;
    const CEndpoint server = Loopback(static_cast<uint16_t>(peer.Port()));
    socket.SendQueryPacket(server, QP_VENTRILO_DETAILS, server, 0);
    // The peer unscrambled the request and found its checksum right.
    EXPECT_EQ(peer.ReadLine(), "got 2 4660 ok");

    CPendingAnswers pending(clock);
    RecordingQuery q(server, &pending);
    // sizeof counts the closing zero byte, which is not sent, hence the - 1. Adding 63 before
    // dividing by 64 rounds up to include a shorter last part.
    const size_t parts = (sizeof kPeerStatus - 1 + 63) / 64;
    for (size_t i = 0; i < parts; ++i) {
        auto answer = socket.Receive(5000);
        ASSERT_TRUE(answer) << i;
        EXPECT_EQ(answer->second, server);
        EXPECT_EQ(VentriloDecodeHeader(answer->first).requestId, 0x1234);
        // With the parts sent last first, the answer becomes usable on the datagram that carries
        // part 0.
        EXPECT_EQ(q.ParseAnswer(answer->first), i + 1 == parts) << i;
    }
    q.Apply_Parse();
    EXPECT_EQ(q.info.name, "Loop Voice");
    EXPECT_EQ(q.info.players, 3);
    EXPECT_EQ(q.info.maxPlayers, 20);
    EXPECT_TRUE(q.info.password);
    EXPECT_EQ(q.info.os, 2);
    // 3725 seconds are no days, 1 hour, 2 minutes and 5 seconds.
    EXPECT_EQ(q.rules.GetStringOr("UPTIME", ""), "3725 (0:01:02:05)");
    EXPECT_EQ(q.rules.GetStringOr("VOICEFORMAT", ""), "31,32 KHz, 16 bit, 9 Qlty");
    ASSERT_EQ(q.players.size(), 3u);
    const std::vector<std::tuple<std::string, int, std::string>> expected = {
        {"Ann", 42, "Lobby - Raid, night - Healers"}, {"Bob", 7, ""}, {"Cy", 130, "Lobby - Raid, night"}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(q.players[i].name, std::get<0>(expected[i]));
        EXPECT_EQ(q.players[i].ping, std::get<1>(expected[i]));
        EXPECT_EQ(q.players[i].team, std::get<2>(expected[i]));
    }
    EXPECT_TRUE(q.logs.empty());
}

// Compares our reading with that of an independent client of the same protocol, so a
// misunderstanding shared by our parser and our own expectations would show.
TEST(VentriloLoopback, QuakestatAgreesOnNameAndClients) {
    if (!OnPath("quakestat")) GTEST_SKIP() << "quakestat is not installed";
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "status.txt", kPeerStatus);
    // quakestat reads the parts only in their order.
    testsupport::PythonPeer peer("ventrilo_peer.py", {(dir / "status.txt").string(), "64", "forward"});
    ASSERT_NE(peer.Port(), 0);
    const std::string address = "127.0.0.1:" + std::to_string(peer.Port());
    testsupport::PeerProcess stat("quakestat", {"-vent", address, "-raw", ";", "-timeout", "5"});
    ASSERT_TRUE(stat.IsRunning());
    // VENTRILO;address;name;comment;maximum;clients;...
    const std::string line = stat.ReadLine(10000);
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
        const size_t end = line.find(';', start);
        // For the last field end is npos, and substr then takes the rest of the line.
        fields.push_back(line.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // The checks below index up to fields[5], so a shorter line has to stop the test here; it is
    // printed to show what quakestat said.
    ASSERT_GE(fields.size(), 6u) << line;
    EXPECT_EQ(fields[1], address);
    EXPECT_EQ(fields[2], "Loop Voice");
    EXPECT_EQ(fields[5], "3");

    // Our query of the same peer says the same.
    LoopbackSender socket;
    const CEndpoint server = Loopback(static_cast<uint16_t>(peer.Port()));
    socket.SendQueryPacket(server, QP_VENTRILO_DETAILS, server, 0);
    platform::ManualClock clock;
    CPendingAnswers pending(clock);
    RecordingQuery q(server, &pending);
    bool done = false;
    // The number of parts is not counted here. ParseAnswer returns true when the answer is
    // complete, and a missing datagram ends the test through the assertion, so the loop cannot run
    // forever.
    while (!done) {
        auto answer = socket.Receive(5000);
        ASSERT_TRUE(answer);
        done = q.ParseAnswer(answer->first);
    }
    q.Apply_Parse();
    EXPECT_EQ(q.info.name, fields[2]);
    EXPECT_EQ(std::to_string(q.info.players), fields[5]);
}
