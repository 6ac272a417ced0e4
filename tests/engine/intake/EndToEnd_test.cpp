// Game servers on 127.0.0.1 refreshed through the program's whole path:
// the scheduler sends through the socket, answers come back through the
// application's intake and the controller into the list's entry. quakestat
// reads the same servers for comparison.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../../query/QueryHarness.h"
#include "WholePath.h"
#include "config/games/GameDef.h"
#include "support/TestSupport.h"

namespace {

using namespace std::string_literals;

// The first answer of a captured Quake 3 round, or a hand-made one.
std::string Quake3Status() {
    const std::filesystem::path captured = testsupport::CapturedDir() / "Quake3/1_response.txt";
    if (std::filesystem::exists(captured)) {
        const std::string round = testsupport::ReadFile(captured);
        // Keeps what stands before the first separator; without a separator find gives npos and
        // the whole text is returned.
        return round.substr(0, round.find("\n||\n"));
    }
    // The s suffix makes the result a std::string. Each \xff ends where a non-hex character
    // follows, so the s of statusResponse is not taken into the escape.
    return "\xff\xff\xff\xffstatusResponse\n\\sv_hostname\\Arena\\mapname\\q3dm17\\sv_maxclients\\8"
           "\\version\\Q3 1.32c linux-i386\n3 50 \"Alice\"\n0 80 \"Bob\"\n"s;
}

// The information answer of the same server (quakestat asks for both).
std::string Quake3Info(const std::string& status) {
    // The header is 4 + 14 characters with its line feed at index 18. Searching from 20 skips that
    // one and finds the end of the rules line.
    const size_t rulesEnd = status.find('\n', 20);
    const std::string rules = status.substr(status.find('\n') + 1, rulesEnd - status.find('\n') - 1);
    auto rule = [&](const std::string& name) {
        // Both backslashes belong to the search, so asking for hostname does not stop inside
        // sv_hostname. A rule that is absent gives an empty value.
        const size_t at = rules.find("\\" + name + "\\");
        if (at == std::string::npos) return std::string();
        const size_t from = at + name.size() + 2;
        // For the last rule no backslash follows; the length is then huge and substr stops at the
        // end of the text.
        return rules.substr(from, rules.find('\\', from) - from);
    };
    size_t players = 0;
    // Counts the line feeds that have text after them, starting with the one ending the rules. In
    // the hand-made answer those are the ones before Alice and Bob; the last has nothing after it,
    // so the count is 2.
    for (size_t p = rulesEnd; p != std::string::npos && p + 1 < status.size(); p = status.find('\n', p + 1)) ++players;
    return "\xff\xff\xff\xffinfoResponse\n\\hostname\\" + rule("sv_hostname") + "\\mapname\\" + rule("mapname") +
           "\\clients\\" + std::to_string(players) + "\\sv_maxclients\\" + rule("sv_maxclients") +
           "\\protocol\\68\\gametype\\0";
}

struct QuakestatView {
    std::string name, map;
    int maxPlayers = -1;
    std::vector<std::string> players;
};

// quakestat's reading of a Quake 3 server on 127.0.0.1; nothing when it is
// not installed or the server stays silent to it.
std::optional<QuakestatView> Quakestat(uint16_t port) {
    const std::string program = querytest::FindProgram("quakestat");
    if (program.empty()) return std::nullopt;
    // Raw output with a tab as separator is what SplitTabs below relies on.
    testsupport::PeerProcess qstat(program, {"-q3s", "127.0.0.1:" + std::to_string(port), "-R", "-P", "-raw", "\t",
                                             "-retry", "2", "-interval", "1.1"});
    const std::vector<std::string> line = querytest::SplitTabs(qstat.ReadLine());
    // Fields 2 to 5 are read as name, map, player limit and player count, so a shorter line, as
    // from a silent server, ends here before any number is converted.
    if (line.size() < 6) return std::nullopt;
    QuakestatView view{line[2], line[3], std::stoi(line[4]), {}};
    const int players = std::stoi(line[5]);
    (void)qstat.ReadLine();  // the rules
    // One line per player follows the rules line, which must be read off first or it would be
    // taken for a player. Only the name in field 0 is kept.
    for (int i = 0; i < players; ++i) view.players.push_back(querytest::SplitTabs(qstat.ReadLine()).at(0));
    return view;
}

void ExpectSameAsQuakestat(const CServerState& s, uint16_t port) {
    const std::optional<QuakestatView> q = Quakestat(port);
    // The comparison is optional: without quakestat's view the test goes on and does not fail.
    if (!q) {
        std::cout << "quakestat missing or answered nothing: no cross-check\n";
        return;
    }
    EXPECT_EQ(s.info.name, q->name);
    EXPECT_EQ(s.info.map, q->map);
    EXPECT_EQ(s.info.maxPlayers, q->maxPlayers);
    // Returns from this helper on a mismatch, so the loop never indexes past the shorter list.
    // Players are compared by position, not as a set.
    ASSERT_EQ(s.players.size(), q->players.size());
    for (size_t i = 0; i < s.players.size(); ++i) EXPECT_EQ(s.players[i].name, q->players[i]);
}

bool Filled(const CServerState& s, size_t players) {
    // A time of 0 means that the part has not been stored yet. Information, players and rules must
    // all have arrived, and the player count must match.
    return s.infoTime != 0 && s.playersTime != 0 && s.rulesTime != 0 && s.players.size() == players;
}

TEST(EndToEnd, FakeQuake3ServerFillsItsEntry) {
    querytest::ShippedGames games;
    ASSERT_TRUE(games.loaded);
    const std::string status = Quake3Status();
    // Both sides go into the JSON as hex, because the answers hold 0xff bytes, line feeds and
    // quotes that would break a plain string.
    auto rule = [](const std::string& request, const std::string& reply) {
        return R"({"request": ")" + querytest::ToHex(request) + R"(", "replies": [{"data": ")" +
               querytest::ToHex(reply) + R"("}]})";
    };
    querytest::ScriptedPeer peer(R"({"rules": [)" + rule("\xff\xff\xff\xffgetstatus", status) + "," +
                                 rule("\xff\xff\xff\xffgetinfo", Quake3Info(status)) + "]}");
    if (peer.Port() == 0) GTEST_SKIP() << "the query peer did not start";
    // What the answer must give, read by the query code alone.
    querytest::RecordingQuery expected(querytest::Loopback(peer.Port()));
    ASSERT_TRUE(expected.ParseAnswer(status));
    expected.Apply_Parse();

    intaketest::WholePath path;
    ASSERT_TRUE(path.ok);
    CServerEntry added(path.registry, controllertest::Host("127.0.0.1", peer.Port()), 0, CServerUserData());
    // The game is set beforehand, so no probing is needed; the scripted peer knows only the
    // getstatus and getinfo requests.
    added.State().SetGameKind(FindGameDef("Q3"));
    path.List().AddServer(added);
    // Taken from the entry in the list, the one the refresh fills, and not from the local copy.
    CServerState& s = path.List().At(0).State();
    ASSERT_TRUE(path.RefreshUntil([&] { return Filled(s, expected.players.size()); }, 10000));
    EXPECT_EQ(s.info.name, expected.info.name);
    EXPECT_EQ(s.info.map, expected.info.map);
    EXPECT_EQ(s.rules.size(), expected.rules.size());
    // A loopback answer can take less than a millisecond, so 0 is a valid ping; a state without a
    // sample holds -1.
    EXPECT_GE(s.ping, 0);
    ExpectSameAsQuakestat(s, peer.Port());
}

TEST(EndToEnd, OpenArenaServerFillsItsEntry) {
    const std::string program = querytest::FindProgram("openarena-server");
    if (program.empty()) GTEST_SKIP() << "openarena-server is not installed";
    querytest::ShippedGames games;
    ASSERT_TRUE(games.loaded);
    const uint16_t port = testsupport::FreeLoopbackPort();
    ASSERT_NE(port, 0);
    // The order counts: the names are compared by index with the player list at the end.
    static const char* const kBots[] = {"Angelyss", "Arachna"};
    querytest::OpenArenaServer server(program, port, kBots);
    ASSERT_TRUE(server.IsRunning());

    intaketest::WholePath path;
    ASSERT_TRUE(path.ok);
    CServerEntry added(path.registry, controllertest::Host("127.0.0.1", port), 0, CServerUserData());
    path.List().AddServer(added);  // the game is found by probing
    CServerState& s = path.List().At(0).State();
    // Waits for two players, so an answer given before both bots have joined does not end the
    // wait. The long limit leaves time for the server to start, and its log is printed on failure.
    ASSERT_TRUE(path.RefreshUntil([&] { return Filled(s, 2); }, 60000)) << server.Log();
    EXPECT_EQ(s.GetGameKind(), FindGameDef("Q3"));
    EXPECT_EQ(s.info.name, "RedTest");
    EXPECT_EQ(s.info.map, "oa_dm1");
    EXPECT_EQ(s.rules.GetStringOr("gamename", ""), "baseoa");
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(s.players[i].name, kBots[i]);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the server's query budget
    ExpectSameAsQuakestat(s, port);
}

}  // namespace
