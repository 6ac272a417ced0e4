// The LAN server between two copies of the program on a network of their
// own: the test runs itself again inside a new user and network namespace
// (unshare -rn), where a program object answers on the LAN search port and
// the LAN search list of another object broadcasts its request there. An
// address of this machine without a subnet of its own (a /32) is no local
// network: its requests go unanswered.
#include "program/QVOXProgram.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "../../query/QueryHarness.h"
#include "WholePath.h"
#include "config/games/GameDef.h"
#include "model/AllServerLists.h"
#include "program/LanServer.h"
#include "support/TestSupport.h"

namespace {

bool SetInterface(int fd, const char* name, unsigned long request, uint32_t ip) {
    ifreq r{};
    std::strncpy(r.ifr_name, name, IFNAMSIZ - 1);
    auto* address = reinterpret_cast<sockaddr_in*>(&r.ifr_addr);
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = ip;
    return ioctl(fd, request, &r) == 0;
}

// Loopback up, and the /32 address on an interface of its own.
bool MakeNetwork(uint32_t lone) {
    if (!testsupport::BringLoopbackUp()) return false;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok =
        SetInterface(fd, "lo:1", SIOCSIFADDR, lone) && SetInterface(fd, "lo:1", SIOCSIFNETMASK, 0xFFFFFFFF);
    close(fd);
    return ok;
}

// A UDP socket bound to an address of this machine.
class Sender {
public:
    explicit Sender(uint32_t ip) : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
        const sockaddr_in from = CEndpoint(ip, 0).ToSockAddr();
        ok = fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0;
    }
    ~Sender() { close(fd_); }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    void Send(std::string_view bytes, const CEndpoint& to) const {
        const sockaddr_in address = to.ToSockAddr();
        EXPECT_EQ(sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                         sizeof address),
                  ssize_t(bytes.size()));
    }
    bool Waiting() const {
        char byte;
        return recv(fd_, &byte, 1, MSG_DONTWAIT | MSG_PEEK) >= 0;
    }
    bool ok = false;

private:
    int fd_;
};

TEST(LanServerNamespace, AnotherCopyFindsTheServersOfTheLanServer) {
    using testsupport::NetworkNamespaceRun;
    const NetworkNamespaceRun run =
        testsupport::RunInNetworkNamespace("LanServerNamespace.AnotherCopyFindsTheServersOfTheLanServer");
    if (run == NetworkNamespaceRun::NotAllowed) GTEST_SKIP() << "network namespaces are not allowed here";
    if (run != NetworkNamespaceRun::Inside) {
        EXPECT_EQ(run, NetworkNamespaceRun::Passed) << "the run inside the namespace failed (its output is above)";
        return;
    }

    const uint32_t lone = inet_addr("10.200.0.1");
    ASSERT_TRUE(MakeNetwork(lone)) << strerror(errno);
    querytest::ShippedGames games;
    ASSERT_TRUE(games.loaded);
    const int q3 = FindGameDef("Q3");
    const uint32_t loopback = htonl(INADDR_LOOPBACK);

    // The other copy: its LAN search list, current, broadcasting only.
    intaketest::WholePath path;
    ASSERT_TRUE(path.ok);
    path.socket.SetBroadcastAddress(inet_addr("127.255.255.255"));

    // The copy with the LAN server and two servers in its list.
    const testsupport::TempDir home;
    platform::PollEventLoop loop;
    core::ProgramContext context(loop, platform::CurrentClock(), path.ui);
    context.workingDir = home.path();
    context.shippedConfigDir = testsupport::SourceDir() / "resources" / "cfg";
    core::CQVOXProgram program(context);
    core::StartupOptions options;
    options.port = 0;
    ASSERT_TRUE(program.InitInstance(options).running);
    CLanServerSocket socket(loop);
    std::string error;
    ASSERT_TRUE(socket.Open(kLanSearchPort, error)) << error;
    CLanServer server(LanServerServices(program.Controller(), program.Lists(), program.Timers().timer1000,
                                        CurrentGameTable()),
                      socket);
    server.Start();
    for (uint16_t port : {27960, 27961}) {
        CHostAddress address;
        address.SetEndpoint(CEndpoint(loopback, port));
        CServerEntry entry(program.StateRegistry(), address, 0, CServerUserData());
        entry.State().SetGameKind(q3);
        program.Controller().AddServer(entry);
    }
    ASSERT_EQ(server.List()->Size(), 2u);
    const auto both = [&] { loop.RunOnce(0); };

    CServerList& list = path.lists.Add();
    list.listType = CServerList::kLanSearch;
    path.controller.SelectServerList(1);
    list.StartRefresh();
    ASSERT_TRUE(path.RunUntil(
        [&] {
            both();
            return list.Size() == 2;
        },
        10000));
    for (uint16_t port : {27960, 27961}) {
        const CServerEntry* found = list.FindServer(loopback, port);
        ASSERT_NE(found, nullptr) << port;
        EXPECT_EQ(found->State().GetGameKind(), q3);
    }
    EXPECT_EQ(server.Scans(), 1);

    // A request from the /32 address first, then one from loopback: once the
    // second is answered the first has been read, and got nothing.
    Sender outsider(lone);
    Sender local(loopback);
    ASSERT_TRUE(outsider.ok && local.ok);
    outsider.Send(kLanSearchRequest, CEndpoint(lone, kLanSearchPort));
    local.Send(kLanSearchRequest, CEndpoint(loopback, kLanSearchPort));
    ASSERT_TRUE(path.RunUntil(
        [&] {
            both();
            return local.Waiting();
        },
        10000));
    EXPECT_FALSE(outsider.Waiting());
    EXPECT_EQ(server.Scans(), 2);

    server.Stop();
    program.ExitInstance();
}

}  // namespace
