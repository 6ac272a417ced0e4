// ReportServer of a server reported within the last day: it runs for every
// answer of a refresh from outside the local network, so it must stay a few
// reads (goal: at most 50 ns). The first report is sent, to a sender that
// drops it; the measured calls send nothing.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include "config/games/GameDef.h"
#include "master/MasterMessage.h"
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

// Provider ranges with as many ranges from the master as are kept (4,096)
// and 100,000 addresses looked up: a lookup of an address already answered
// (goal: at most 100 ns; over all 100,000 addresses in turn, argument 0, or
// over the 1,000 rows a window shows), a first lookup (goal: at most 2 us)
// and a range answer that joins or replaces one, with its request (goal: at
// most 2 ms). Every answer is one the master was asked for.
namespace {

constexpr int kRanges = int(master::CIPSpaceCache::kMaxRanges);
constexpr int kLookedUp = 100'000;

struct RangeBench {
    platform::PollEventLoop loop;
    platform::ManualClock clock;
    CountingSender sender;
    core::CNoUserInterface ui{loop};
    std::mt19937 random{104};
    std::vector<uint32_t> firsts;
    std::vector<uint32_t> lookedUp;
    std::unique_ptr<master::CMasterServerUDP> udp;

    RangeBench() {
        master::CMasterServerUDP::Services services(loop, clock, sender, ui);
        static const master::CpuIdentity cpu;
        services.cpu = &cpu;
        services.classifyAddress = [](uint32_t) { return kAddressRemote; };
        udp = std::make_unique<master::CMasterServerUDP>(services);
        udp->SetEndpoints(Master(), {});
        for (int i = 0; i < kRanges; ++i) {
            const auto [first, last] = PublicRange(0x10000);
            firsts.push_back(first);
            Answer(first, last, first);
        }
        core::IPSpaceRange range;
        for (int i = 0; i < kLookedUp; ++i) {
            lookedUp.push_back(firsts[size_t(i) % firsts.size()] + uint32_t(i / kRanges));
            udp->LookupIPSpace(lookedUp.back(), range, true);
        }
        sender.sent = 0;
    }
    static CEndpoint Master() { return CEndpoint(htonl(0x7F000001), 12400); }
    // A random range of up to `span` addresses that an answer may bring.
    std::pair<uint32_t, uint32_t> PublicRange(uint32_t span) {
        master::IPSpaceRange range;
        do {
            range.first = uint32_t(random()) & 0xFFFFFF00u;
            range.last = range.first + (uint32_t(random()) % span | 0xFF);
        } while (!master::CIPSpaceCache::Plausible(range));
        return {range.first, range.last};
    }
    // The request for an address (past the pacing), then the answer that holds it.
    void Answer(uint32_t first, uint32_t last, uint32_t asked) {
        clock.Advance(master::CIPSpaceCache::kRepeatRequestMs);
        core::IPSpaceRange known;
        udp->LookupIPSpace(asked, known, false);
        master::MasterWriter w(10);
        w.U32(first).U32(last).U32(604800).Text("de").Text("URL:Example Net,http://example.net/").U32(0);
        std::string bytes = w.Take();
        master::ScrambleMessage(bytes);
        udp->ReceiveData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), Master());
    }
};

}  // namespace

static void BM_IPSpaceAnsweredLookup(benchmark::State& state) {
    RangeBench bench;
    core::IPSpaceRange range;
    const size_t cycle = state.range(0) ? size_t(state.range(0)) : bench.lookedUp.size();
    size_t i = 0, answered = 0;
    for (auto _ : state) {
        answered += bench.udp->LookupIPSpace(bench.lookedUp[i], range, false);
        if (++i == cycle) i = 0;
    }
    if (int64_t(answered) != state.iterations() || bench.sender.sent != 0) state.SkipWithError("an address went unanswered");
}
BENCHMARK(BM_IPSpaceAnsweredLookup)->Arg(0)->Arg(1000);

static void BM_IPSpaceFirstLookup(benchmark::State& state) {
    RangeBench bench;
    std::vector<uint32_t> fresh(size_t(state.max_iterations));
    for (uint32_t& address : fresh) address = uint32_t(bench.random()) | 1;
    core::IPSpaceRange range;
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(bench.udp->LookupIPSpace(fresh[i++], range, true));
}
BENCHMARK(BM_IPSpaceFirstLookup)->Iterations(kLookedUp);

static void BM_IPSpaceStoreRange(benchmark::State& state) {
    RangeBench bench;
    size_t i = 0;
    for (auto _ : state) {
        // Alternately a range that joins the list and one that replaces an
        // existing one, widened to an address asked for past its end.
        if (i % 2 == 0) {
            const auto [first, last] = bench.PublicRange(0x1000000);
            bench.Answer(first, last, first);
        } else {
            const uint32_t first = bench.firsts[i % bench.firsts.size()];
            bench.Answer(first, first + 0x10000, first + 0x10000);
        }
        ++i;
    }
}
BENCHMARK(BM_IPSpaceStoreRange)->Unit(benchmark::kMicrosecond);
