// ReportServer of a server reported within the last day: it runs for every
// answer of a refresh from outside the local network, so it must stay a few
// reads (goal: at most 50 ns). The first report is sent, to a sender that
// drops it; the measured calls send nothing.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <string_view>

#include "config/games/GameDef.h"
#include "master/MasterUdp.h"
#include "model/ModelServices.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "model/UserInterface.h"
#include "platform/Clock.h"
#include "platform/PollEventLoop.h"

namespace {

struct CountingSender : master::IDatagramSender {
    void SendDatagram(std::string_view, const CEndpoint&) override { ++sent; }
    int sent = 0;
};

}  // namespace

static void BM_ReportServerReportedToday(benchmark::State& state) {
    platform::PollEventLoop loop;
    platform::ManualClock clock;
    CountingSender sender;
    core::CNoUserInterface ui(loop);
    master::CMasterServerUDP::Services services(loop, clock, sender, ui);
    static const master::CpuIdentity cpu;
    services.cpu = &cpu;
    master::CMasterServerUDP udp(services);
    udp.SetEndpoints(CEndpoint(htonl(0x7F000001), 12400), {});

    GameTable games;
    games.defs[GameKind::Q3].Id = "q3";
    games.defs[GameKind::Q3].reportToMaster = 1;
    core::ServerModelContext context(clock);
    context.gameTable = &games;
    CServerStateRegistry registry(context);
    CHostAddress address;
    address.SetEndpoint(CEndpoint(htonl(0xC0000207), 27960));
    CServerEntry entry(registry, address, 0, CServerUserData());
    entry.State().SetGameKind(GameKind::Q3);
    udp.ReportServer(entry);
    clock.Advance(3'600'000);

    for (auto _ : state) udp.ReportServer(entry);
    if (sender.sent != 1) state.SkipWithError("a server reported today was reported again");
}
BENCHMARK(BM_ReportServerReportedToday);
