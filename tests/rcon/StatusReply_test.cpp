// The "status" tables of Half-Life and Source servers against the player
// fields they must fill, and malformed tables against a clean stop.
#include "rcon/replies/StatusReply.h"

#include <gtest/gtest.h>

#include "model/ServerChange.h"
#include "model/ServerState.h"
#include "foundation/text/Str.h"
#include "rcon/RconTypes.h"
#include "support/PlayerEdit.h"
#include "support/IsolatedSettings.h"

namespace {

// Feeds whole "status" replies to the Half-Life and the Source reader and compares what lands in
// the player list, the log line kind and the change mask. The fixture registers a few players by
// name, since the readers fill players that are already listed and add none. Each feed splits the
// text into lines and hands them to one reader together with the shared state, line and mask.
// These three carry over from one feed to the next within a test, so a test that feeds twice
// either clears them itself or relies on what the earlier feed left.
constexpr const char* kHLHead =
    "hostname:  Test\n"
    "version :  48/1.1.2.7/Stdio 8684 secure  (10)\n"
    "tcp/ip  :  1.2.3.4:27015\n"
    "map     :  de_dust2 at: 0 x, 0 y, 0 z\n"
    "players :  3 active (32 max)\n"
    "\n"
    "#      name userid uniqueid frag time ping loss adr\n";

// The Source head also has seven lines, counting the blank one, but says "udp/ip", puts userid
// before name and has no number or frag column. The column title must come last, because the tests
// append rows directly behind it.
constexpr const char* kSourceHead =
    "hostname: Test\n"
    "version : 1.0.0.34/7 3762 secure\n"
    "udp/ip  :  1.2.3.4:27015\n"
    "map     : cp_well at: 0 x, 0 y, 0 z\n"
    "players : 2 (24 max)\n"
    "\n"
    "# userid name uniqueid connected ping loss state adr\n";

// Declaration order matters here: context is built from clock and state from context, so moving
// state above them would use members that are not yet constructed.
class StatusReplyTest : public ::testing::Test {
protected:
    StatusReplyTest() {
        // "Nobody" is left out on purpose, so that rows with that name test a player the list does
        // not know.
        for (const char* name : {"Bob the Tall", "Al", "HLTV", "Bot", "Bot01", "Carl"}) {
            CPlayerInfo p;
            p.name = name;
            state.players.Add(p);
        }
    }
    // Returns a copy, so it must be called after the feed whose result it should show. The index
    // from FindByName is used unchecked; pass a name the constructor registered.
    CPlayerInfo Player(const char* name) { return state.players[size_t(state.players.FindByName(name))]; }
    // Feeds the reply to both readers, as the reply handlers do.
    bool Feed(const std::string& text, bool source) {
        const RconLines lines = SplitReply(text);
        return source ? ParseSourceStatus(state, lines, line, mask) : ParseHLStatus(state, lines, line, mask);
    }

    testsupport::IsolatedSettings settings;
    platform::ManualClock clock;
    core::ServerModelContext context{clock};
    CServerState state{context, CEndpoint(0x0100007F, 27015)};
    CServerLogLine line;
    uint32_t mask = 0;
};

TEST_F(StatusReplyTest, HalfLifeTableFillsThePlayers) {
    // The rows cover a two-digit number glued to the "#", a relay row, and a bot with id 0 and no
    // address. "Nobody" stands before "Carl" to show that an unknown name is skipped and does not
    // end the table.
    ASSERT_TRUE(Feed(std::string(kHLHead) +
                         "# 1 \"Bob the Tall\" 12 STEAM_0:1:42 10 10:21 50 0 1.2.3.4:27005\n"
                         "#10 \"Al\" 3 STEAM_0:0:7 0 01:02:03 20 1 5.6.7.8:27005\n"
                         "# 2 \"HLTV\" 2 HLTV hltv:5/128 delay:30 1:02:03 192.168.0.1:27020\n"
                         "# 3 \"Bot\" 5 0 12 10:00 0 0\n"
                         "# 4 \"Nobody\" 6 STEAM_0:0:9 1 0:10 5 0 9.9.9.9:1\n"
                         "# 5 \"Carl\" 7 STEAM_0:0:8 1 bad 5 0 9.9.9.9:2\n",
                     false));
    EXPECT_EQ(line.kind, RLK_STATUS);
    EXPECT_EQ(mask, uint32_t(kServerChangePlayers));
    // The part of the version text up to the first slash, "48/", gives way to "v"; the rest is
    // kept as it stands, double space included.
    EXPECT_EQ(state.Rcon().rconVersion, "v1.1.2.7/Stdio 8684 secure  (10)");

    struct Want {
        const char* name;
        int number, userId, score;
        uint32_t time;
        int ping, loss;
        const char* address;
        const char* id;
    };
    // Times become seconds: 10:21 is 10*60+21 = 621 and 01:02:03 is 3600+120+3 = 3723. Carl's
    // "bad" time gives the all-ones value, while the columns after it are still read. HLTV is
    // checked apart because its row also fills the relay fields.
    const Want wants[] = {
        {"Bob the Tall", 1, 12, 10, 621, 50, 0, "1.2.3.4:27005", "STEAM_0:1:42"},
        {"Al", 10, 3, 0, 3723, 20, 1, "5.6.7.8:27005", "STEAM_0:0:7"},
        {"Bot", 3, 5, 12, 600, 0, 0, "", "0"},
        {"Carl", 5, 7, 1, uint32_t(-1), 5, 0, "9.9.9.9:2", "STEAM_0:0:8"},  // unreadable time
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.name);
        const CPlayerInfo& p = Player(w.name);
        EXPECT_EQ(p.number, w.number);
        EXPECT_EQ(p.userId, uint32_t(w.userId));
        EXPECT_EQ(p.score, w.score);
        EXPECT_EQ(p.time, w.time);
        EXPECT_EQ(p.ping, w.ping);
        EXPECT_EQ(p.loss, w.loss);
        EXPECT_EQ(p.address, w.address);
        EXPECT_EQ(p.globalId, CGlobalPlayerID::Parse(w.id));
        EXPECT_EQ(p.relay, 0);
    }
    EXPECT_EQ(Player("Bob the Tall").globalId.GetKind(), CGlobalPlayerID::kSteam);

    const CPlayerInfo& tv = Player("HLTV");
    EXPECT_EQ(tv.relay, 1);
    EXPECT_EQ(tv.number, 2);
    EXPECT_EQ(tv.userId, 2u);
    EXPECT_EQ(tv.time, 3723u);
    EXPECT_EQ(tv.address, "192.168.0.1:27020");
    // "hltv:5/128 delay:30" fills the three relay numbers from left to right.
    EXPECT_EQ(tv.relayNumbers[0], 5);
    EXPECT_EQ(tv.relayNumbers[1], 128);
    EXPECT_EQ(tv.relayNumbers[2], 30);
    EXPECT_EQ(state.players.size(), 6u);  // "Nobody" was not added
}

TEST_F(StatusReplyTest, HalfLifeTableEndsAtTheFirstMalformedRow) {
    // Each bad row comes before a good row for "Al", which must stay unread.
    const char* bad[] = {
        "# 3 \"Bot\" 5 7 12 10:00 0 0",  // seven words, the fifth not "0"
        "#",                             // shorter than every tested position
        "# 1",
        "#x1 \"Al\" 1 2 3 4 5 6 7",
        "# 1 \"Al\" 1",                  // too few words
        "1 \"Al\" 3 STEAM_0:0:7 0 1:00 20 1 5.6.7.8:1",
    };
    for (const char* row : bad) {
        SCOPED_TRACE(row);
        // State is shared by all rows of the loop, so Al's userId goes back to 0 first. The good
        // row would set it to 3, which makes 0 afterwards proof that reading stopped before it.
        testsupport::EditPlayer(state.players, size_t(state.players.FindByName("Al")))->userId = 0;
        mask = 0;
        line.kind = 0;
        ASSERT_TRUE(Feed(std::string(kHLHead) + row + "\n#10 \"Al\" 3 STEAM_0:0:7 0 1:00 20 1 5.6.7.8:1\n", false));
        // The header alone decides that the reply is a status reply, so the kind is set even when
        // the first row ends the table.
        EXPECT_EQ(line.kind, RLK_STATUS);
        EXPECT_EQ(Player("Al").userId, 0u);
        EXPECT_EQ(mask, 0u);
    }
}

TEST_F(StatusReplyTest, HeadersThatAreNotStatusTablesChangeNothing) {
    const std::string steam = kHLHead;
    const std::string source = kSourceHead;
    const std::string row = "# 1 \"Al\" 3 STEAM_0:0:7 0 1:00 20 1 5.6.7.8:1\n";
    // The checks below pick these cases by index, and index 2 is the accepted one; a case inserted
    // before it shifts both lists. The fifth case searches backwards from just before the final
    // newline, which cuts off the column title and leaves six lines.
    const struct {
        std::string text;
        bool source;
    } cases[] = {
        {"", false},
        {"", true},
        {steam.substr(0, steam.size() - 1), false},                                      // no table rows: still 7 lines
        {steam.substr(0, steam.rfind("#")) + "#      name userid uniqueid frag time ping loss\n" + row, false},
        {source.substr(0, source.rfind('\n', source.size() - 2) + 1), true},            // six lines only
        {"hostname: x\nversion : y\nudp/ip: z\nplayers: 1\nmap: m\n\n"
         "# userid name uniqueid connected ping loss state adr\n# 3 \"Al\" STEAM_0:0:7 1:00 20 1 active 5.6.7.8:1\n",
         true},                                                                           // keys out of order
        {"hostname x\nversion : y\nudp/ip: z\nmap: m\nplayers: 1\n\n"
         "# userid name uniqueid connected ping loss state adr\n",
         true},                                                                           // no colon
        {source + "x", false},                                                            // Source text to the HL reader
    };
    // The table-less Half-Life head is recognised; the others are not.
    EXPECT_TRUE(Feed(cases[2].text, false));
    EXPECT_EQ(line.kind, RLK_STATUS);
    // The accepted head has just set the kind, so it is cleared to let the final check show that
    // no rejected text set it.
    line.kind = 0;
    for (size_t i : {0u, 1u, 3u, 4u, 5u, 6u, 7u}) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(Feed(cases[i].text, cases[i].source));
    }
    EXPECT_EQ(line.kind, 0);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(Player("Al").userId, 0u);
}

TEST_F(StatusReplyTest, SourceTableFillsPlayersAndBotsDoNotCountAsChange) {
    // A bot row has no time, ping, loss or address columns; the reader stores zeros and the
    // address "none" and leaves the mask alone.
    ASSERT_TRUE(Feed(std::string(kSourceHead) +
                         "#    2 \"Bot01\" BOT active\n"
                         "#\n"
                         "# 9 \"Nobody\" STEAM_0:0:1 1:00 20 1 active 5.6.7.8:1\n",
                     true));
    EXPECT_EQ(line.kind, RLK_STATUS);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(Player("Bot01").ping, 0);
    EXPECT_EQ(Player("Bot01").loss, 0);
    EXPECT_EQ(Player("Bot01").address, "none");

    // This second feed works on the same state, and the mask was still 0 before it, so the bit
    // seen below comes from Bob's row.
    ASSERT_TRUE(Feed(std::string(kSourceHead) +
                         "# 7 \"Bob the Tall\" STEAM_0:1:42 10:21 50 2 active 1.2.3.4:27005\n"
                         "not a row\n"
                         "# 8 \"Al\" STEAM_0:0:7 1:00 20 1 active 5.6.7.8:1\n",
                     true));
    EXPECT_EQ(mask, uint32_t(kServerChangePlayers));
    const CPlayerInfo& bob = Player("Bob the Tall");
    EXPECT_EQ(bob.userId, 7u);
    EXPECT_EQ(bob.globalId, CGlobalPlayerID::Parse("STEAM_0:1:42"));
    EXPECT_EQ(bob.time, 621u);
    EXPECT_EQ(bob.ping, 50);
    EXPECT_EQ(bob.loss, 2);
    EXPECT_EQ(bob.address, "1.2.3.4:27005");
    EXPECT_EQ(bob.number, 0);  // Source has no number column
    EXPECT_EQ(Player("Al").userId, 0u);  // after the line that ended the table
}

// With no players listed the reply is still recognised, but its rows neither add a player nor
// report a change.
TEST_F(StatusReplyTest, AnUnqueriedPlayerListStaysEmpty) {
    state.players.clear();
    EXPECT_TRUE(Feed(std::string(kHLHead) + "# 1 \"Al\" 3 STEAM_0:0:7 0 1:00 20 1 5.6.7.8:1\n", false));
    EXPECT_EQ(line.kind, RLK_STATUS);
    EXPECT_TRUE(state.players.empty());
    EXPECT_EQ(mask, 0u);
}

}  // namespace
