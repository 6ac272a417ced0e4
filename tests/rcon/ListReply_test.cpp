// Map listings, ban lists and the ban variable against the lists they must
// leave, and replies of another form against an unchanged state.
#include "rcon/replies/ListReply.h"

#include <gtest/gtest.h>

#include "model/ServerState.h"
#include "foundation/text/Str.h"
#include "rcon/RconTypes.h"
#include "support/IsolatedSettings.h"

namespace {

using Maps = std::vector<RconMapEntry>;

// Any value but zero serves, since a list time of zero stands for a list that was never read.
constexpr int64_t kNow = 13'000'000'000'000;

class ListReplyTest : public ::testing::Test {
protected:
    ListReplyTest() { clock.SetNow(kNow); }
    using Reader = void (*)(CServerState&, const RconLines&, CServerLogLine&);
    // The kind is reset before each reader runs, so a kind found afterwards was set by this reply
    // and not left by the one before.
    void Feed(Reader reader, const std::string& text) {
        const RconLines lines = SplitReply(text);
        line.kind = RLK_REPLY;
        reader(state, lines, line);
    }
    CServerRconData& Rcon() { return state.Rcon(); }
    std::vector<std::pair<std::string, std::string>> Bans(const std::vector<RconBanRecord>& list) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& b : list) out.emplace_back(b.id.ToString(), b.duration);
        return out;
    }

    testsupport::IsolatedSettings settings;
    platform::ManualClock clock;
    core::ServerModelContext context{clock};
    // The first octet is the lowest byte: 0x0100007F holds 7F, 00, 00, 01 from the low end, which
    // is 127.0.0.1.
    CServerState state{context, CEndpoint(0x0100007F, 27015)};
    CServerLogLine line;
};

// Six lines, one more than the five-line listing that the next test expects to be refused.
const std::string kHLMaps =
    "-------------\n(fs) de_dust.bsp\n(fs) de_aztec.bsp\n(pak) maps/cs_office.bsp\n\n-------------\n";

TEST_F(ListReplyTest, MapListings) {
    // Each pair holds the line as listed and the bare map name, without the group in parentheses,
    // the folder and the extension.
    const Maps hl = {{"(fs) de_dust.bsp", "de_dust"}, {"(fs) de_aztec.bsp", "de_aztec"},
                     {"(pak) maps/cs_office.bsp", "cs_office"}};
    Feed(ParseHLMapList, kHLMaps);
    EXPECT_EQ(line.kind, RLK_MAPS);
    EXPECT_EQ(Rcon().maps, hl);
    EXPECT_EQ(int64_t(Rcon().mapsTime), kNow);
    Feed(ParseHLMapList, kHLMaps);  // read twice: one pair per listed line
    EXPECT_EQ(Rcon().maps, hl);

    // These entries are added behind the three already there. The extension is matched in capitals
    // too, and DE_DUST stays beside de_dust. Of "(pak) (fs) x.bsp" only the first group is taken
    // off, which leaves "(fs) x".
    Feed(ParseSourceMapList,
         "Dir: maps\nPENDING:   (fs) de_nuke.bsp\n(fs) DE_DUST.BSP\n(pak) (fs) x.bsp\n-------------\n\n");
    EXPECT_EQ(line.kind, RLK_MAPS);
    const Maps more = {{"PENDING:   (fs) de_nuke.bsp", "de_nuke"}, {"(fs) DE_DUST.BSP", "DE_DUST"},
                       {"(pak) (fs) x.bsp", "(fs) x"}};
    EXPECT_EQ(Maps(Rcon().maps.begin() + 3, Rcon().maps.end()), more);

    // Only two of the four listed lines count: "readme" has no extension and "x.map.map" is
    // refused. With the six maps from before that makes eight, and the new names carry the "mp/"
    // folder.
    Feed(ProcessD3Reply, "Listing of maps/mp/*.map\n---------------\nd3dm1.map\nd3dm2.map\nx.map.map\nreadme\n4 files");
    EXPECT_EQ(line.kind, RLK_MAPS);
    EXPECT_EQ(Rcon().maps.size(), 8u);
    EXPECT_EQ(Rcon().maps[6], (RconMapEntry{"mp/d3dm1", "mp/d3dm1"}));
    EXPECT_EQ(Rcon().maps[7], (RconMapEntry{"mp/d3dm2", "mp/d3dm2"}));
}

TEST_F(ListReplyTest, RepliesOfAnotherFormAddNoMaps) {
    // Rows without a remark fail for one reason each: a line that is no map entry, a listing with
    // no entries, empty text, "2 file" without its final s, a rule one dash short, and a header
    // with nothing after it.
    const struct {
        Reader reader;
        std::string text;
    } cases[] = {
        {ParseHLMapList, "-------------\n(fs) a.bsp\n(fs) b.bsp\n\n-------------\n"},  // five lines
        {ParseHLMapList, "-------------\n(fs) a.bsp\nUnknown command\n(fs) b.bsp\n\n-------------\n"},
        {ParseHLMapList, "-------------\n(fs) a.bsp\nbsp\n(fs) b.bsp\n\n-------------\n"},  // shorter than ".bsp"
        {ParseSourceMapList, "x\n\n\n\n\n\n"},
        {ParseHLMapList, ""},
        {ProcessD3Reply, "Listing of maps/mp/*.map\n---------------\nd3dm1.map\n2 file"},
        {ProcessD3Reply, "Listing of maps/mp/*.map\n---------------\nfiles"},  // last line under six characters
        {ProcessD3Reply, "Listing of maps/mp/*.map\n--------------\nd3dm1.map\n1 files"},
        {ProcessD3Reply, "Listing of maps/mp/*.map\n"},
    };
    // The cases share one state, so a map added by one case would also fail the cases after it;
    // the first trace reported is the one to follow.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Feed(c.reader, c.text);
        EXPECT_EQ(line.kind, RLK_REPLY);
        EXPECT_TRUE(Rcon().maps.empty());
        EXPECT_EQ(int64_t(Rcon().mapsTime), 0);
    }
}

TEST_F(ListReplyTest, HalfLifeIpList) {
    Rcon().ipBans.push_back({CGlobalPlayerID::FromIP("9.9.9.9"), "old", ""});
    Feed(ParseHLBanLists,
         "  1.  2.  3.  4 : first\n"  // before the header, still read
         "IP filter list:\n"
         "192.168.  0.  1 : permanent\n"
         "1.2.3.4 : permanent\n"
         "  5.  6.  7.  8 : 30.000 min\n"
         "  5.  6.  7.  8 :\n"  // ends before the blank after ':'
         "  5\n");
    EXPECT_EQ(line.kind, RLK_LISTIP);
    EXPECT_EQ(int64_t(Rcon().ipBansTime), kNow);
    // Only the list that was read gets a time stamp.
    EXPECT_EQ(int64_t(Rcon().idBansTime), 0);
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(Bans(Rcon().ipBans), (std::vector<P>{{"192.168.0.1", "permanent"}, {"5.6.7.8", "30.000 min"}}));
}

TEST_F(ListReplyTest, HalfLifeIdList) {
    using P = std::pair<std::string, std::string>;
    // The leading entry number is optional. Reading stops at the line without a colon, which is
    // why STEAM_0:0:9, though well formed, is missing from the result.
    Feed(ParseHLBanLists,
         "UserID filter list: 3 entries\n"
         "1 STEAM_0:1:12345 : permanent\n"
         "STEAM_0:0:7 : 5.000 min\n"
         "2 1234 : permanent\n"
         "no colon here\n"
         "3 STEAM_0:0:9 : permanent\n");
    EXPECT_EQ(line.kind, RLK_LISTID);
    EXPECT_EQ(int64_t(Rcon().idBansTime), kNow);
    auto bans = Bans(Rcon().idBans);
    // Sorting makes the comparison independent of the order in which the reader stores the bans.
    std::sort(bans.begin(), bans.end());
    EXPECT_EQ(bans, (std::vector<P>{{"1234", "permanent"}, {"STEAM_0:0:7", "5.000 min"},
                                    {"STEAM_0:1:12345", "permanent"}}));

    // Each of these malformed lines comes first and ends the reading, so the valid ban behind it
    // is not stored. The header has still emptied the list, including the three bans of the first
    // reply, and set the kind.
    for (const char* end : {":", " :", "x y z : a", "a :b", "1 x:y :"}) {
        SCOPED_TRACE(end);
        Feed(ParseHLBanLists, std::string("User filter list:\n") + end + "\nSTEAM_0:0:7 : 5.000 min\n");
        EXPECT_EQ(line.kind, RLK_LISTID);
        EXPECT_TRUE(Rcon().idBans.empty());
    }

    // A header alone, even without a line feed at its end, counts as a listing with no bans.
    Feed(ParseHLBanLists, "UserID filter list: empty");
    EXPECT_EQ(line.kind, RLK_LISTID);
    EXPECT_TRUE(Rcon().idBans.empty());

    // Without a header the reply is not a ban list: the stored ban stays, and the well-formed line
    // after the error text is not read.
    Rcon().idBans.push_back({CGlobalPlayerID::Parse("STEAM_0:0:7"), "", ""});
    Feed(ParseHLBanLists, "Unknown command \"listid\"\n1 STEAM_0:1:1 : permanent\n");
    EXPECT_EQ(line.kind, RLK_REPLY);
    EXPECT_EQ(Rcon().idBans.size(), 1u);
}

TEST_F(ListReplyTest, BanVariableAndPasswordNames) {
    Rcon().idBans.push_back({CGlobalPlayerID::Parse("STEAM_0:0:7"), "", ""});
    // The value is split at blanks into bans without a duration. Setting it also empties the ID
    // list, as the check below shows, and the call returns false because the result is true for
    // password names only.
    EXPECT_FALSE(ApplyRconVariable(state, "g_banIPs", "1.2.3.4 5.6.7.8"));
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(Bans(Rcon().ipBans), (std::vector<P>{{"5.6.7.8", ""}, {"1.2.3.4", ""}}));
    EXPECT_TRUE(Rcon().idBans.empty());
    EXPECT_EQ(int64_t(Rcon().ipBansTime), kNow);

    // The name decides, not the value: an empty password gives true as well, while the same name
    // in capitals gives false.
    EXPECT_TRUE(ApplyRconVariable(state, "g_password", ""));
    EXPECT_TRUE(ApplyRconVariable(state, "sv_privatePassword", "x"));
    EXPECT_FALSE(ApplyRconVariable(state, "G_PASSWORD", "x"));
    EXPECT_EQ(Rcon().ipBans.size(), 2u);
}

TEST(StringRight, TakesTheLastCharacters) {
    // A count above the length returns the whole text instead of reading before its start.
    EXPECT_EQ(StringRight("abcdef", 3), "def");
    EXPECT_EQ(StringRight("ab", 0), "");
    EXPECT_EQ(StringRight("ab", 5), "ab");
}

}  // namespace
