// Quake 3 family replies through the way in: map listings, the three status
// tables, ban answers and variable values, each against what it must leave in
// the state; short and malformed forms are refused without a change.
#include <gtest/gtest.h>

#include "DialectServer.h"
#include "model/ServerChange.h"
#include "support/TestSupport.h"

namespace {

using testsupport::DialectServer;
using Maps = std::vector<RconMapEntry>;

// Both listing forms are tried here: the dashed rule closed by a count line, and the "Directory
// of" heading without one. The count covers the lines of the listing, not the maps kept. In the
// first case six lines match "6 files listed", yet four maps remain, since the one in a subfolder
// and the repeated q3dm1 are left out. A wrong count, a foreign file name, a blank line or a rule
// one dash short refuses the whole reply.
TEST(Q3Reply, MapListings) {
    const struct {
        std::string text;
        Maps maps;  // empty: not a listing
    } cases[] = {
        {"---------------\nmaps/q3dm1.bsp\nmaps/Q3DM17.BSP\nmaps\\q3tourney2.bsp\nq3dm1.bsp\n"
         "maps/instances/room.bsp\nmaps/q3dm1.bsp\n6 files listed\n",
         {{"maps/q3dm1.bsp", "q3dm1"}, {"maps/Q3DM17.BSP", "Q3DM17"}, {"maps\\q3tourney2.bsp", "q3tourney2"},
          {"q3dm1.bsp", "q3dm1"}}},
        {"Directory of maps/mp d3dbsp\n---------------\nmp_carentan.d3dbsp\nMP_Toujane.D3DBSP\n",
         {{"mp_carentan.d3dbsp", "mp_carentan"}, {"MP_Toujane.D3DBSP", "MP_Toujane"}}},
        {"---------------\nmaps/q3dm1.bsp\nmaps/notes.txt\n2 files listed\n", {}},
        {"---------------\n0 files listed\n", {}},
        {"---------------\nmaps/q3dm1.bsp\n\n2 files listed\n", {}},
        {"---------------\nmaps/q3dm1.bsp\nbsp\n2 files listed\n", {}},  // shorter than the ending
        {"---------------\nmaps/q3dm1.bsp\nfiles listed\n", {}},
        {"--------------\nmaps/q3dm1.bsp\n1 files listed\n", {}},
        {"Directory of maps/mp d3dbsp\n---------------\nmp_carentan.d3dbsp\nreadme.txt\n", {}},
        {"Directory of maps/mp d3dbsp\n---------------\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DialectServer s(RconProtocol::Q3, {});
        // A refused listing falls back to a plain reply, so the same empty vector serves as the
        // expected kind, the expected maps and the expected time.
        EXPECT_EQ(s.Reply(c.text), c.maps.empty() ? RLK_REPLY : RLK_MAPS);
        EXPECT_EQ(s.Rcon().maps, c.maps);
        // The time must stay 0 after a refusal, or a reply that gave no maps would pass for a
        // fresh listing.
        EXPECT_EQ(int64_t(s.Rcon().mapsTime), c.maps.empty() ? 0 : DialectServer::kNow);
    }
}

// One expected player after a status reply. The number is checked against both number and slot,
// which the tables must set alike.
struct Row {
    const char* name;
    int number;
    const char* address;
    uint32_t rate;
    // Expected as 0 for the table that has no qport column.
    uint32_t qport;
};

// Players are looked up by their known name, not by the text in the table, so a row that was
// matched to nobody shows up as a mismatch here.
void ExpectRows(DialectServer& s, const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const CPlayerInfo& p = s.Player(r.name);
        EXPECT_EQ(p.number, r.number);
        EXPECT_EQ(p.slot, r.number);
        EXPECT_EQ(p.address, r.address);
        EXPECT_EQ(p.rate, r.rate);
        EXPECT_EQ(p.qport, r.qport);
        // The address text decides the flag: "bot" must set it, and an address with a port must
        // leave it clear.
        EXPECT_EQ(bool(p.bot), std::string_view(r.address) == "bot");
    }
}

// The three layouts differ in their columns, and rows are paired with players by name without
// colour codes, so "Big Al^1" and "^1Big ^2Al" both reach "Big Al". A port printed as a negative
// 16-bit number is brought back into range: -12345 + 65536 = 53191. The unknown "Nobody" and the
// cut-off row "5" are passed over without spoiling the table.
TEST(Q3Reply, StatusTablesFillKnownPlayers) {
    const struct {
        std::string text;
        std::vector<Row> rows;
    } cases[] = {
        {"map: q3dm17\n"
         "num score ping name            lastmsg address               qport rate\n"
         "--- ----- ---- --------------- ------- --------------------- ----- -----\n"
         "  1     0   48 Big Al^1          50 10.0.0.5:-12345        4321 25000\n"
         "  3     5   20 Padded               0 10.0.0.6:27960           77  8000\n"
         "  4     5   20 Nobody               0 10.0.0.7:27960           77  8000\n"
         "  5\n"
         "\n",
         {{"Big Al", 1, "10.0.0.5:53191", 25000, 4321}, {" Padded ", 3, "10.0.0.6:27960", 8000, 77}}},
        {"map: mp_harbor\n"
         "num score ping guid   name            lastmsg address               qport rate\n"
         "--- ----- ---- ------ --------------- ------- --------------------- ----- -----\n"
         "  7    10   30 123456 Big Al^7             0 10.0.0.8:28960        9999  5000\n"
         "\n",
         {{"Big Al", 7, "10.0.0.8:28960", 5000, 9999}}},
        // Debian's openarena-server with two bots and one player.
        {"map: oa_dm1\n"
         "cl score ping name            address                                 rate \n"
         "-- ----- ---- --------------- --------------------------------------- -----\n"
         " 0     0    0 Sarge           ^7bot                                     16384\n"
         " 1     2    0 Grunt           ^7bot                                     16384\n"
         " 2    -1   33 ^1Big ^2Al      ^7127.0.0.1:27961                         25000\n"
         "\n",
         {{"Sarge", 0, "bot", 16384, 0}, {"Grunt", 1, "bot", 16384, 0}, {"Big Al", 2, "127.0.0.1:27961", 25000, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // One list of names serves all cases. The name " Padded " carries blanks that the table's
        // row does not show as such, and must still be found.
        DialectServer s(RconProtocol::Q3, {"Big Al", " Padded ", "Sarge", "Grunt"});
        EXPECT_EQ(s.Reply(c.text), RLK_STATUS);
        // Without this bit a caller would not learn that the player list changed.
        EXPECT_EQ(s.mask & kServerChangePlayers, kServerChangePlayers);
        ExpectRows(s, c.rows);
    }
}

// Near misses of the first layout. One lacks the blank after "map:", the other has its heading cut
// to 70 of 71 characters, so that it ends in "rat". Both carry a good row, which shows that the
// heading lines alone decide.
TEST(Q3Reply, StatusFormsThatAreNotTables) {
    const std::string header =
        "num score ping name            lastmsg address               qport rate\n"
        "--- ----- ---- --------------- ------- --------------------- ----- -----\n";
    const std::string cases[] = {
        "map:q3dm17\n" + header + "  1     0   48 Big Al            50 10.0.0.5:27960          4321 25000\n\n",
        "map: q3dm17\n" + header.substr(0, 70) + "\n--- ----- ---- --------------- ------- --------------------- ----- -----\n"
            "  1     0   48 Big Al            50 10.0.0.5:27960          4321 25000\n\n",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        DialectServer s(RconProtocol::Q3, {"Big Al"});
        EXPECT_EQ(s.Reply(text), RLK_REPLY);
        // 255 is the slot of a player no table has filled, so it proves that the row was not taken
        // over.
        EXPECT_EQ(s.Player("Big Al").slot, 255);
    }
    // A server without players: the table has no rows, and is still the status.
    DialectServer empty(RconProtocol::Q3, {"Big Al"});
    // The blank line that ends the table follows the heading directly.
    EXPECT_EQ(empty.Reply("map: q3dm17\n" + header + "\n"), RLK_STATUS);
    // A server not queried yet: still the status answer, nothing to fill.
    DialectServer s(RconProtocol::MoHAA, {});
    // The same layout must also be recognised under the MoHAA dialect.
    EXPECT_EQ(s.Reply("map: q3dm17\n" + header + "  1     0   48 Big Al            50 10.0.0.5:27960   4321 25000\n\n"),
              RLK_STATUS);
    // With no known players the row has nobody to go to, and the change bit must not be raised for
    // nothing.
    EXPECT_EQ(s.mask & kServerChangePlayers, 0u);
}

// The whole reply has to match. A further line after "Removed." or after the banlist sentence
// makes it a plain reply, as does a sentence without an address.
TEST(Q3Reply, BanAnswers) {
    const std::pair<std::string, int> cases[] = {
        {"Removed.\n", RLK_REMOVEIP},
        {"Added 10.0.0.1 to the banlist\n", RLK_ADDIP},
        {"Removed.\nmore\n", RLK_REPLY},
        {"Added 10.0.0.1 to the banlist\nmore\n", RLK_REPLY},
        {"Added to the banlist!\n", RLK_REPLY},
    };
    for (const auto& [text, kind] : cases) {
        DialectServer s(RconProtocol::Q3, {});
        EXPECT_EQ(s.Reply(text), kind) << text;
    }
}

// Two spellings of a variable's answer are accepted: is:" without a blank and without a Domain
// line, or is: " with both. Mixing them is refused.
TEST(Q3Reply, VariablesReachBansAndTheAskedJoinPassword) {
    const struct {
        std::string text;
        std::vector<std::string> bans;  // of g_banIPs
    } banCases[] = {
        {"\"g_banIPs\" is:\"1.2.3.4 5.6.7.8^7^7\" default:\"^7\"\n", {"5.6.7.8", "1.2.3.4"}},
        {"\"g_banIPs\" is: \"1.2.3.4^7\" default: \"^7\"\n  Domain is any text\n", {"1.2.3.4"}},
        {"\"g_banIPs\" is:\"9.9.9.9^7\", the default\n", {"9.9.9.9"}},
        // Markers out of order, missing, or the form of the other variant: not passed on.
        {"\"g_banIPs\" default:\"^7\" is:\"1.2.3.4^7\"\n", {"7.7.7.7"}},
        {"\"g_banIPs\" is:\"1.2.3.4^7\"\n", {"7.7.7.7"}},
        {"\"g_banIPs\" is: \"1.2.3.4^7\" default: \"^7\"\n", {"7.7.7.7"}},
        {"\"g_banIPs\" is:\"1.2.3.4^7\" default:\"^7\"\n  Domain is any text\n", {"7.7.7.7"}},
        {"\" is:\"1.2.3.4^7\" default:\"^7\"\n", {"7.7.7.7"}},
        {"\"g_banIPs\" is:\" default:\"\n", {"7.7.7.7"}},
    };
    for (const auto& c : banCases) {
        SCOPED_TRACE(c.text);
        DialectServer s(RconProtocol::Q3, {});
        s.Rcon().ipBans.push_back({CGlobalPlayerID::FromIP("7.7.7.7"), {}, "7.7.7.7"});
        // The kind is the same for accepted and refused forms, so the ban list is the real
        // evidence.
        EXPECT_EQ(s.Reply(c.text), RLK_REPLY);
        std::vector<std::string> bans;
        for (const auto& b : s.Rcon().ipBans) bans.push_back(b.id.ToString());
        EXPECT_EQ(bans, c.bans);
    }

    const struct {
        std::string text;
        bool asked;
        std::string password;
    } passwordCases[] = {
        {"\"g_password\" is:\"^7\", the default\n", true, ""},
        {"\"g_password\" is:\"abc def^7\" default:\"^7\"\n", true, "abc def"},
        {"\"g_password\" is:\"abc def^7\" default:\"^7\"\n", false, "old"},
        {"\"sv_privatePassword\" is: \"x^7\" default: \"^7\"\n  Domain is any text\n", true, "x"},
    };
    for (const auto& c : passwordCases) {
        SCOPED_TRACE(c.text);
        DialectServer s(RconProtocol::Q3, {});
        // The name stands between the first two quotes. For "g_password" the second quote is at
        // index 11, so 11 - 1 = 10 characters are taken from index 1.
        if (c.asked) s.Ask(c.text.substr(1, c.text.find('"', 1) - 1));
        s.Reply(c.text);
        // A password reply that was not asked for must leave the entry's "old" as it was.
        EXPECT_EQ(s.entry.password, c.password);
    }
}

// The text of a recorded reply: its datagrams' printed texts in order.
std::string Recorded(const char* name) {
    // The fixture holds whole datagrams, headers included, with a line of two bars between them.
    const std::string bytes =
        testsupport::ReadFile(testsupport::SourceDir() / "tests/rcon/fixtures/openarena" / name);
    constexpr std::string_view kPrint = "\xFF\xFF\xFF\xFFprint\n";
    std::string text;
    // The bound is inclusive so that an empty piece after a final separator is still looked at,
    // and fails the header check.
    for (size_t at = 0; at <= bytes.size();) {
        size_t end = bytes.find("\n||\n", at);
        if (end == std::string::npos) end = bytes.size();
        std::string_view datagram = std::string_view(bytes).substr(at, end - at);
        EXPECT_TRUE(datagram.starts_with(kPrint)) << name;
        // Taking off more than the view holds would be undefined, so a datagram shorter than the
        // header is cut to nothing instead.
        datagram.remove_prefix(std::min(kPrint.size(), datagram.size()));
        text += datagram;
        // Skips the four separator bytes. After the last datagram this lands past the end and
        // stops the loop.
        at = end + 4;
    }
    return text;
}

// The replies run through one server in turn, so each must be read correctly with the state the
// earlier ones left.
TEST(Q3Reply, RecordedOpenArenaReplies) {
    DialectServer s(RconProtocol::Q3, {"Angelyss", "Arachna"});
    EXPECT_EQ(s.Reply(Recorded("status.bin")), RLK_STATUS);
    ExpectRows(s, {{"Angelyss", 0, "bot", 16384, 0}, {"Arachna", 1, "bot", 16384, 0}});

    EXPECT_EQ(s.Reply(Recorded("fdir.bin")), RLK_MAPS);
    EXPECT_EQ(s.Rcon().maps.size(), 72u);  // as its closing line counts
    EXPECT_EQ(s.Rcon().maps.front(), (RconMapEntry{"maps/aggressor.bsp", "aggressor"}));
    EXPECT_EQ(s.Rcon().maps.back(), (RconMapEntry{"maps/wrackdm17.bsp", "wrackdm17"}));

    s.Ask("g_password");
    s.Reply(Recorded("g_password_default.bin"));
    // The entry starts with "old", so an empty password shows that the default was really taken
    // over.
    EXPECT_EQ(s.entry.password, "");
    s.Ask("g_password");
    s.Reply(Recorded("g_password_set.bin"));
    EXPECT_EQ(s.entry.password, "abc def");

    s.Reply(Recorded("g_banIPs.bin"));
    // Stops the test here if the list is empty, before element 0 is read.
    ASSERT_EQ(s.Rcon().ipBans.size(), 1u);
    EXPECT_EQ(s.Rcon().ipBans[0].id.ToString(), "10.0.0.1");
    EXPECT_EQ(s.Reply(Recorded("removeip.bin")), RLK_REMOVEIP);
}

}  // namespace
