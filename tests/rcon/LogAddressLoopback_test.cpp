// End to end on loopback: a fake Half-Life server whose log address the test
// set reports a map start in a log datagram, and is told its log address
// again as an RCON command carrying the current challenge.
#include <gtest/gtest.h>

#include "LoopbackSocket.h"
#include "config/games/GameDef.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "rcon/BoundRconQuery.h"
#include "rcon/log/LogBookkeeping.h"
#include "rcon/log/LogStream.h"
#include "rcon/RconFlow.h"
#include "support/IsolatedSettings.h"

namespace {

// Half-Life packets outside a game connection open with four 0xFF bytes, directly followed by the
// type byte or the command.
const std::string kFF("\xff\xff\xff\xff", 4);

TEST(LogAddressLoopback, MapStartSetsTheLogAddressAgain) {
    testsupport::IsolatedSettings settings;
    platform::ManualClock clock;
    RconDataDef dialect{"HL", RconProtocol::HL, 0, nullptr, 0, {}};
    GameTable games;
    games.defs[GameKind::HL].RconData = &dialect;
    core::ServerModelContext context{clock};
    context.gameTable = &games;
    CServerStateRegistry registry{context};

    LoopbackSocket server;
    CServerEntry entry{registry};
    CHostAddress address;
    address.SetEndpoint(server.Address());
    entry.SetAddress(address, 0, false);
    entry.rconPassword = "pw";
    entry.State().SetGameKind(GameKind::HL);

    // The flow needs a host, but here the command goes out through the query already bound to the
    // entry, so no other query has to be created.
    struct Engine : IRconFlowHost {
        std::unique_ptr<IRconQuery> CreateQuery(const CEndpoint&) override { return nullptr; }
        void OnQueryFinished(IRconQuery&) override {}
    } engine;
    CRconFlow flow(engine, clock);
    // Sending and receiving share one socket, so the port in the log address is also the port on
    // which the test reads the log datagram.
    struct Query : CBoundRconQuery {
        Query(CServerEntry& e, CRconFlow& flow) : CBoundRconQuery(e), host(flow, nullptr) {}
        void SendDatagram(std::string bytes, const CEndpoint& to) override { socket.Send(bytes, to); }
        ILogStreamHost* LogStreamHost() override { return &host; }
        LoopbackSocket socket;
        CRconFlowLogHost host;
    } query(entry, flow);

    CServerRconData& rcon = entry.State().Rcon();
    // The challenge is above 2147483647, so code that kept it in a signed 32-bit number would
    // print a different value in the command.
    rcon.challenge = 3141592653u;
    rcon.logAddress = query.socket.Address();

    server.Send(kFF + "log L 01/02/2006 - 10:11:12: Started map \"de_dust\" (CRC \"1\")\n", query.socket.Address());
    const auto datagram = query.socket.Receive(2000);
    ASSERT_TRUE(datagram && datagram->first.starts_with(kFF + "l"));
    ASSERT_EQ(datagram->second, server.Address());
    CPendingLogText pending;
    // Five bytes are dropped, the four 0xFF and the type byte "l", so the text handed on begins
    // with "og L 01/02/2006".
    OnLogAnswer(query, pending, datagram->first.substr(5), false);

    const auto command = server.Receive(2000);
    ASSERT_TRUE(command);
    // The command ends in a zero byte. It is added as a char, because a string literal would be
    // cut off at that byte.
    EXPECT_EQ(command->first, kFF + "rcon 3141592653 \"pw\" logaddress 127.0.0.1 " +
                                  std::to_string(query.socket.Port()) + '\0');
    // The automatic command is stored before the map start that caused it, hence the last but one
    // line.
    ASSERT_GE(rcon.GetCount(), 2u);
    EXPECT_EQ(rcon.ElementAt(rcon.GetCount() - 1).event->kind, LOGEVENT_STARTED_MAP);
    EXPECT_EQ(rcon.ElementAt(rcon.GetCount() - 2).GetOrigin(), kRconOriginAutomatic);
}

}  // namespace
