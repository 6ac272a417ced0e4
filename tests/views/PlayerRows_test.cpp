// The player list's rows on a controller with a manual clock and a fake
// widget: row counts and placeholders, cell texts and fading colours, the
// list intensity, plug-in columns, the copied table and the selection.
#include "views/PlayerRows.h"

#include <gtest/gtest.h>

#include "PlayerSupport.h"
#include "foundation/text/Str.h"
#include "support/PlayerEdit.h"

namespace {

using controllertest::EventRecorder;
using viewtest::PlayerFixture;
using viewtest::PlayerSpec;

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class PlayerRowsTest : public PlayerFixture {};

// Players P0 to P9, the first of them bots, as many as asked for. The number is one above the
// index and the frags equal it, so a row's expected values follow from its position.
std::vector<PlayerSpec> TenPlayers(int bots) {
    std::vector<PlayerSpec> out;
    for (int i = 0; i < 10; ++i) {
        PlayerSpec p;
        p.name = "P" + std::to_string(i);
        p.number = uint8_t(i + 1);
        p.frags = i;
        p.bot = i < bots;
        out.push_back(p);
    }
    return out;
}

// Works the counts through: 16 reported less 10 records leaves 6 extra rows. Of the 4 reported
// bots 1 is among the records, so 3 rows read "<BOT>" (10 to 12) and the remaining 3 read "?" (13
// to 15).
TEST_F(PlayerRowsTest, ReportedPlayersBeyondTheRecordsBecomeBotAndUnknownRows) {
    CServerState& s = MakeCurrent();
    AddPlayers(TenPlayers(1));
    s.info.players = 16;
    s.info.bots = 4;
    StartRows();
    rows.FillList(true);
    ASSERT_EQ(rows.GetItemCount(), 16);
    for (int r = 0; r < 10; ++r) {
        EXPECT_EQ(rows.RowPlayerId(r), r + 1);
        EXPECT_EQ(Text(r, kPlayerColName), "P" + std::to_string(r));
        EXPECT_EQ(Text(r, kPlayerColNo), StrFormat("%02d", r + 1));
    }
    for (int r = 10; r < 16; ++r) {
        EXPECT_EQ(Text(r, kPlayerColName), r < 13 ? "<BOT>" : "?") << r;
        // Placeholders go on with the numbering, 11 to 16, but have no frags and no player id of
        // their own.
        EXPECT_EQ(Text(r, kPlayerColNo), StrFormat("%02d", r + 1));
        EXPECT_EQ(Text(r, kPlayerColFrags), "");
        EXPECT_EQ(rows.RowPlayerId(r), PlayerRows::kPlaceholder);
    }

    s.info.serverType = 3;  // a relay proxy lists only what it has
    rows.FillList(true);
    EXPECT_EQ(rows.GetItemCount(), 10);

    // An empty server empties the list.
    s.players.clear();
    s.info.players = 0;
    rows.FillList(true);
    EXPECT_EQ(rows.GetItemCount(), 0);
}

// The four times stand for the stages of the fade: 30 s is pure red, 90 s an even blend with the
// text colour, and 120 s the default colour. 3725 s is one hour, two minutes and five seconds, to
// test the format.
TEST_F(PlayerRowsTest, TimeAndFragsFadeIntoTheTextColour) {
    MakeCurrent();
    AddPlayers({{"new", 1, 0, 30}, {"half", 2, 0, 90}, {"old", 3, 0, 120}, {"hour", 4, 0, 3725}});
    {
        // The block ends the life of both edit handles before the rows are filled.
        auto riser = testsupport::EditPlayer(State().players, 1);
        riser->fragsChange = 1;
        // The tick is set back from the clock instead of moving the clock on, so 5 s and 10 s of
        // age can be tested in one fill.
        riser->fragsChangeTick = clock.TickMs() - 5000;
        auto faller = testsupport::EditPlayer(State().players, 2);
        faller->fragsChange = -2;
        faller->fragsChangeTick = clock.TickMs() - 10000;
    }
    StartRows();
    rows.FillList(true);
    constexpr ColorRef kRed = MakeColorRef(255, 0, 0);
    constexpr ColorRef kBlue = MakeColorRef(0, 0, 255);
    EXPECT_EQ(Color(0, kPlayerColTime), kRed);
    EXPECT_EQ(Color(1, kPlayerColTime), BlendColor(kRed, kText, 1, 1));
    EXPECT_EQ(Color(2, kPlayerColTime), kDefaultColor);
    EXPECT_EQ(Text(3, kPlayerColTime), "01:02:05");
    EXPECT_EQ(Color(0, kPlayerColFrags), kDefaultColor);
    // A gain fades from blue: 5 s after it, half of the 10 s are gone, hence equal weights.
    EXPECT_EQ(Color(1, kPlayerColFrags), BlendColor(kBlue, kText, 1, 1));
    EXPECT_EQ(Color(2, kPlayerColFrags), kDefaultColor) << "10 s after the fall the fade is over";
}

TEST_F(PlayerRowsTest, OldPlayerDataDrawsTheListAtHalfIntensity) {
    CServerState& s = MakeCurrent();
    AddPlayers({{"a", 1, 5}});
    StartRows();
    // Exactly 10 s old still counts as fresh; the 11 s further down are past the limit.
    s.playersTime = context.Now() - 10000;
    rows.FillList(true);
    EXPECT_EQ(rows.GetListIntensity(), kFullIntensity);
    s.playersTime = context.Now() - 11000;
    rows.FillList(true);
    EXPECT_EQ(rows.GetListIntensity(), PlayerRows::kOldIntensity);
}

TEST_F(PlayerRowsTest, TeamColoursCounterStrikeStateAndDatabaseColumns) {
    CServerState& s = MakeCurrent(GameKind::HL, "cstrike");
    AddPlayers({{"Terrorist", 1, 3, 200, 40, false, "T", "", 77}, {"Guard", 2, 1, 200, 50, false, "CT"}});
    // The states join the team in one cell, separated by commas: 1 reads "Alive", 2 reads "Dead"
    // and role 1 adds "Bomb". The second player has no role, so his cell ends after the state.
    testsupport::EditPlayer(s.players, 0)->aliveState = 1;
    testsupport::EditPlayer(s.players, 0)->role = 1;
    testsupport::EditPlayer(s.players, 1)->aliveState = 2;
    CWONIDEntry entry;
    // The entry is found through the player's global id, so it must be the same one the record
    // holds.
    entry.id = s.players[0].globalId;
    entry.names = {"Terry", "T2"};
    entry.banned = 1;
    entry.type = WONID_TYPE_FRIEND;
    database.Put(entry);
    StartRows();
    rows.FillList(true);
    // A named copy, because GetTeamColor takes the player by address.
    const CPlayerInfo terrorist = s.players[0];
    EXPECT_EQ(Color(0, kPlayerColName), ColorRef(s.GetTeamColor("T", 0, &terrorist)));
    EXPECT_NE(Color(0, kPlayerColName), Color(1, kPlayerColName));
    EXPECT_EQ(Text(0, kPlayerColTeam), "T, Alive, Bomb");
    EXPECT_EQ(Text(1, kPlayerColTeam), "CT, Dead");
    EXPECT_EQ(Text(0, kPlayerColGidNames), "Terry, T2");
    EXPECT_EQ(Color(0, kPlayerColGidNames), ColorRef(GetWONIDTypeColor(WONID_TYPE_FRIEND)));
    // The ban colours only the id cell; the names cell beside it takes the colour of the entry's
    // type.
    EXPECT_EQ(Color(0, kPlayerColGlobalId), MakeColorRef(255, 0, 0)) << "banned";
    EXPECT_EQ(Text(1, kPlayerColGlobalId), "") << "a player without the field gets an empty cell";
}

// State 0 goes with fields the player has, such as number, name, frags and ping; score and bot,
// which he lacks, give 1.
TEST_F(PlayerRowsTest, ColumnStatesFollowTheFieldsOfThePlayers) {
    MakeCurrent();
    AddPlayers({{"a", 1, 5, 0, 40}});
    StartRows();
    EXPECT_EQ(rows.GetColumnState(kPlayerColNo), 0);
    EXPECT_EQ(rows.GetColumnState(kPlayerColName), 0);
    EXPECT_EQ(rows.GetColumnState(kPlayerColFrags), 0);
    EXPECT_EQ(rows.GetColumnState(kPlayerColPing), 0);
    EXPECT_EQ(rows.GetColumnState(kPlayerColScore), 1);
    EXPECT_EQ(rows.GetColumnState(kPlayerColBot), 1);
    EXPECT_EQ(rows.GetColumnState(kPlayerColPluginFirst), 0);
}

TEST_F(PlayerRowsTest, PluginColumnsGetIdsFromThirtyAndStayEmpty) {
    MakeCurrent();
    AddPlayers({{"a", 1, 5}});
    // The last number of each column is its alignment: 1 turns into centred and 2 into
    // right-aligned, as checked below.
    StartRows({{"k1", "Rank", 60, 1}, {"k2", "Level", 40, 2}});
    rows.FillList(true);
    const int first = CellOf(kPlayerColPluginFirst);
    const int second = CellOf(kPlayerColPluginFirst + 1);
    // Must stop the test on a missing column: a negative index cast to size_t would read far
    // outside the list.
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    const auto& columns = rows.Columns().Columns();
    EXPECT_EQ(columns[size_t(first)].title, "Rank");
    EXPECT_EQ(columns[size_t(first)].format, kFormatCenter);
    EXPECT_EQ(columns[size_t(second)].format, kFormatRight);
    EXPECT_TRUE(columns[size_t(first)].shown);
    EXPECT_EQ(rows.GetStoredText(0, first), "");
    EXPECT_EQ(rows.GetStoredText(0, second), "");
}

// Each column is as wide as its longest text, title included: "Frags" sets 5 for the numbers under
// it, and the times set 8 for "Time". The last column is padded too. 75 s reads 00:01:15 and 3700
// s reads 01:01:40.
TEST_F(PlayerRowsTest, WholeTablePadsEveryCellToItsColumn) {
    MakeCurrent();
    AddPlayers({{"Alice", 1, 12, 75, 50}, {"Bob", 2, -3, 3700, 120}});
    StartRows();
    rows.FillList(true);
    EXPECT_EQ(rows.WholeTableText(),
              "#  | Name  | Frags | Time     | Ping\r\n"
              "01 | Alice | 12    | 00:01:15 | 50  \r\n"
              "02 | Bob   | -3    | 01:01:40 | 120 \r\n");
}

TEST_F(PlayerRowsTest, NamesSortWithoutCaseAndGlobalIdsByTheirOrder) {
    MakeCurrent();
    AddPlayers({{"bob", 1, 0, 0, -1, false, "", "", 30}, {"Alice", 2, 0, 0, -1, false, "", "", 10},
                {"carl", 3, 0, 0, -1, false, "", "", 20}});
    StartRows();
    // A copy in the order of the records, so the indexes below do not depend on how the rows are
    // sorted.
    const CPlayerList p = State().players.ToList();
    EXPECT_LT(rows.ComparePlayers(p[1], p[0], kPlayerColName), 0);
    EXPECT_GT(rows.ComparePlayers(p[2], p[0], kPlayerColName), 0);
    EXPECT_LT(rows.ComparePlayers(p[1], p[2], kPlayerColGlobalId), 0);
    // None of the three has stored names, and the result follows the global ids: 30 comes after
    // 20.
    EXPECT_GT(rows.ComparePlayers(p[0], p[2], kPlayerColGidNames), 0);
    // Plug-in columns hold no values to compare, so players count as equal there.
    EXPECT_EQ(rows.ComparePlayers(p[0], p[1], kPlayerColPluginFirst), 0);
}

TEST_F(PlayerRowsTest, SelectionMarksTheRecordsAndTellsOnlyTheOtherViews) {
    MakeCurrent();
    AddPlayers({{"a", 1, 1}, {"b", 2, 2}, {"c", 3, 3}});
    StartRows();
    rows.FillList(true);
    // Connected after the first fill, so that it records only what the selection causes.
    EventRecorder other;
    controller.serverSource.Connect(&other, "test");
    // Taken before the change; an equal count afterwards means the view did not refill itself.
    const int fills = host.applied;
    rows.OnSelectionChanged({0, 2});
    const CPlayerList p = State().players.ToList();
    EXPECT_TRUE(p[0].selected);
    EXPECT_FALSE(p[1].selected);
    EXPECT_TRUE(p[2].selected);
    EXPECT_EQ(other.events, (std::vector<EventRecorder::Event>{{kEventServer, kServerChangePlayers}}));
    EXPECT_EQ(host.applied, fills) << "the view does not hear its own announcement";

    rows.FillList(true);
    // A refill takes the selection back from the records, so it survives the rows being rebuilt.
    EXPECT_EQ(host.selection, (std::vector<int>{0, 2}));
    // Nothing changed: nothing is announced.
    rows.OnSelectionChanged({0, 2});
    EXPECT_EQ(other.events.size(), 1u);
    // The recorder is a local object and the controller outlives it, so it leaves the event source
    // before it is destroyed.
    other.DisconnectAll();
}

// StartRows alone fills nothing, hence the count of 0 while hidden. The change missed in that time
// is not made up for on its own; it takes another event once the view is shown.
TEST_F(PlayerRowsTest, HiddenViewRefillsOnlyWhenForced) {
    MakeCurrent();
    AddPlayers({{"a", 1, 1}});
    StartRows();
    host.shown = false;
    controller.RefreshCurrentServer(kServerChangePlayers);
    EXPECT_EQ(rows.GetItemCount(), 0);
    host.shown = true;
    controller.RefreshCurrentServer(kServerChangePlayers);
    EXPECT_EQ(rows.GetItemCount(), 1);
}

}  // namespace
