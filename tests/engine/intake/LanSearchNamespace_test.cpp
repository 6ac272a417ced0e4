// LAN search on a network of its own: the test runs itself again inside a
// new user and network namespace (unshare -rn), where only its loopback
// interface exists, and broadcasts to that network's broadcast address.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>

#include "../../query/QueryHarness.h"
#include "WholePath.h"
#include "config/games/GameDef.h"
#include "model/LanSearch.h"
#include "support/TestSupport.h"

namespace {

constexpr uint16_t kGamePort = 27960;    // answers the probe
constexpr uint16_t kListedPort = 27961;  // named by the LAN reply

TEST(LanSearchNamespace, FindsTheLanServersOfItsOwnNetwork) {
    using testsupport::NetworkNamespaceRun;
    const NetworkNamespaceRun run =
        testsupport::RunInNetworkNamespace("LanSearchNamespace.FindsTheLanServersOfItsOwnNetwork");
    if (run == NetworkNamespaceRun::NotAllowed) GTEST_SKIP() << "network namespaces are not allowed here";
    if (run != NetworkNamespaceRun::Inside) {
        EXPECT_EQ(run, NetworkNamespaceRun::Passed) << "the run inside the namespace failed (its output is above)";
        return;
    }

    ASSERT_TRUE(testsupport::BringLoopbackUp()) << strerror(errno);
    querytest::ShippedGames games;
    ASSERT_TRUE(games.loaded);
    const int q3 = FindGameDef("Q3");
    testsupport::PythonPeer lan("lan_peer.py", {std::to_string(kGamePort), std::to_string(q3),
                                                std::to_string(kListedPort)});
    ASSERT_EQ(lan.Port(), kGamePort);

    intaketest::WholePath path;
    ASSERT_TRUE(path.ok);
    path.socket.SetBroadcastAddress(inet_addr("127.255.255.255"));
    CServerList& list = path.lists.Add();
    list.listType = CServerList::kLanSearch;
    list.lanSearchGames.push_back({uint32_t(q3), {uint32_t(kGamePort) << 16 | kGamePort}});
    path.controller.SelectServerList(1);
    const uint32_t loopback = htonl(INADDR_LOOPBACK);

    // The request: the LAN server's reply names a server, and ends the pass
    // before any probe.
    list.StartRefresh();
    ASSERT_TRUE(path.RunUntil([&] { return list.FindServer(loopback, kListedPort) != nullptr; }, 5000));
    EXPECT_EQ(lan.ReadLine(), "lan");
    EXPECT_EQ(list.FindServer(loopback, kListedPort)->State().GetGameKind(), q3);
    EXPECT_EQ(list.lanSearch.probePosition, -1);

    // Without the request the pass probes the game's ports at once; the
    // answering server joins the list with what it said.
    list.lanSearch.sendBroadcast = 0;
    list.StartRefresh();
    ASSERT_TRUE(path.RunUntil(
        [&] {
            const CServerEntry* e = list.FindServer(loopback, kGamePort);
            return e && e->State().info.name == "LanArena";
        },
        5000));
    EXPECT_EQ(lan.ReadLine(), "probe");
    EXPECT_EQ(list.FindServer(loopback, kGamePort)->State().players.size(), 1u);
}

}  // namespace
