// End to end on loopback: a fake Half-Life server whose log address the test
// set reports a map start in a log datagram, and is told its log address
// again as an RCON command carrying the current challenge.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "config/games/GameDef.h"
#include "core/model/ServerEntry.h"
#include "core/model/ServerState.h"
#include "rcon/BoundRconQuery.h"
#include "rcon/LogBookkeeping.h"
#include "rcon/LogStream.h"
#include "rcon/RconFlow.h"
#include "support/IsolatedSettings.h"

namespace {

const std::string kFF("\xff\xff\xff\xff", 4);

// A UDP socket on 127.0.0.1 at a port of the system's choice.
struct Udp {
    Udp() {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            ADD_FAILURE() << "no loopback socket";
        port = ntohs(a.sin_port);
    }
    ~Udp() { if (fd >= 0) close(fd); }
    void SendTo(const std::string& bytes, const CEndpoint& to) const {
        const sockaddr_in a = to.ToSockAddr();
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    }
    // One datagram within 2 s; empty when none came.
    std::string Receive(CEndpoint* from = nullptr) const {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) != 1) return {};
        char buffer[2048];
        sockaddr_in a{};
        socklen_t size = sizeof a;
        const ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&a), &size);
        if (from) *from = CEndpoint(a.sin_addr.s_addr, ntohs(a.sin_port));
        return n > 0 ? std::string(buffer, size_t(n)) : std::string();
    }
    CEndpoint Address() const { return CEndpoint(htonl(INADDR_LOOPBACK), port); }
    int fd = -1;
    uint16_t port = 0;
};

TEST(LogAddressLoopback, MapStartSetsTheLogAddressAgain) {
    testsupport::IsolatedSettings settings;
    platform::ManualClock clock;
    RconDataDef dialect{"HL", RconProtocol::HL, 0, nullptr, 0, {}};
    GameTable games;
    games.defs[GameKind::HL].RconData = &dialect;
    core::ServerModelContext context{clock};
    context.gameTable = &games;
    CServerStateRegistry registry{context};

    Udp server;
    CServerEntry entry{registry};
    CHostAddress address;
    address.SetEndpoint(server.Address());
    entry.SetAddress(address, 0, false);
    entry.rconPassword = "pw";
    entry.State().SetGameKind(GameKind::HL);

    struct Engine : IRconFlowHost {
        std::unique_ptr<IRconQuery> CreateQuery(const CEndpoint&) override { return nullptr; }
        void OnQueryFinished(IRconQuery&) override {}
    } engine;
    CRconFlow flow(engine, clock);
    struct Query : CBoundRconQuery {
        Query(CServerEntry& e, CRconFlow& flow) : CBoundRconQuery(e), host(flow, nullptr) {}
        void SendDatagram(std::string bytes, const CEndpoint& to) override { socket.SendTo(bytes, to); }
        ILogStreamHost* LogStreamHost() override { return &host; }
        Udp socket;
        CRconFlowLogHost host;
    } query(entry, flow);

    CServerRconData& rcon = entry.State().Rcon();
    rcon.challenge = 3141592653u;
    rcon.logAddress = query.socket.Address();

    server.SendTo(kFF + "log L 01/02/2006 - 10:11:12: Started map \"de_dust\" (CRC \"1\")\n", query.socket.Address());
    CEndpoint from;
    const std::string datagram = query.socket.Receive(&from);
    ASSERT_TRUE(datagram.starts_with(kFF + "l"));
    ASSERT_EQ(from, server.Address());
    CPendingLogText pending;
    OnLogAnswer(query, pending, datagram.substr(5), false);

    EXPECT_EQ(server.Receive(), kFF + "rcon 3141592653 \"pw\" logaddress 127.0.0.1 " +
                                    std::to_string(query.socket.port) + '\0');
    ASSERT_GE(rcon.GetCount(), 2u);
    EXPECT_EQ(rcon.ElementAt(rcon.GetCount() - 1).event->kind, LOGEVENT_STARTED_MAP);
    EXPECT_EQ(rcon.ElementAt(rcon.GetCount() - 2).GetOrigin(), kRconOriginAutomatic);
}

}  // namespace
