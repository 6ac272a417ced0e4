// The Battlefield consoles against the fake consoles of tests/peers on
// 127.0.0.1: player, ban and map lists read into the server state through
// the command flow, answers cut at random, completion, refused logins, kicks.
#include <gtest/gtest.h>

#include "SourceConsoleTestSupport.h"
#include "config/lang/ConfigParser.h"
#include "model/GlobalPlayerID.h"
#include "foundation/text/Str.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

using namespace sourcetest;

namespace {

// One row holds what a game.listPlayers reply should leave in the state for one player. The name
// is the join key: AddPlayers puts it in beforehand and ExpectLists looks the player up by it.
struct Listed {
    int number;
    const char* name;
    const char* address;
    // Compared only after FromBF1942 has turned it into a CGlobalPlayerID. The first player's key
    // is also the one ExpectLists looks for among the banned ids.
    const char* key;
};
// The fake consoles' players.
constexpr Listed kPlayers[] = {
    {3, "Al Bo", "10.0.0.1:1234", "0123456789abcdef0123456789abcdef"},
    {5, "Cy", "10.0.0.2:2345", "fedcba9876543210fedcba9876543210"},
    {8, "Di Ed", "192.168.1.9:3456", "00112233445566778899aabbccddeeff"},
    {12, "Fo", "172.16.0.4:4567", "ffeeddccbbaa99887766554433221100"},
};

// Sets nothing but the names, so the number, address and global id that ExpectLists checks have to
// come from the console's replies.
void AddPlayers(Server& server) {
    for (const Listed& listed : kPlayers) {
        CPlayerInfo p;
        p.name = listed.name;
        server.entry.State().players.Add(p);
    }
}

// Sends the commands through the flow and drives it until each has its reply.
void SendAll(Flow& flow, std::initializer_list<const char*> commands) {
    Server& server = flow.server;
    // Taken before the first send because texts keeps growing over a test: with 4 texts there
    // already and one command, the wait below ends at 5.
    const size_t before = server.host.texts.size();
    // A command may be sent at once or left waiting, so only RCON_FAILED counts as an error here.
    for (const char* command : commands) EXPECT_NE(flow.Send(command), RCON_FAILED) << command;
    EXPECT_TRUE(PumpUntil(server, [&] {
        // The server's clock moves only when told to, so each round of the wait adds 100 to it
        // before the queue is looked at again.
        server.clock.Advance(100);
        flow.flow.ProcessPending();
        return server.host.texts.size() >= before + commands.size();
    })) << server.host.texts.size();
}

// The lists of the fake console, as the readers put them into the state.
void ExpectLists(Server& server) {
    for (const Listed& listed : kPlayers) {
        const int at = server.entry.State().players.FindByName(listed.name);
        // A fatal assertion leaves only this helper, not the calling test. It has to come before
        // the index is cast to size_t, where a negative value would become a huge one.
        ASSERT_GE(at, 0);
        const CPlayerInfo& p = server.entry.State().players[size_t(at)];
        EXPECT_EQ(p.number, listed.number) << listed.name;
        EXPECT_EQ(p.address, listed.address);
        EXPECT_EQ(p.globalId, CGlobalPlayerID::FromBF1942(listed.key));
    }
    const CServerRconData& rcon = server.entry.State().Rcon();
    ASSERT_EQ(rcon.ipBans.size(), 2u);
    ASSERT_EQ(rcon.idBans.size(), 2u);
    const CGlobalPlayerID banned = CGlobalPlayerID::FromBF1942("0123456789abcdef0123456789abcdef");
    // Either order of the two bans is accepted.
    EXPECT_TRUE(rcon.idBans[0].id == banned || rcon.idBans[1].id == banned);
    ASSERT_EQ(rcon.maps.size(), 3u);
}

}  // namespace

TEST(BFConsolePeer, ListsKickAndCutAnswers) {
    for (const char* chop : {"", "chop=7"}) {
        std::vector<std::string> args = {"bf", "secret", "admin"};
        // The empty string stands for a run without the extra argument, so the peer gets three
        // arguments in the first round and four in the second.
        if (*chop) args.push_back(chop);
        testsupport::PythonPeer peer("bf_rcon_peer.py", args);
        ASSERT_NE(peer.Port(), 0);
        Server server(uint16_t(peer.Port()), "secret", RconProtocol::BF);
        server.entry.rconUser = "admin";
        AddPlayers(server);
        Flow flow(server);
        // One command at a time: the rest wait in the queue for each reply.
        SendAll(flow, {"game.listPlayers", "admin.listBannedAddresses", "admin.listBannedKeys", "game.listMaps"});
        EXPECT_EQ(peer.ReadLine(), "login ok");
        for (const char* command :
             {"game.listPlayers", "admin.listBannedAddresses", "admin.listBannedKeys", "game.listMaps"})
            EXPECT_EQ(peer.ReadLine(), std::string("cmd ") + command);
        ExpectLists(server);

        // The generic kick goes by the number the console listed.
        server.dialect.Commands[0] = {RconCommandId::Kick, "admin.kickPlayer <PLAYERSLOT>"};
        // The quotes keep the name with its space together as one argument. "Di Ed" is listed with
        // number 8, which takes the place of <PLAYERSLOT>. This works only after the lists were
        // read, as AddPlayers gives no numbers.
        SendAll(flow, {"/kick \"Di Ed\""});
        EXPECT_EQ(peer.ReadLine(), "cmd admin.kickPlayer 8");
        EXPECT_EQ(server.host.texts.back(), "Player kicked");
    }
}

TEST(BFConsolePeer, CompletionSwallowsTheEchoes) {
    testsupport::PythonPeer peer("bf_rcon_peer.py", {"bf", "secret", "admin", "chop=3"});
    ASSERT_NE(peer.Port(), 0);
    Server server(uint16_t(peer.Port()), "secret", RconProtocol::BF);
    server.entry.rconUser = "admin";
    Flow flow(server);
    // The trailing tab makes the first text a completion instead of a command. The second must
    // wait until the completion is over, which the order of the peer's lines below confirms.
    SendAll(flow, {"ma\t", "game.listMaps"});
    EXPECT_EQ(peer.ReadLine(), "login ok");
    // The request, one backspace over «x», then the command typed anew.
    for (int key : {8, 8, int('m'), int('a'), int('\t')}) EXPECT_EQ(peer.ReadLine(), "key " + std::to_string(key));
    EXPECT_EQ(peer.ReadLine(), "cmd game.listMaps");
    // One text for the completed line and one for the map list; an echo that was let through would
    // raise the count.
    ASSERT_EQ(server.host.texts.size(), 2u);
    EXPECT_EQ(server.host.texts[0], "map ");
    EXPECT_EQ(server.entry.State().Rcon().maps.size(), 3u);
}

TEST(BFConsolePeer, RefusedLogins) {
    struct Case {
        const char* dialect;
        std::vector<std::string> args;
        const char* password;
        const char* note;
        int32_t status;
    } cases[] = {
        {"bf", {"bf", "secret", "admin"}, "guess", "QVOX ERROR: Invalid user name or password", kRconStatusBadPassword},
        {"bf", {"bf", "secret", "someone"}, "secret", "QVOX ERROR: Invalid user name or password",
         kRconStatusBadPassword},
        {"bf", {"bf", "secret", "admin", "result=5"}, "secret", "QVOX ERROR: Invalid protocol (2)", kRconStatusFailed},
        {"bf2", {"bf2", "secret"}, "guess", "QVOX ERROR: Invalid user name or password", kRconStatusBadPassword},
    };
    for (const Case& c : cases) {
        testsupport::PythonPeer peer("bf_rcon_peer.py", c.args);
        ASSERT_NE(peer.Port(), 0);
        // Comparing through std::string compares the characters; == on two const char* would
        // compare addresses.
        const bool bf = std::string(c.dialect) == "bf";
        Server server(uint16_t(peer.Port()), c.password, bf ? RconProtocol::BF : RconProtocol::BF2);
        // The second case gives the peer the user "someone", so there the password matches and
        // only this name is wrong.
        server.entry.rconUser = "admin";
        EXPECT_EQ(server.Send("game.listPlayers"), RCON_PENDING);
        CRconConnection* connection = server.Connection();
        ASSERT_TRUE(PumpUntil(server, [&] { return connection->GetPhase() == CRconConnection::Phase::Closed; }));
        const auto lines = server.Lines();
        // Guards the index below: with fewer than two lines the unsigned subtraction would wrap
        // around.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], c.note) << c.password;
        EXPECT_EQ(lines.back(), "QVOX NOTE: Disconnected");
        EXPECT_EQ(server.entry.State().Rcon().rconStatus, c.status);
    }
}

// A stock console takes only login, users and exec; replies come merged and
// cut at random.
TEST(BF2ConsolePeer, ListsThroughExecAndMergedReplies) {
    for (const char* chop : {"chop=1", "chop=99"}) {
        testsupport::PythonPeer peer("bf_rcon_peer.py", {"bf2", "secret", "", "strict", chop});
        ASSERT_NE(peer.Port(), 0);
        Server server(uint16_t(peer.Port()), "secret", RconProtocol::BF2);
        AddPlayers(server);
        Flow flow(server);
        // Each command gets its own SendAll, so its reply is in before the next one leaves.
        for (const char* command : {"exec game.listPlayers", "exec admin.listBannedAddresses",
                                    "exec admin.listBannedKeys", "exec game.listMaps"})
            SendAll(flow, {command});
        EXPECT_EQ(peer.ReadLine(), "login ok");
        // The peer reports the command without the "exec " it was sent with.
        EXPECT_EQ(peer.ReadLine(), "cmd game.listPlayers");
        ExpectLists(server);

        // The probe's 24 lines go at once; their replies all arrive.
        const size_t before = server.host.texts.size();
        SendAll(flow, {"test"});
        // SendAll returns after the first new text, so the others are awaited here, counted from
        // the same starting size. The comparison is exact: a 25th text arriving before the check
        // would make the wait fail.
        ASSERT_TRUE(PumpUntil(server, [&] { return server.host.texts.size() == before + 24; }))
            << server.host.texts.size() - before;

        // Without "exec " the strict peer rejects the same command that worked above.
        SendAll(flow, {"game.listMaps"});
        EXPECT_EQ(server.host.texts.back(), "Unknown command: game.listMaps\n");
    }
}

// Every command text the shipped configuration gives Battlefield 2 passes a
// stock console.
TEST(BF2ConsolePeer, ShippedCommandsPassAStockConsole) {
    CConfigParser parser;
    ASSERT_TRUE(parser.ParseFile((testsupport::SourceDir() / "resources" / "cfg" / "Rcon.cfg").string(), true))
        << parser.GetError();
    const CConfigValue& commands = parser.GetTree().GetEntry("RconData").GetEntry("BF2").GetEntry("Command");
    // Keeps the loop below from passing on an empty or nearly empty table.
    ASSERT_GT(commands.GetSize(), 10u);

    testsupport::PythonPeer peer("bf_rcon_peer.py", {"bf2", "secret", "", "strict"});
    ASSERT_NE(peer.Port(), 0);
    Server server(uint16_t(peer.Port()), "secret", RconProtocol::BF2);
    Flow flow(server);
    for (const ConfigHashEntry& e : commands.Entries()) {
        CStr text(e.value.GetString());
        if (text.starts_with("///")) continue;  // ours: "/connect", "/disconnect"
        // Fills the placeholders with sample values, so "<PLAYERSLOT>" becomes "3". Only the first
        // element has to name std::pair; the others take their type from it.
        for (auto [from, to] : {std::pair{"<ARG>", "x"}, {"<PLAYERSLOT>", "3"}, {"<BAN>", "1.2.3.4"},
                                {"<BANTIME>", "perm"}})
            text.ReplaceAll(from, to);
        EXPECT_NE(flow.Send(text), RCON_FAILED) << text;
        // Waits for the queue of this address to drain, not for a reply.
        EXPECT_TRUE(PumpUntil(server, [&] {
            flow.flow.ProcessPending();
            return !flow.flow.HasQueue(server.entry.State().Address());
        }));
    }
    // An end marker: once its reply is the latest text, the peer has worked through the commands
    // sent before it.
    EXPECT_NE(flow.Send("exec qvox.end"), RCON_FAILED);
    ASSERT_TRUE(PumpUntil(server, [&] {
        server.clock.Advance(100);
        flow.flow.ProcessPending();
        // The emptiness test must come first, since back() on an empty vector is undefined.
        return !server.host.texts.empty() && server.host.texts.back() == "end\n";
    }));
    EXPECT_EQ(peer.ReadLine(), "login ok");
    // Reads the peer's report up to the end marker. An empty line stops the loop too, so it does
    // not rely on the marker turning up.
    for (std::string line = peer.ReadLine(); line != "cmd qvox.end" && !line.empty(); line = peer.ReadLine())
        EXPECT_FALSE(line.starts_with("refused")) << line;
}
