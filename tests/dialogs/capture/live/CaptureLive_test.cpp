// Live capture on the loopback device of a network of the test's own (the
// test runs itself again inside unshare -rn): Debian's openarena-server on
// 127.0.0.1 is queried by a plain UDP client while the dialog captures, and
// its answers alone put the server, with its name and map, in the capture's
// list. Closing the dialog ends the capture at once.
// Before Qt: the model has fields named "slots", a word Qt defines.
#include "../CaptureHarness.h"
#include "dialogs/ServerCaptureDlg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../../../query/QueryHarness.h"
#include "model/ServerList.h"

namespace {

using testsupport::NetworkNamespaceRun;

TEST(CaptureLive, AQueriedOpenArenaServerAppearsInTheCaptureList) {
    const std::string program = querytest::FindProgram("openarena-server");
    if (program.empty()) GTEST_SKIP() << "openarena-server is not installed";
    const NetworkNamespaceRun run =
        testsupport::RunInNetworkNamespace("CaptureLive.AQueriedOpenArenaServerAppearsInTheCaptureList");
    if (run == NetworkNamespaceRun::NotAllowed)
        GTEST_SKIP() << "network namespaces are not allowed here: no device the test may capture on";
    if (run != NetworkNamespaceRun::Inside) {
        EXPECT_EQ(run, NetworkNamespaceRun::Passed) << "the run inside the namespace failed (its output is above)";
        return;
    }
    ASSERT_TRUE(testsupport::BringLoopbackUp()) << strerror(errno);

    capturetest::CaptureWorld world;
    CEventSource timer100{kEventTimer100};
    CEventSource timer1000{kEventTimer1000};
    ServerCaptureServices services{world.engine.Services(), CurrentGameTable(), world.clock, timer100, timer1000,
                                   [&world] {
                                       world.lists.Add();
                                       return int(world.lists.GetCount()) - 1;
                                   }};
    services.pcap.device = "lo";
    auto dialog = std::make_unique<CServerCaptureDlg>(services);
    if (!dialog->Source().Available()) GTEST_SKIP() << "libpcap is not installed (./test.sh installs libpcap0.8)";
    const CServerList& captured = world.lists.GetAt(size_t(dialog->ListIndex()));

    const uint16_t port = testsupport::FreeLoopbackPort();
    ASSERT_NE(port, 0);
    const char* const bots[] = {"Angelyss", "Arachna"};
    querytest::OpenArenaServer server(program, port, bots);
    ASSERT_TRUE(server.IsRunning());
    const CEndpoint address = querytest::Loopback(port);
    querytest::LoopbackSender client;

    // The client asks twice a second; only the capture tells the program.
    const CServerEntry* found = nullptr;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!found && std::chrono::steady_clock::now() < end && !dialog->Source().Finished()) {
        client.SendQueryPacket(address, QP_Q3_GETSTATUS, address, -1);
        (void)client.Receive(500);
        timer100.Fire(nullptr, 0, 0);
        found = captured.FindServer(address.ip, address.port);
    }
    ASSERT_NE(found, nullptr) << server.Log();
    EXPECT_EQ(found->State().info.name, "RedTest");
    EXPECT_EQ(found->State().info.map, "oa_dm1");
    EXPECT_EQ(found->State().GetGameKind(), FindGameDef("Q3"));
    EXPECT_GE(dialog->Drain().Counts().at(size_t(FindGameDef("Q3"))).packets, 1);
    EXPECT_EQ(world.lists.GetAt(0).Size(), 0u);

    // The capture thread sits in its wait: closing wakes it at once.
    const auto start = std::chrono::steady_clock::now();
    dialog->reject();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_TRUE(dialog->Source().Finished());
    std::printf("closing the capture took %lld ms\n", static_cast<long long>(took.count()));
    // Generous for a loaded machine; a capture that waits for traffic to
    // stop would not return at all.
    EXPECT_LT(took.count(), 5000);
}

}  // namespace
