// Quake 3 replies as Debian's openarena-server sends them live on 127.0.0.1:
// the status table paired with the player list of the server's own query
// answer, a map listing over two print datagrams, and a variable read at its
// default and after it was set.
#include <gtest/gtest.h>

#include <poll.h>

#include <cstdlib>
#include <set>

#include "query/QueryPackets.h"
#include "rcon/RconLive.h"

using namespace rcontest;

namespace {

const std::vector<std::string> kBots = {"Angelyss", "Arachna"};

// Asks the server for its status over the query protocol until its player
// list names every bot, and gives the server that list as a query would.
bool TakeQueriedPlayers(LiveRig& rig) {
    const CEndpoint& server = rig.entry.State().Address();
    for (int i = 0; i < 20; ++i) {
        rig.Send(std::string(GetQueryPacket(QP_Q3_GETSTATUS)), server);
        pollfd p{rig.fd, POLLIN, 0};
        while (::poll(&p, 1, 1000) > 0) {
            char buffer[65536];
            const ssize_t n = ::recv(rig.fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            LiveQuery query(rig);
            query.ParseAnswer(std::string_view(buffer, size_t(n)));
            if ((query.flags & QF_PLAYERS) == 0 || query.players.size() != kBots.size()) continue;
            rig.entry.State().players = query.players;
            return true;
        }
    }
    return false;
}

// The count of a listing's closing line "N files listed", or -1.
int ListedCount(const std::string& text) {
    const size_t at = text.rfind(" files listed");
    if (at == std::string::npos) return -1;
    const size_t start = text.find_last_of('\n', at);
    return std::atoi(text.c_str() + (start == std::string::npos ? 0 : start + 1));
}

// One command on a cleared console (a queued one becomes a line only when it
// goes out), until its reply came.
bool RunCommand(LiveRig& rig, const std::string& command) {
    rig.Rcon().RemoveAt(0, rig.Rcon().GetCount());
    if (rig.Command(command) == RCON_FAILED) return false;
    return rig.RunUntil([&] { return rig.Answered(command); }, 8000);
}

TEST(Q3LiveReplies, OpenArenaStatusMapsAndPassword) {
    const std::string program = FindServerProgram("openarena-server");
    if (program.empty()) GTEST_SKIP() << "openarena-server is not installed";
    const uint16_t port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    OpenArenaRconServer server(program, port, "secret", 120, kBots);
    ASSERT_TRUE(server.IsRunning());
    LiveRig rig(GameKind::Q3, RconProtocol::Q3, kRconQueue, port, "secret");
    ASSERT_TRUE(WaitUntilUp(rig)) << server.Log();
    ASSERT_TRUE(TakeQueriedPlayers(rig)) << server.Log();
    for (const std::string& bot : kBots) ASSERT_GE(rig.entry.State().players.FindByName(bot), 0) << bot;

    // The status table gives each bot of the query's list its number and rate.
    ASSERT_TRUE(RunCommand(rig, "status")) << server.Log();
    ASSERT_NE(rig.Newest(RLK_STATUS), nullptr);
    std::set<int> numbers;
    for (const std::string& bot : kBots) {
        SCOPED_TRACE(bot);
        const CPlayerInfo& p = rig.entry.State().players.at(size_t(rig.entry.State().players.FindByName(bot)));
        EXPECT_LT(p.number, kBots.size());
        EXPECT_EQ(p.slot, p.number);
        EXPECT_EQ(p.rate, 16384u);
        EXPECT_EQ(p.address, "bot");
        numbers.insert(p.number);
    }
    EXPECT_EQ(numbers.size(), kBots.size());

    // The listing comes in more than one print datagram and is read whole.
    ASSERT_TRUE(RunCommand(rig, "fdir *.bsp")) << server.Log();
    const CServerLogLine* listing = rig.Newest(RLK_MAPS);
    ASSERT_NE(listing, nullptr);
    EXPECT_GT(listing->text.size(), 1024u);  // a print datagram carries at most about 1000 bytes
    const int listed = ListedCount(listing->text);
    EXPECT_GT(listed, 1) << listing->text;
    EXPECT_EQ(int(rig.Rcon().maps.size()), listed);

    // The join password follows the variable, at its default and once set.
    rig.entry.password = "old";
    ASSERT_TRUE(RunCommand(rig, "g_password")) << server.Log();
    EXPECT_EQ(rig.entry.password, "");
    ASSERT_TRUE(RunCommand(rig, "g_password \"abc def\"")) << server.Log();  // an empty reply
    ASSERT_TRUE(RunCommand(rig, "g_password")) << server.Log();
    EXPECT_EQ(rig.entry.password, "abc def");
}

}  // namespace
