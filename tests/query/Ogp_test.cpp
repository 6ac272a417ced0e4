// OGP answers: the field readers, the head checks, a query reply built with
// every block and field, the request for a new query and its capped echo,
// and hostile answers read within bounds. No captured answers or other
// client exist for OGP, so every answer is built here.
#include <gtest/gtest.h>

#include "QueryHarness.h"
#include "foundation/data/ByteReader.h"
#include "query/Ogp.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

using namespace std::string_literals;
using querytest::Bytes;
using querytest::FromHex;
using querytest::RecordingQuery;
using querytest::ToHex;

namespace {

const std::string kPrefix = "\xff\xff\xff\xffOGP\0"s;

// The answer's head: size, type and flags; with head flag bits 1 and 2 the
// two 4-byte fields follow.
Bytes Head(uint8_t type, uint8_t headFlags = 0x01) {
    const uint8_t size = uint8_t(3 + (headFlags & 0x02 ? 4 : 0) + (headFlags & 0x04 ? 4 : 0));
    Bytes b;
    b.Text(kPrefix).U8(size).U8(type).U8(headFlags);
    if (headFlags & 0x02) b.U32(0x11111111);
    if (headFlags & 0x04) b.U32(0x22222222);
    return b;
}

// A query reply's head and the body up to the request flags.
Bytes Reply(uint8_t blocks) {
    Bytes b = Head(1);
    return b.Hex("00 00").U8(blocks);
}

// Every block, every field bit.
std::string FullReply() {
    Bytes b = Head(1, 0x07);
    b.Hex("00 00").Hex("bf 01");  // all six blocks, in a two-byte flag field
    // Server information.
    b.Hex("8f 9f 0f");
    b.Str("ignored");
    b.Hex("a6 01");  // dedicated, password, Linux; two bytes
    b.Str("My Server").U16(27015);
    b.Str("Game Name").U8(0x1f).Str("mymod").U32(123456).Str("1.2").Str("http://mod").Str("Modder");
    b.Str("CTF").Str("classic");
    b.U8(0x3f).Str("dm1").Str("dm1.bsp").U32(4096).Hex("000102030405060708090a0b0c0d0e0f");
    b.Str("v1").Str("http://map").Str("Mapper");
    b.Str("dm2").Str("dm2.bsp").U32(8192).Hex("f0e0d0c0b0a090807060504030201000");
    b.Str("v2").Str("http://next").Str("Other");
    b.U8(3).Hex("ff 01 00 01 00").U8(2).U8(1);  // max players keeps its low 16 bits
    // Teams.
    b.U8(2).U8(0x3f);
    b.Str("Red").Hex("80 38 ff").U16(50).U16(1).U8(2).U16(0xf00f);
    b.Str("Blue").U8(5).U16(70).U16(0).U8(1).U16(0x00ff);
    // Players.
    b.U8(2).Hex("bf bf 3f");
    b.Hex("81 01").U8(4).Str("Bob").Hex("ff").Str("x").Str("y");
    b.Hex("fb").Hex("81").U32(100000).U8(7).U8(8).U8(9).U8(10);
    b.U32(42).Str("12345").U16(60).U16(2).Str("male").U16(300);
    b.Hex("00").Hex("fe 2c 01").Str("Al").U8(1).Str("").Str("");
    b.U8(0).U8(1).U8(0).U8(0).U8(0).U8(0);
    b.U32(0).Str("").U16(0xffff).U16(0).Str("").U16(5);
    // Rules.
    b.U8(2).Str("sv_gravity").Str("800").Str("empty").Str("");
    // Add-ons.
    b.U8(2).U8(0x0f);
    b.U8(0).Str("PunkBuster").Str("not kept").Str("1.0");
    b.U8(0).Str("Anti").Str("").Str("");
    // Limits.
    b.U8(5);
    b.U8(0x00).Hex("fe b0 04");          // time: 1200 seconds
    b.U8(0x03).U8(30).U8(12);            // frags, 12 left
    b.U8(0x05).U8(5).U8(2);              // rounds
    b.U8(0x07).U8(10).U8(3);             // wins
    b.U8(0x08).U8(99);                   // a kind we do not know
    return b;
}

}  // namespace

TEST(Ogp, NumberReaders) {
    const struct {
        const char* hex;
        int64_t value;
        size_t moved;
        bool overrun;
    } unsignedCases[] = {
        {"fe 10 27", 10000, 3, false}, {"ff 01 00 00 00", 1, 5, false}, {"05", 5, 1, false},
        {"fd", 253, 1, false},         {"ff ff ff ff ff", 4294967295, 5, false},
        {"fe 10", 0, 1, true},         {"", 0, 0, true},
    };
    for (const auto& c : unsignedCases) {
        const std::string bytes = FromHex(c.hex);
        ByteReader in(bytes);
        EXPECT_EQ(ReadOgpVarUInt(in), c.value) << c.hex;
        EXPECT_EQ(in.Position(), c.moved) << c.hex;
        EXPECT_EQ(in.Overrun(), c.overrun) << c.hex;
    }
    const struct {
        const char* hex;
        int32_t value;
        size_t moved;
    } signedCases[] = {
        {"fb", -5, 1}, {"80 38 ff", -200, 3}, {"81 ff ff ff ff", -1, 5}, {"7f", 127, 1}, {"82", -126, 1},
        {"81 00 00 00 80", INT32_MIN, 5},
    };
    for (const auto& c : signedCases) {
        const std::string bytes = FromHex(c.hex);
        ByteReader in(bytes);
        EXPECT_EQ(ReadOgpVarSInt(in), c.value) << c.hex;
        EXPECT_EQ(in.Position(), c.moved) << c.hex;
    }

    const std::string text = "ab\0c"s;
    ByteReader texts(text);
    EXPECT_EQ(ReadOgpString(texts), "ab");
    EXPECT_EQ(ReadOgpString(texts), "c");  // the end of the answer ends it
    EXPECT_FALSE(texts.Overrun());
    EXPECT_EQ(ReadOgpString(texts), "");
    EXPECT_TRUE(texts.Overrun());
}

TEST(Ogp, FlagFields) {
    const std::string bytes = FromHex("81 82 03 44");
    ByteReader one(bytes);
    uint8_t kept1[1];
    ReadOgpFlags(one, 1, kept1);
    EXPECT_EQ(kept1[0], 0x81);
    EXPECT_EQ(one.Position(), 3u);
    ByteReader four(bytes);
    uint8_t kept4[4] = {9, 9, 9, 9};
    ReadOgpFlags(four, 4, kept4);
    EXPECT_EQ(std::vector<uint8_t>(kept4, kept4 + 4), (std::vector<uint8_t>{0x81, 0x82, 0x03, 0x00}));
    EXPECT_EQ(four.Position(), 3u);

    // A field that never ends stops at the end of the answer, overrun.
    const std::string endless(1000, '\xff');
    ByteReader in(endless);
    uint8_t kept[2];
    ReadOgpFlags(in, 2, kept);
    EXPECT_TRUE(in.Overrun());
    EXPECT_EQ(kept[0], 0xff);
}

TEST(Ogp, HeadChecks) {
    const struct {
        std::string datagram;
        bool used;
        uint32_t flags;
    } cases[] = {
        {Head(0).str(), true, QF_ANSWERED},
        {Head(0, 0x07).str(), true, QF_ANSWERED},
        {Head(0, 0x00).str(), false, 0},                            // bit 0 clear
        {Head(0, 0x09).str(), false, 0},                            // bit 3 set
        {kPrefix + "\x03\x00\x81\x01"s, false, 0},                  // the flags run past H
        {kPrefix + "\x07\x00\x03\x01\x02\x03\x04"s, true, QF_ANSWERED},
        {kPrefix + "\x06\x00\x03\x01\x02\x03\x04"s, false, 0},      // its 4-byte field ends beyond H
        {kPrefix + "\x09\x00\x01"s, false, 0},                      // H beyond the end
        {kPrefix + "\x03\x00"s, false, 0},
        {kPrefix, false, 0},
        {Head(2).str(), false, 0},
        {Reply(0).str(), true, QF_GAME},
        {Head(1).str(), true, QF_GAME},                             // no body at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToHex(c.datagram));
        RecordingQuery q;
        EXPECT_EQ(q.ParseAnswer(c.datagram), c.used);
        EXPECT_EQ(q.parseFamily, PF_OGP);
        EXPECT_EQ(q.flags, c.flags);
        if (c.flags & QF_GAME) {
            EXPECT_EQ(q.game, 39);
        }
    }
}

TEST(Ogp, QueryReplyWithEveryBlockAndField) {
    RecordingQuery q;
    ASSERT_TRUE(q.ParseAnswer(FullReply()));
    EXPECT_EQ(q.flags, uint32_t(QF_GAME | QF_INFO_VALUES | QF_INFO | QF_GAME_PORT | QF_PLAYERS | QF_RULES | QF_LIMITS));
    EXPECT_EQ(q.game, 39);

    const CServerInfo& i = q.info;
    EXPECT_EQ(i.serverType, 2);
    EXPECT_EQ(i.password, 1);
    EXPECT_EQ(i.os, 2);
    EXPECT_EQ(i.name, "My Server");
    EXPECT_EQ(q.gamePort, 27015);
    EXPECT_EQ(i.description, "Game Name");
    EXPECT_EQ(i.gameDir, "mymod");
    EXPECT_EQ(i.gameType, "CTF");
    EXPECT_EQ(i.map, "dm1");
    EXPECT_EQ(std::tuple(i.players, i.maxPlayers, i.bots, i.reservedSlots), std::tuple(3, 1, 2, 1));
    const CRuleList values = {
        {"mod_size", "123456"}, {"mod_version", "1.2"}, {"mod_url", "http://mod"}, {"mod_author", "Modder"},
        {"gamemode", "classic"},
        {"map_filename", "dm1.bsp"}, {"map_filesize", "4096"}, {"map_md5", "000102030405060708090A0B0C0D0E0F"},
        {"map_version", "v1"}, {"map_url", "http://map"}, {"map_author", "Mapper"},
        {"nextmap", "dm2"}, {"nextmap_filename", "dm2.bsp"}, {"nextmap_filesize", "8192"},
        {"nextmap_md5", "F0E0D0C0B0A090807060504030201000"}, {"nextmap_version", "v2"},
        {"nextmap_url", "http://next"}, {"nextmap_author", "Other"},
        {"team0_name", "Red"}, {"team0_score", "-200"}, {"team0_averageping", "50"}, {"team0_averageloss", "1"},
        {"team0_playercount", "2"}, {"team0_color", "F00F"},
        {"team1_name", "Blue"}, {"team1_score", "5"}, {"team1_averageping", "70"}, {"team1_averageloss", "0"},
        {"team1_playercount", "1"}, {"team1_color", "00FF"},
    };
    EXPECT_EQ(q.infoValues, values);

    ASSERT_EQ(q.players.size(), 2u);
    const CPlayerInfo& bob = q.players[0];
    EXPECT_EQ(std::tuple(bob.number, bob.slot, bob.name, bob.team), std::tuple(1, 4, "Bob", "4294967295"));
    EXPECT_EQ(std::tuple(bob.score, bob.frags, bob.kills, bob.deaths), std::tuple(-5, 100000, 7, 8));
    EXPECT_EQ(std::tuple(bob.userId, bob.ping, bob.loss, bob.model, bob.time), std::tuple(42u, 60, 2, "male", 300u));
    EXPECT_EQ(bob.globalId, CGlobalPlayerID::Make(CGlobalPlayerID::kWONID, 12345));
    const CPlayerInfo& al = q.players[1];
    EXPECT_EQ(std::tuple(al.number, al.slot, al.name, al.team, al.ping), std::tuple(2, 44, "Al", "1", -1));
    EXPECT_EQ(al.time, 5u);

    EXPECT_EQ(q.rules, (CRuleList{{"sv_gravity", "800"}, {"empty", ""}}));
    EXPECT_EQ(i.addOns, (CAddOnList{{1, "PunkBuster", "1.0", ""}, {1, "Anti", "", ""}}));

    const CServerLimits& l = q.limits;
    EXPECT_EQ(std::tuple(l.timeLimit, l.timeLeft), std::tuple(20, -1));
    EXPECT_EQ(std::tuple(l.fragLimit, l.fragsLeft), std::tuple(30, 12));
    EXPECT_EQ(std::tuple(l.roundLimit, l.roundsLeft), std::tuple(5, 2));
    EXPECT_EQ(std::tuple(l.scoreLimit, l.scoreLeft), std::tuple(10, 3));

    // The family has no rule interpretation: applying changes nothing.
    const CServerInfo before = q.info;
    q.Apply_Parse();
    EXPECT_EQ(q.info.name, before.name);
    EXPECT_EQ(q.game, 39);
}

TEST(Ogp, SmallBlocks) {
    // Server flags, one field each: kind, password, system.
    const struct {
        uint8_t serverFlags;
        int serverType;
        uint8_t password;
        int os;
    } kinds[] = {
        {0x26, 2, 1, 2}, {0x09, 3, 0, 0}, {0x0b, 3, 0, 0}, {0x01, 1, 0, 0}, {0x03, 0, 0, 0},
        {0x30, 0, 0, 3}, {0x40, 0, 0, 0}, {0x70, 0, 0, 0}, {0x14, 0, 1, 1},
    };
    for (const auto& k : kinds) {
        RecordingQuery q;
        ASSERT_TRUE(q.ParseAnswer(Reply(0x01).U8(0x02).U8(k.serverFlags).str()));
        EXPECT_EQ(std::tuple(q.info.serverType, q.info.password, q.info.os), std::tuple(k.serverType, k.password, k.os))
            << int(k.serverFlags);
    }

    // An empty game text has no mod part: the game type follows at once.
    RecordingQuery empty;
    ASSERT_TRUE(empty.ParseAnswer(Reply(0x01).Hex("80 03").Str("").Str("DM").str()));
    EXPECT_EQ(empty.info.gameType, "DM");
    EXPECT_TRUE(empty.infoValues.empty());

    // A next map without a map field reads no attributes.
    RecordingQuery next;
    ASSERT_TRUE(next.ParseAnswer(Reply(0x01).Hex("80 90 01").Str("dm9").U8(6).str()));
    EXPECT_EQ(next.infoValues, (CRuleList{{"nextmap", "dm9"}}));
    EXPECT_EQ(next.info.players, 6);

    // Two teams with flags 0x03: names and scores in order.
    RecordingQuery teams;
    ASSERT_TRUE(teams.ParseAnswer(Reply(0x02).U8(2).U8(0x03).Str("A").U8(1).Str("B").Hex("ff").str()));
    EXPECT_EQ(teams.infoValues, (CRuleList{{"team0_name", "A"}, {"team0_score", "1"}, {"team1_name", "B"},
                                           {"team1_score", "-1"}}));
    EXPECT_FALSE(teams.flags & QF_INFO_VALUES);  // teams alone bring no flag

    // Limits: the kinds not named keep a new object's values.
    RecordingQuery limits;
    ASSERT_TRUE(limits.ParseAnswer(Reply(0x20).U8(2).U8(0x00).Hex("fe b0 04").U8(0x03).U8(30).U8(12).str()));
    EXPECT_EQ(std::tuple(limits.limits.timeLimit, limits.limits.timeLeft), std::tuple(20, -1));
    EXPECT_EQ(std::tuple(limits.limits.fragLimit, limits.limits.fragsLeft), std::tuple(30, 12));
    EXPECT_EQ(std::tuple(limits.limits.roundLimit, limits.limits.roundsLeft), std::tuple(0, -1));
    RecordingQuery huge;
    ASSERT_TRUE(huge.ParseAnswer(Reply(0x20).U8(1).U8(0x00).Hex("ff ff ff ff ff").str()));
    EXPECT_EQ(huge.limits.timeLimit, 71582788);  // 4294967295 seconds, in minutes

    // A player list whose flags select no field reads no records.
    RecordingQuery blank;
    ASSERT_TRUE(blank.ParseAnswer(Reply(0x0c).Hex("ff ff ff ff ff").Hex("80 80 80 7f").U8(1).Str("r").Str("v").str()));
    EXPECT_TRUE(blank.players.empty());
    EXPECT_EQ(blank.rules, (CRuleList{{"r", "v"}}));
}

TEST(Ogp, NewQueryRequestIsEchoedOnceAndCapped) {
    const std::string request = "\xff\xff\xff\xffOGP\0\x07\x01\x03" "CHAL\0\0\x01"s;
    auto newQuery = [](std::string_view body) { return Head(255).U8(3).Text(body).str(); };

    RecordingQuery q;
    q.repliesAllowed = true;
    EXPECT_FALSE(q.ParseAnswer(newQuery(request)));
    ASSERT_EQ(q.sent.size(), 1u);
    EXPECT_EQ(q.sent[0].first, request);
    EXPECT_EQ(q.sent[0].second, q.address);
    EXPECT_EQ(q.flags, 0u);
    // Once per query, however often the server asks.
    EXPECT_FALSE(q.ParseAnswer(newQuery(request)));
    EXPECT_EQ(q.sent.size(), 1u);

    const struct {
        std::string datagram;
        bool allowed;
    } refused[] = {
        {newQuery(std::string(65536, 'x')), true},                       // longer than any request of ours
        {newQuery(std::string(LargestQueryRequest() + 1, 'x')), true},
        {newQuery(""), true},                                             // nothing to send
        {Head(255).U8(2).Text(request).str(), true},                      // not an echo
        {Head(255).str(), true},
        {newQuery(request), false},                                       // not a server we just asked
    };
    for (const auto& c : refused) {
        RecordingQuery r;
        r.repliesAllowed = c.allowed;
        EXPECT_FALSE(r.ParseAnswer(c.datagram));
        EXPECT_TRUE(r.sent.empty()) << c.datagram.size();
    }
    RecordingQuery longest;
    longest.repliesAllowed = true;
    EXPECT_FALSE(longest.ParseAnswer(newQuery(std::string(LargestQueryRequest(), 'x'))));
    EXPECT_EQ(longest.sent.size(), 1u);
}

TEST(Ogp, HostileAnswersAreReadWithinBounds) {
    const std::string full = FullReply();
    querytest::WriteFuzzSeed("query_ogp", "full", full.substr(kPrefix.size()));
    for (size_t length = 0; length <= full.size(); ++length) {
        // A copy of exactly the cut length: a read past it is a read past the allocation.
        const std::string cut = full.substr(0, length);
        RecordingQuery q;
        (void)q.ParseAnswer(cut);
        q.Apply_Parse();
        EXPECT_LE(q.players.size(), 2u);
        EXPECT_LE(q.rules.size(), 2u);
        EXPECT_LE(q.info.addOns.size(), 2u);
        EXPECT_LE(q.infoValues.size(), 30u);
        // A cut record is left out whole.
        for (const CPlayerInfo& p : q.players) {
            if (p.number == 1) {
                EXPECT_EQ(p.name, "Bob");
            }
        }
    }

    // Counts of 2^32 - 1 with no records, and with records whose flags
    // never end: each list stops at the end of the answer.
    const std::string most = "ff ff ff ff ff";
    const std::vector<std::string> floods = {
        Reply(0x02).Hex(most).U8(0x01).str(),
        Reply(0x02).Hex(most).U8(0x04).U8(1).str(),  // a cut field stops the list
        Reply(0x20).Hex(most).U8(0x01).U8(1).str(),
        Reply(0x04).Hex(most).Hex("ff ff ff 01").str(),
        Reply(0x08).Hex(most).str(),
        Reply(0x10).Hex(most).U8(0x0f).str(),
        Reply(0x20).Hex(most).str(),
        Reply(0x3f).U8(0).Hex(most).U8(0).Hex(most).Hex("80 80 80 00").Hex(most).Str("r").Str("v").str(),
        Reply(0x04).Hex(most).Hex("04").str() + std::string(60000, 'n'),
        Reply(0x08).Hex(most).str() + std::string(60000, '\0'),
        Reply(0x10).Hex(most).Hex("01").str() + std::string(60000, '\x80'),
        Reply(0x20).Hex(most).str() + std::string(60000, '\x01'),
        Reply(0x02).Hex(most).Hex("01").str() + std::string(60000, '\0'),
        Reply(0x01).str() + std::string(60000, '\xff'),
    };
    for (const std::string& flood : floods) {
        RecordingQuery q;
        EXPECT_TRUE(q.ParseAnswer(flood));
        EXPECT_LE(q.players.size(), 60000u);
        EXPECT_LE(q.rules.size(), 30000u);
        EXPECT_LE(q.infoValues.size(), 60000u);
    }
}

TEST(Ogp, LoopbackPeerAnswersPingQueryAndOneNewQueryRequest) {
    // The peer answers our query with a request for a new query carrying its
    // challenge, and that request with the reply.
    const std::string echo = "\xff\xff\xff\xffOGP\0\x07\x01\x03" "CHAL"s + std::string(GetQueryPacket(QP_OGP_QUERY).substr(11));
    ASSERT_LE(echo.size(), LargestQueryRequest());
    const std::string newQuery = Head(255).U8(3).Text(echo).str();
    const std::string script = R"({"rules": [
        {"request": ")" + ToHex(echo) + R"(", "replies": [{"data": ")" + ToHex(FullReply()) + R"("}]},
        {"request": ")" + ToHex(GetQueryPacket(QP_OGP_QUERY)) + R"(", "replies": [{"data": ")" + ToHex(newQuery) + R"("}]},
        {"request": ")" + ToHex(GetQueryPacket(QP_OGP_PING)) + R"(", "replies": [{"data": ")" + ToHex(Head(0).str()) + R"("}]}]})";
    querytest::ScriptedPeer server(script);
    ASSERT_NE(server.Port(), 0);
    testsupport::PythonPeer& peer = server.peer;
    const CEndpoint address = querytest::Loopback(static_cast<uint16_t>(peer.Port()));
    querytest::LoopbackSender socket;

    socket.SendQueryPacket(address, QP_OGP_PING, address, -1);
    EXPECT_EQ(peer.ReadLine(), "got " + ToHex(GetQueryPacket(QP_OGP_PING)));
    auto pong = socket.Receive(5000);
    ASSERT_TRUE(pong);
    RecordingQuery ping(pong->second);
    EXPECT_TRUE(ping.ParseAnswer(pong->first));
    EXPECT_EQ(ping.flags, uint32_t(QF_ANSWERED));

    socket.SendQueryPacket(address, QP_OGP_QUERY, address, -1);
    EXPECT_EQ(peer.ReadLine(), "got " + ToHex(GetQueryPacket(QP_OGP_QUERY)));
    auto request = socket.Receive(5000);
    ASSERT_TRUE(request);
    RecordingQuery q(request->second);
    q.repliesAllowed = true;
    EXPECT_FALSE(q.ParseAnswer(request->first));
    EXPECT_FALSE(q.ParseAnswer(request->first));  // a repeat sends nothing more
    ASSERT_EQ(q.sent.size(), 1u);
    for (const auto& [bytes, to] : q.sent) socket.Send(bytes, to);
    EXPECT_EQ(peer.ReadLine(), "got " + ToHex(echo));

    auto reply = socket.Receive(5000);
    ASSERT_TRUE(reply);
    RecordingQuery result(reply->second);
    ASSERT_TRUE(result.ParseAnswer(reply->first));
    EXPECT_EQ(result.info.name, "My Server");
    EXPECT_EQ(result.players.size(), 2u);
    // Nothing else reached the peer.
    EXPECT_EQ(peer.ReadLine(300), "");
}
