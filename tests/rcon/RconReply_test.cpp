// Replies of the Half-Life, Source and id Tech 4 dialects through the one way
// in, each against the line kind, flags, RCON status, change bits and state it
// must leave; then the sequences: repeated refusals, the ban-file pairs, and
// join-password replies nobody asked for.
#include "rcon/replies/RconReply.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "config/games/GameDef.h"
#include "model/ServerChange.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "rcon/BoundRconQuery.h"
#include "rcon/RconTypes.h"
#include "support/IsolatedSettings.h"

namespace {

// Time stamps in the state are compared with this value. It is not 0, so a field stamped by a
// reply can be told from one that was left unset.
constexpr int64_t kStart = 13'000'000'000'000;
constexpr uint32_t kText = kServerChangeRconText;
constexpr uint32_t kStatus = kServerChangeRconStatus;

// One listed server of each dialect's game, with four known players.
struct Server {
    // The game table must be filled and hung on the context before SetGameKind, because
    // GetRconProtocol is expected to find the dialect through it at the end of the setup.
    explicit Server(int protocol) {
        clock.SetNow(kStart);
        dialects[0] = {"HL", RconProtocol::HL, 0, nullptr, 0, {}};
        dialects[1] = {"HL2", RconProtocol::HL2, 0, nullptr, 0, {}};
        dialects[2] = {"D3", RconProtocol::D3, 0, nullptr, 0, {}};
        dialects[3] = {"Q3", RconProtocol::Q3, 0, nullptr, 0, {}};
        // The definitions hold pointers into this object's own dialects array, so a Server must
        // stay where it was built; a copy would still point into the first one.
        games.defs[GameKind::HL].RconData = &dialects[0];
        games.defs[GameKind::HL2].RconData = &dialects[1];
        games.defs[GameKind::D3].RconData = &dialects[2];
        games.defs[GameKind::Q3].RconData = &dialects[3];
        context.gameTable = &games;
        CHostAddress address;
        address.SetEndpoint(CEndpoint(0x0100007F, 27015));
        entry.SetAddress(address, 0, false);
        // A known starting value: a test that still reads "old" afterwards proves that the reply
        // did not touch the join password.
        entry.password = "old";
        // Indexed by protocol number, with 0 in the places no test uses: 1 gives Half-Life, 2
        // Source, 5 Quake III and 7 id Tech 4. The check two lines below catches a number that
        // does not match its dialect.
        const int kinds[] = {0, GameKind::HL, GameKind::HL2, 0, 0, GameKind::Q3, 0, GameKind::D3};
        State().SetGameKind(kinds[protocol]);
        EXPECT_EQ(State().GetRconProtocol(), protocol);
        // These names also stand in the status tables. A row is tested by what it fills in on the
        // player of the same name, so a name changed here must be changed there too.
        for (const char* name : {"Bob the Tall", "Al", "HLTV", "Bot01"}) {
            CPlayerInfo p;
            p.name = name;
            State().players.Add(p);
        }
    }
    CServerState& State() { return entry.State(); }
    CServerRconData& Rcon() { return State().Rcon(); }
    // The name must be one of those added in the constructor, since the index found is used
    // directly. The player is returned by value, as it stands at the time of the call.
    CPlayerInfo Player(const char* name) { return State().players[size_t(State().players.FindByName(name))]; }
    // Needs at least one line in the log. After Reply it is the reply's own line, not the command
    // that was waiting before it.
    const CServerLogLine& Last() { return Rcon().ElementAt(Rcon().GetCount() - 1); }
    // A command of the kind it expects, waiting for its reply, origin 1.
    void Ask(const std::string& command, int kind = RLK_REPLY) {
        // The line carries the current clock time, so a test ages a command by advancing the clock
        // after asking. The origin 1 is what a matching reply is later expected to take over.
        Rcon().AddLine(CServerLogLine(context.Now(), kind, command, kStateWaiting, 1), false);
    }
    // Clears the mask first, so the result holds only the bits this one reply raised and
    // successive replies can be compared on their own.
    uint32_t Reply(std::string_view text) {
        query.ChangeMask() = 0;
        EXPECT_TRUE(ProcessRconReply(query, text));
        return query.ChangeMask();
    }
    // Turns the records into plain string pairs so that they compare with literals. The list's
    // order is kept, so the expectations test the order as well.
    std::vector<std::pair<std::string, std::string>> Bans(const std::vector<RconBanRecord>& list) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& b : list) out.emplace_back(b.id.ToString(), b.duration);
        return out;
    }

    // Members are built in this order and each later one takes a reference to an earlier one:
    // context needs clock, registry needs context, entry needs registry, query needs entry. Moving
    // one up would hand out an object not yet built.
    platform::ManualClock clock;
    RconDataDef dialects[4]{};
    GameTable games;
    core::ServerModelContext context{clock};
    CServerStateRegistry registry{context};
    CServerEntry entry{registry};
    CBoundRconQuery query{entry};
};

using Bans = std::vector<std::pair<std::string, std::string>>;

// The empty line makes the column header the seventh line, which is where a status table must have
// it. The rows cover a padded and an unpadded number ("# 1", "#10"), times with two and three
// parts, and a relay row whose columns differ from a player's.
const char* const kHLStatus =
    "hostname:  Test\n"
    "version :  48/1.1.2.7/Stdio 8684 secure  (10)\n"
    "tcp/ip  :  1.2.3.4:27015\n"
    "map     :  de_dust2 at: 0 x, 0 y, 0 z\n"
    "players :  3 active (32 max)\n"
    "\n"
    "#      name userid uniqueid frag time ping loss adr\n"
    "# 1 \"Bob the Tall\" 12 STEAM_0:1:42 10 10:21 50 0 1.2.3.4:27005\n"
    "#10 \"Al\" 3 STEAM_0:0:7 0 01:02:03 20 1 5.6.7.8:27005\n"
    "# 2 \"HLTV\" 2 HLTV hltv:5/128 delay:30 1:02:03 192.168.0.1:27020\n"
    "3 users\n";

// Here the number after the hash is the user id and no row number exists. The bot's row stops
// after its state, with no time, ping, loss or address to read.
const char* const kSourceStatus =
    "hostname: Test\n"
    "version : 1.0.0.34/7 3762 secure\n"
    "udp/ip  :  1.2.3.4:27015\n"
    "map     : cp_well at: 0 x, 0 y, 0 z\n"
    "players : 2 (24 max)\n"
    "\n"
    "# userid name uniqueid connected ping loss state adr\n"
    "#  2 \"Bob the Tall\" STEAM_0:1:42 10:21 50 0 active 1.2.3.4:27005\n"
    "#  3 \"Bot01\" BOT active\n";

TEST(RconReply, EveryReplyThroughTheWayIn) {
    testsupport::IsolatedSettings settings;
    using Check = std::function<void(Server&)>;
    // The fields after mask have defaults, so a row names only what it needs. An empty ask means
    // that no command is waiting, and a row without a check tests just the common expectations in
    // the loop below.
    struct Case {
        int protocol;
        std::string text;
        int kind;
        int status;
        // The whole mask, compared for equality, so a bit too many fails just as one too few does.
        uint32_t mask;
        uint8_t flags = 0;  // of kLineSingle and kLineProbe
        std::string ask = {};  // a command waiting when the reply comes
        Check check = {};
    };
    // Both lists must be empty and both of their times unset; with times that are never negative,
    // the sum is 0 only when each one is.
    const Check noBans = [](Server& s) {
        EXPECT_TRUE(s.Rcon().ipBans.empty() && s.Rcon().idBans.empty());
        EXPECT_EQ(int64_t(s.Rcon().ipBansTime) + int64_t(s.Rcon().idBansTime), 0);
    };
    // Each row runs on a fresh server, so its reply is the first one and raises the status bit
    // even when it is an ordinary answer. Neighbouring rows often differ by a single character:
    // "Bad rcon password." is a refusal without a line feed and plain text with one, while
    // "Invalid password." is the other way round.
    const Case cases[] = {
        // Refusals: exact texts, line feeds included.
        {1, "Bad rcon password.", RLK_BAD_PASSWORD, kRconStatusBadPassword, kText | kStatus, kLineSingle},
        {1, "Bad rcon password.\n", RLK_REPLY, kRconStatusOk, kText | kStatus, kLineSingle},
        {2, "Bad rcon_password.\n", RLK_BAD_PASSWORD, kRconStatusBadPassword, kText | kStatus, kLineSingle},
        {1, "Bad rconpassword.\n", RLK_BAD_PASSWORD, kRconStatusBadPassword, kText | kStatus, kLineSingle},
        {1, "Invalid password.\n", RLK_BAD_PASSWORD, kRconStatusBadPassword, kText | kStatus, kLineSingle},
        {1, "Invalid password.", RLK_REPLY, kRconStatusOk, kText | kStatus, kLineSingle},
        {1, "No rcon available.", RLK_BAD_PASSWORD, kRconStatusFailed, kText | kStatus, kLineSingle},
        {5, "No rconpassword set on the server.\n", RLK_BAD_PASSWORD, kRconStatusFailed, kText | kStatus, kLineSingle},
        // Probe answers, and the empty reply.
        {1, "QVOX : 1\n\n", RLK_PROBE, kRconStatusOk, kText | kStatus},
        {2, "QVOX : 1\n\n", RLK_PROBE, kRconStatusOk, kText | kStatus},
        {7, "qvox: hello", RLK_PROBE, kRconStatusOk, kText | kStatus, kLineSingle},
        {1, "Unknown command \"qvox_test\"\n", RLK_PROBE, kRconStatusOk, kText | kStatus, kLineSingle},
        {1, "qvox : 1\nmore\n", RLK_REPLY, kRconStatusOk, kText | kStatus},
        {1, "", RLK_REPLY, kRconStatusOk, kText | kStatus, kLineSingle | kLineProbe},
        // Logging state and log addresses.
        {1, "usage:  log < on | off >\ncurrently logging\n", RLK_LOG_STATE, kRconStatusOk, kText | kStatus, 0, "",
         [](Server& s) {
             EXPECT_EQ(s.Rcon().logging, 1);
             // The time tells a state that was read from the default. When a Source server sends
             // the lower-case "usage:" form, the line stays an ordinary reply and this time stays
             // 0.
             EXPECT_EQ(int64_t(s.Rcon().loggingTime), kStart);
         }},
        {1, "usage:  log < on | off >\nnot currently logging\n", RLK_LOG_STATE, kRconStatusOk, kText | kStatus, 0, "",
         [](Server& s) { EXPECT_EQ(s.Rcon().logging, 0); }},
        {2, "Usage:  log < on | off >\ncurrently logging to: file, udp\n", RLK_LOG_STATE, kRconStatusOk,
         kText | kStatus, 0, "", [](Server& s) { EXPECT_EQ(s.Rcon().logging, 1); }},
        {2, "usage:  log < on | off >\ncurrently logging\n", RLK_REPLY, kRconStatusOk, kText | kStatus, 0, "",
         [](Server& s) { EXPECT_EQ(int64_t(s.Rcon().loggingTime), 0); }},
        {2, "Usage:  log < on | off >\ncurrently logging to: \n", RLK_LOG_STATE, kRconStatusOk, kText | kStatus},
        {1, "logaddress:  1.2.3.4 27500\n", RLK_LOGADDRESS, kRconStatusOk, kText | kStatus, kLineSingle},
        {2, "logaddress_add: 1.2.3.4:27500\n", RLK_LOGADDRESS_ADD, kRconStatusOk, kText | kStatus, kLineSingle},
        {2, "logaddress_del: 1.2.3.4:27500\n", RLK_LOGADDRESS_DEL, kRconStatusOk, kText | kStatus, kLineSingle},
        // Ban files and filters: each "Writing" reply pairs with the command that wrote its file.
        {1, "Writing cstrike/banned.cfg.\n", RLK_WRITEID, kRconStatusOk, kText | kStatus, kLineSingle},
        {1, "Writing cstrike/listip.cfg.\n", RLK_WRITEIP, kRconStatusOk, kText | kStatus, kLineSingle},
        {2, "Writing cfg/banned_user.cfg.\n", RLK_REPLY, kRconStatusOk, kText | kStatus, kLineSingle},
        {2, "Writing cfg/listip.cfg.\n", RLK_WRITEIP, kRconStatusOk, kText | kStatus, kLineSingle},
        {1, "Writing sv_password is x\n", RLK_REPLY, kRconStatusOk, kText | kStatus, kLineSingle, "sv_password",
         [](Server& s) { EXPECT_EQ(s.entry.password, "old"); }},
        {1, "Filter removed.\n", RLK_REMOVEIP, kRconStatusOk, kText | kStatus, kLineSingle},
        {2, "Filter removed.\n", RLK_REMOVEIP, kRconStatusOk, kText | kStatus, kLineSingle},
        {1, "removeid:  filter removed for STEAM_0:1:2\n", RLK_REMOVEID, kRconStatusOk, kText | kStatus, kLineSingle},
        {2, "UserID filter removed for STEAM_0:1:2\n", RLK_REMOVEID, kRconStatusOk, kText | kStatus, kLineSingle},
        // The join password, asked for.
        {1, "\"sv_password\" is \"secret word\"\n", RLK_REPLY, kRconStatusOk, kText | kStatus | kServerChangeEntry,
         kLineSingle, "SV_Password",
         [](Server& s) {
             // The quotes are taken off and the space inside is kept. The command was asked as
             // "SV_Password", so its name is matched without regard to case.
             EXPECT_EQ(s.entry.password, "secret word");
             // The reply's line takes the origin of the command it answers, here the 1 given by
             // Ask.
             EXPECT_EQ(s.Last().GetOrigin(), 1);
             EXPECT_EQ(s.Rcon().ElementAt(0).GetState(), kStateAnswered);
         }},
        {2, "sv_password is none\n", RLK_REPLY, kRconStatusOk, kText | kStatus | kServerChangeEntry, kLineSingle,
         "sv_password", [](Server& s) { EXPECT_EQ(s.entry.password, ""); }},
        {1, "sv_password is none and more\n", RLK_REPLY, kRconStatusOk, kText | kStatus, kLineSingle, "sv_password",
         [](Server& s) { EXPECT_EQ(s.entry.password, "old"); }},
        {7, "sv_password is x\n", RLK_REPLY, kRconStatusOk, kText | kStatus, kLineSingle, "sv_password",
         [](Server& s) { EXPECT_EQ(s.entry.password, "old"); }},
        // Source ban lists.
        {2, "IP filter list:\n1       10.  0.  0.  2 : 30.000 min\n1 10.0.0.2 : permanent\n", RLK_LISTIP,
         kRconStatusOk, kText | kStatus, 0, "",
         [](Server& s) {
             EXPECT_EQ(s.Bans(s.Rcon().ipBans), (Bans{{"10.0.0.2", "30.000 min"}}));
             // Only the list the reply carried gets a time. The time is separate from the content:
             // "UserID filter list: empty" leaves no records but is still stamped, so a list known
             // to be empty differs from one never read.
             EXPECT_EQ(int64_t(s.Rcon().ipBansTime), kStart);
             EXPECT_EQ(int64_t(s.Rcon().idBansTime), 0);
         }},
        {2, "ID filter list: 3 entries\n1 STEAM_0:0:7 : 5.000 min\n2 STEAM_0:1:42 : permanent\nx STEAM_0:1:9 : 1\n",
         RLK_LISTID, kRconStatusOk, kText | kStatus, 0, "",
         [](Server& s) {
             // The permanent ban comes second in the reply but first here, so the list is not
             // simply in the order of the reply. The row that starts with "x" instead of a number
             // gives no record.
             EXPECT_EQ(s.Bans(s.Rcon().idBans), (Bans{{"STEAM_0:1:42", "permanent"}, {"STEAM_0:0:7", "5.000 min"}}));
             EXPECT_EQ(int64_t(s.Rcon().idBansTime), kStart);
         }},
        {1, "IP filter list:\n1       10.  0.  0.  2 : 30.000 min\n", RLK_LISTIP, kRconStatusOk, kText | kStatus, 0, "",
         [](Server& s) { EXPECT_TRUE(s.Rcon().ipBans.empty()); }},  // the Half-Life reader wants no running number
        // Half-Life ban lists.
        {1, "IP filter list:\n192.168.  0.  1 : permanent\n  1.  2.  3.  4 : 30.000 min\n1.2.3.4 : permanent\n",
         RLK_LISTIP, kRconStatusOk, kText | kStatus, 0, "",
         [](Server& s) {
             // Half-Life pads each part of the address to three places and puts no number before
             // it. The last row, the same address unpadded, adds nothing.
             EXPECT_EQ(s.Bans(s.Rcon().ipBans), (Bans{{"192.168.0.1", "permanent"}, {"1.2.3.4", "30.000 min"}}));
         }},
        {1, "UserID filter list:\n1 STEAM_0:1:12345 : permanent\nSTEAM_0:0:1 : 5.000 min\nend\n2 STEAM_0:0:2 : x\n",
         RLK_LISTID, kRconStatusOk, kText | kStatus, 0, "",
         [](Server& s) {
             // A running number before the id is accepted but not required: the first row has one,
             // the second does not. Nothing after the line "end" comes through.
             EXPECT_EQ(s.Bans(s.Rcon().idBans),
                       (Bans{{"STEAM_0:1:12345", "permanent"}, {"STEAM_0:0:1", "5.000 min"}}));
         }},
        {1, "UserID filter list: empty\n", RLK_LISTID, kRconStatusOk, kText | kStatus, kLineSingle, "",
         [](Server& s) { EXPECT_EQ(int64_t(s.Rcon().idBansTime), kStart); }},
        // Map listings.
        {1, "-------------\n(fs) de_dust.bsp\n(fs) de_aztec.bsp\n(pak) maps/cs_office.bsp\n\n-------------\n",
         RLK_MAPS, kRconStatusOk, kText | kStatus, 0, "",
         [](Server& s) {
             // An entry keeps the listed text beside the bare map name, which loses the source in
             // brackets, the "maps/" folder and the ".bsp" ending.
             EXPECT_EQ(s.Rcon().maps, (std::vector<RconMapEntry>{{"(fs) de_dust.bsp", "de_dust"},
                                                                 {"(fs) de_aztec.bsp", "de_aztec"},
                                                                 {"(pak) maps/cs_office.bsp", "cs_office"}}));
             EXPECT_EQ(int64_t(s.Rcon().mapsTime), kStart);
         }},
        {2, "-------------\nPENDING:   (fs) de_dust.bsp\n(fs) DE_AZTEC.BSP\n(pak) (fs) x.bsp\n\n-------------\n",
         RLK_MAPS, kRconStatusOk, kText | kStatus, 0, "",
         [](Server& s) {
             // The ending is recognised in capitals too, and the name keeps its case. Just one
             // bracketed source is removed, so "(pak) (fs) x.bsp" leaves "(fs) x". A listing of
             // two maps, five lines with its rules and empty line, is expected to stay an ordinary
             // reply, whereas three maps make six lines and are read.
             EXPECT_EQ(s.Rcon().maps, (std::vector<RconMapEntry>{{"PENDING:   (fs) de_dust.bsp", "de_dust"},
                                                                 {"(fs) DE_AZTEC.BSP", "DE_AZTEC"},
                                                                 {"(pak) (fs) x.bsp", "(fs) x"}}));
         }},
        {1, "-------------\n(fs) a.bsp\n(fs) b.bsp\n\n-------------\n", RLK_REPLY, kRconStatusOk, kText | kStatus, 0,
         "", [](Server& s) { EXPECT_TRUE(s.Rcon().maps.empty()); }},
        {7, "Listing of maps/mp/*.map\n---------------\nd3dm1.map\nd3dm2.map\nx.map.map\n2 files\n", RLK_MAPS,
         kRconStatusOk, kText | kStatus, 0, "",
         [](Server& s) {
             EXPECT_EQ(s.Rcon().maps,
                       (std::vector<RconMapEntry>{{"mp/d3dm1", "mp/d3dm1"}, {"mp/d3dm2", "mp/d3dm2"}}));
         }},
        {7, "Filter removed.\n", RLK_REPLY, kRconStatusOk, kText | kStatus, kLineSingle},
        // Status tables.
        {1, kHLStatus, RLK_STATUS, kRconStatusOk, kText | kStatus | kServerChangePlayers, 0, "",
         [](Server& s) {
             // Player returns a copy; binding it to a const reference keeps that copy alive to the
             // end of the check.
             const CPlayerInfo& bob = s.Player("Bob the Tall");
             EXPECT_EQ(bob.number, 1);
             EXPECT_EQ(bob.userId, 12u);
             EXPECT_EQ(bob.score, 10);
             // Minutes and seconds: 10:21 is 10 * 60 + 21 = 621.
             EXPECT_EQ(bob.time, 621u);
             EXPECT_EQ(bob.ping, 50);
             EXPECT_EQ(bob.loss, 0);
             EXPECT_EQ(bob.globalId.ToString(), "STEAM_0:1:42");
             EXPECT_EQ(bob.address, "1.2.3.4:27005");
             // With two digits the number follows the hash directly, as in "#10", and must still
             // be read whole.
             EXPECT_EQ(s.Player("Al").number, 10);
             // Three parts add hours: 01:02:03 is 3600 + 2 * 60 + 3 = 3723.
             EXPECT_EQ(s.Player("Al").time, 3723u);
             const CPlayerInfo& tv = s.Player("HLTV");
             // The relay row has "hltv:5/128 delay:30" where a player's score would begin; those
             // three numbers land in relayNumbers in the order they are written.
             EXPECT_EQ(tv.relay, 1);
             EXPECT_EQ(tv.relayNumbers[0], 5);
             EXPECT_EQ(tv.relayNumbers[1], 128);
             EXPECT_EQ(tv.relayNumbers[2], 30);
             EXPECT_EQ(s.Rcon().rconVersion, "v1.1.2.7/Stdio 8684 secure  (10)");
         }},
        {2, kSourceStatus, RLK_STATUS, kRconStatusOk, kText | kStatus | kServerChangePlayers, 0, "",
         [](Server& s) {
             // The 2 after the hash is the user id. The same table from a Half-Life server is not
             // taken as a status reply, and the user id then stays 0.
             EXPECT_EQ(s.Player("Bob the Tall").userId, 2u);
             EXPECT_EQ(s.Player("Bob the Tall").time, 621u);
             // The bot's row ends before the address, so the reader stores the word "none" and
             // leaves the ping at 0.
             EXPECT_EQ(s.Player("Bot01").address, "none");
             EXPECT_EQ(s.Player("Bot01").ping, 0);
         }},
        {1, kSourceStatus, RLK_REPLY, kRconStatusOk, kText | kStatus, 0, "",
         [](Server& s) { EXPECT_EQ(s.Player("Bob the Tall").userId, 0u); }},
        {1, "some text\n", RLK_REPLY, kRconStatusOk, kText | kStatus, kLineSingle, "", noBans},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "protocol " << c.protocol << ": " << c.text);
        // A new server for each row keeps the rows independent; the count of 1 and the status bit
        // expected below rely on it.
        Server s(c.protocol);
        // The command must be in the log before the reply arrives, because a reply is matched
        // against the commands already waiting.
        if (!c.ask.empty()) s.Ask(c.ask);
        const uint32_t mask = s.Reply(c.text);
        const CServerLogLine& line = s.Last();
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.kind, c.kind);
        // Other flag bits are masked out, so a line may carry them without failing here.
        EXPECT_EQ(line.flags & (kLineSingle | kLineProbe), c.flags);
        EXPECT_FALSE(line.IsCommand());
        EXPECT_EQ(s.Rcon().rconStatus, c.status);
        EXPECT_EQ(s.Rcon().rconStatusCount, 1);
        EXPECT_EQ(mask, c.mask);
        EXPECT_EQ(int64_t(s.Rcon().lastAnswerTime), kStart);
        if (c.check) c.check(s);
    }
}

TEST(RconReply, TheSameRefusalTwiceChangesTheStatusOnce) {
    testsupport::IsolatedSettings settings;
    Server s(1);
    EXPECT_EQ(s.Reply("Bad rcon password."), kText | kStatus);
    // The status is already "bad password", so only the new text is reported, while the count of
    // equal results in a row goes up to 2.
    EXPECT_EQ(s.Reply("Bad rcon password."), kText);
    EXPECT_EQ(s.Rcon().rconStatus, kRconStatusBadPassword);
    EXPECT_EQ(s.Rcon().rconStatusCount, 2);
    EXPECT_EQ(s.Reply("ok"), kText | kStatus);
    // A different result starts the count again at 1 instead of adding to the refusals.
    EXPECT_EQ(s.Rcon().rconStatusCount, 1);
}

TEST(RconReply, EachBanFileReplyAnswersTheCommandThatWroteIt) {
    testsupport::IsolatedSettings settings;
    for (int protocol : {1, 2}) {
        Server s(protocol);
        s.Ask("writeid", RLK_WRITEID);
        s.Ask("writeip", RLK_WRITEIP);
        // Lets the commands age a little while both are still within the time in which they can be
        // answered.
        s.clock.Advance(100);
        // The replies come in the reverse order of the commands. The file name decides which
        // command is answered, so the older writeid has to go on waiting.
        s.Reply("Writing listip.cfg.\n");
        EXPECT_EQ(s.Rcon().ElementAt(0).GetState(), kStateWaiting);
        EXPECT_EQ(s.Rcon().ElementAt(1).GetState(), kStateAnswered);
        s.Reply("Writing banned.cfg.\n");
        EXPECT_EQ(s.Rcon().ElementAt(0).GetState(), kStateAnswered);
        EXPECT_EQ(s.Last().GetOrigin(), 1);
    }
}

TEST(RconReply, AJoinPasswordNobodyAskedForChangesNothing) {
    testsupport::IsolatedSettings settings;
    Server s(1);
    const uint32_t stored = kText | kStatus;
    // With no command waiting, the reply is logged like other text but does not raise the entry
    // bit, and the password stays as it was.
    EXPECT_EQ(s.Reply("sv_password is evil\n"), stored);
    EXPECT_EQ(s.entry.password, "old");
    EXPECT_EQ(s.Last().text, "sv_password is evil\n");

    // Another command, or one already answered, or asked too long ago, lets nothing through.
    s.Ask("sv_passwords");
    s.Ask("say sv_password");
    // Only the entry bit is tested from here on: the status has been OK since the first reply, so
    // the full mask would no longer equal the stored one. The command must be the variable's name
    // and nothing more; a longer word or a text that contains it does not count.
    EXPECT_EQ(s.Reply("sv_password is evil\n") & kServerChangeEntry, 0u);
    s.Ask("sv_password");
    // Exactly the length of the window is already too late, so its end is exclusive.
    s.clock.Advance(CServerRconData::kAnswerWindowMs);
    EXPECT_EQ(s.Reply("sv_password is evil\n") & kServerChangeEntry, 0u);
    s.Ask("sv_password");
    // The ask before this one has run out, so the password that gets through here is owed to the
    // new command alone, still inside the window after 2999.
    s.clock.Advance(2999);
    EXPECT_TRUE(s.Reply("sv_password is mine\n") & kServerChangeEntry);
    EXPECT_EQ(s.entry.password, "mine");
    // One ask lets one reply through.
    EXPECT_EQ(s.Reply("sv_password is evil\n") & kServerChangeEntry, 0u);
    EXPECT_EQ(s.entry.password, "mine");

    // A query bound to a state alone has no entry to change.
    s.Ask("sv_password");
    // A command is waiting again, so the missing entry is the only reason why the password cannot
    // change. The reply is still processed and the call returns true.
    CBoundRconQuery bare(s.State());
    EXPECT_TRUE(ProcessRconReply(bare, "sv_password is evil\n"));
    EXPECT_EQ(bare.ChangeMask() & kServerChangeEntry, 0u);
    EXPECT_EQ(s.entry.password, "mine");
}

TEST(RconReply, LinesShorterThanEveryTestedPosition) {
    testsupport::IsolatedSettings settings;
    // The texts break off just before, at or just after places where the readers look for a
    // character: inside the padded address, after the colon, at the opening quote, in the
    // "-------------" listing and straight after the known prefixes.
    const char* const texts[] = {
        "IP filter list:\n1\n1.\n 1.\n  1.\n   1.\n1   1.  2\n1   1.  2.\n1   1.  2.  3\n1   1.  2.  3.\n",
        "IP filter list:\n1   1.  2.  3.  4\n1   1.  2.  3.  4 \n1   1.  2.  3.  4 : \n",
        "ID filter list:\n1\n1 x\n1 x :\n:\n",
        "UserID filter list:\n:\n",
        "Filter list:\n  1.  2.  3.  4 :\n  1.  2.  3.\n.\n",
        "-------------\n.bsp\nbsp\n\n\n\n",
        "\n\n\n\n\n\n#      name userid uniqueid frag time ping loss adr\n#\n# 1\n#1\n#12\n# 1 \"\n",
        "Listing of maps/mp/*.map\n---------------\nfiles",
        "Writing ", "W", "removeid:  ", "logaddress:  ", "sv_password", "sv_password is", "\"", "usage:  log < on | off >\n",
    };
    for (int protocol : {1, 2, 7}) {
        for (const char* text : texts) {
            SCOPED_TRACE(testing::Message() << "protocol " << protocol << ": " << text);
            Server s(protocol);
            // Without a waiting command the password reply would be turned away early; with one,
            // "sv_password" and "sv_password is" reach the reading of the value, which must find
            // none and keep "old".
            s.Ask("sv_password");
            s.Reply(text);
            EXPECT_EQ(s.entry.password, "old");
        }
    }
    // The last cut of a Source address line ends with the line.
    Server s(2);
    s.Reply("IP filter list:\n1   1.  2.  3.  4\n1   1.  2.  3.  4 : 5\n");
    // The first row ends right after the address and still makes a record, with an empty duration.
    // The second shows that an equal address is kept as a record of its own.
    EXPECT_EQ(s.Bans(s.Rcon().ipBans), (Bans{{"1.2.3.4", ""}, {"1.2.3.4", "5"}}));
}

// A server's line breaks cost no more than the readers look at: the lines are
// views into the reply, and a run of empty lines ends after the eighth.
TEST(RconReply, TheReadersGetViewsAndNoLongRunOfEmptyLines) {
    // Twenty and thirty are well above the limit of eight, so a run that is not cut shows up in
    // the line count.
    const std::string blanks(20, '\n');
    const std::string returns(30, '\r');
    const std::vector<std::string_view> eight(8, "");
    // Joins up to three lists. The first is taken by value, so it can be extended and returned
    // without changing the caller's list.
    const auto with = [](std::vector<std::string_view> a, std::vector<std::string_view> b,
                         std::vector<std::string_view> c = {}) {
        a.insert(a.end(), b.begin(), b.end());
        a.insert(a.end(), c.begin(), c.end());
        return a;
    };
    struct Case {
        std::string text;
        // The views point at literals or at the string returns, both of which outlive the table; a
        // view of a temporary string would dangle here.
        std::vector<std::string_view> lines;
    };
    // A line feed ends a line and takes one carriage return before it along. In "\n\r\n\n\r\r\n\r"
    // that gives three empty lines, then "\r" from "\r\r\n", then a last "\r" that no line feed
    // follows. A line feed at the very end adds no empty line, and the count of eight starts again
    // after a line with text.
    const Case cases[] = {
        {"", {}},
        {"a\nb", {"a", "b"}},
        {"a\r\n\r\nb\n", {"a", "", "b"}},
        {"\n\r\n\n\r\r\n\r", {"", "", "", "\r", "\r"}},
        {"a\n" + blanks + "b", with({"a"}, eight, {"b"})},
        {"a\n" + std::string(8, '\n') + "b\n\n", with({"a"}, eight, {"b", ""})},
        {std::string(9, '\n') + "a" + blanks, with(eight, {"a"}, eight)},
        {returns + "\r\n", {returns}},
        {"a\n" + std::string(60'000, '\n'), with({"a"}, eight)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text.size() << " bytes: " << c.text.substr(0, 40));
        // The lines point into c.text, which therefore has to outlive them.
        const RconLines lines = SplitReply(c.text);
        // Stops the test on a different count, since the loop indexes both lists with the same
        // number.
        ASSERT_EQ(lines.size(), c.lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i], c.lines[i]) << i;
            // Nothing is copied: each line lies inside the reply.
            EXPECT_TRUE(lines[i].data() >= c.text.data() &&
                        lines[i].data() + lines[i].size() <= c.text.data() + c.text.size())
                << i;
        }
    }
}

// Every reader reads a reply with long runs of empty lines as it would read
// the runs whole: none looks past the eighth empty line of a run or at a
// position after the seventh line.
TEST(RconReply, LongRunsOfEmptyLinesReadAsBefore) {
    testsupport::IsolatedSettings settings;
    const std::string run(30, '\n');
    // Five lines without the empty one, so a test can choose how many empty lines follow. With
    // thirty, the header is the 36th line, or the 14th after the run is cut to eight; neither is
    // the seventh, so the result is the same.
    const std::string hlHead =
        "hostname:  Test\nversion :  48/1.1.2.7/Stdio 8684 secure  (10)\ntcp/ip  :  1.2.3.4:27015\n"
        "map     :  de_dust2 at: 0 x, 0 y, 0 z\nplayers :  3 active (32 max)\n";
    const std::string sourceHead =
        "hostname: Test\nversion : 1.0.0.34/7 3762 secure\nudp/ip  :  1.2.3.4:27015\n"
        "map     : cp_well at: 0 x, 0 y, 0 z\nplayers : 2 (24 max)\n";
    // The row names Al, one of the known players, followed by a colour code. Reading it raises the
    // players bit only if the name is matched without that code.
    const std::string q3Status =
        "map: q3dm17\n"
        "num score ping name            lastmsg address               qport rate\n"
        "--- ----- ---- --------------- ------- --------------------- ----- -----\n"
        "  0     5   50 Al^7               0 10.0.0.1:27960      1234 25000\n";
    struct Case {
        int protocol;
        std::string text;
        int kind;
        size_t maps = 0;
        bool players = false;  // a status row was read
    };
    // An empty run between two maps does not end the listing, so both are counted. A run at the
    // front moves the text off the first line, and "Writing banned.cfg." or "Removed." is then
    // ordinary text.
    const Case cases[] = {
        {1, "-------------\n(fs) a.bsp\n" + run + "(fs) b.bsp\n-------------\n", RLK_MAPS, 2},
        {1, "-------------\n" + run, RLK_MAPS},
        {1, std::string(kHLStatus) + run, RLK_STATUS, 0, true},
        // The header is the seventh line only after one empty line.
        {1, hlHead + run + "#      name userid uniqueid frag time ping loss adr\n# 1 \"Al\" 3 X 0 1:02 20 1 x\n", RLK_REPLY},
        {2, std::string(kSourceStatus) + run, RLK_STATUS, 0, true},
        {2, sourceHead + run + "# userid name uniqueid connected ping loss state adr\n", RLK_REPLY},
        {2, run + "Writing banned.cfg.\n", RLK_REPLY},
        {5, q3Status + run, RLK_STATUS, 0, true},
        {5, run + "Removed.", RLK_REPLY},
        {7, "Listing of maps/mp/*.map\n---------------\nd3dm1.map\n" + run + "2 files", RLK_MAPS, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "protocol " << c.protocol << ": " << c.text.substr(0, 40));
        Server s(c.protocol);
        const uint32_t mask = s.Reply(c.text);
        EXPECT_EQ(s.Last().kind, c.kind);
        // Each text here has more than one line even after the runs are cut, so none may be
        // flagged as a single line.
        EXPECT_EQ(s.Last().flags & kLineSingle, 0);
        EXPECT_EQ(s.Rcon().maps.size(), c.maps);
        // Both sides are made bool first, because the masked value is the bit itself and not 1.
        EXPECT_EQ((mask & kServerChangePlayers) != 0, c.players);
    }
}

}  // namespace
