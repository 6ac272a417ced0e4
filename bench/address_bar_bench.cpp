// The address bar over a current list of 100,000 servers with players
// (offscreen): a "/find" keystroke in the open list (rows rebuilt and
// painted), opening the drop-down (rows rebuilt, shown and painted) and the
// open list's once-a-second refresh must stay within 50, 30 and 5 ms.
// The model's headers come before Qt's, whose "slots" would swallow a member.
#include "BenchLists.h"
#include "BenchViewFakes.h"
#include "config/games/GameDef.h"
#include "engine/ServerController.h"
#include "model/ServerList.h"
#include "model/ServerState.h"
#include "views/AddressBar.h"

#include <QApplication>
#include <QListView>
#include <benchmark/benchmark.h>

namespace {

constexpr int kServers = 100000;

QApplication& App() {
    static int argc = 1;
    static char name[] = "bench_address_bar";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class NoLookup : public IAddressLookup {
public:
    void Lookup(const std::string&, Done) override {}
    void Cancel() override {}
};

struct World {
    World() {
        clock.SetTick(1'000'000);
        context.gameTable = &games;
        for (int i = 0; i < kServers; ++i) {
            CServerEntry e(registry, bench::NthServer(i), 0, CServerUserData());
            CServerState& s = e.State();
            s.info.name = "Server number " + std::to_string((i * 7919) % kServers);
            s.info.map = i % 3 ? "q3dm17" : "q3tourney2";
            s.info.players = uint16_t(i % 17);
            s.info.maxPlayers = 16;
            for (int p = 0; p < i % 17; ++p) s.players.Add(NewPlayer(0, "player " + std::to_string(i + p), CPlayerInfo::kNoValue, 0));
            s.infoTime = context.Now() - (i % 150) * 1000;
            if (i % 1000 == 0) e.lastConnected = 1000 + i;
            lists.list.Add(new CServerEntry(e), true);
        }
    }
    platform::ManualClock clock;
    GameTable games;
    core::ServerModelContext context{clock};
    CServerStateRegistry registry{context};
    ServerListServices listServices{registry};
    bench::OneList lists{listServices};
    bench::NullSender sender;
    bench::QuietUi ui;
    bench::App0 app;
    ServerControllerServices services{context, registry, lists, sender, ui, app};
    CServerController controller{services};
    NoLookup lookup;
    CEventSource timer1000{kEventTimer1000};
};

World& BigWorld() {
    static World* world = new World;
    return *world;
}

CIPPortDlgBar& Bar() {
    App();
    static CIPPortDlgBar* bar = [] {
        World& w = BigWorld();
        auto* b = new CIPPortDlgBar({w.controller, w.lookup, &w.timer1000});
        b->setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
        b->resize(1000, b->sizeHint().height());
        b->show();
        QApplication::processEvents();
        return b;
    }();
    return *bar;
}

void BM_FindKeystroke(benchmark::State& state) {
    CIPPortDlgBar& bar = Bar();
    const char* const texts[] = {state.range(0) ? "/find player:9" : "/find player:12",
                                 state.range(0) ? "/find player:99" : "/find player:123"};
    bar.SetAddress(texts[0]);
    QApplication::processEvents();
    bool longer = false;
    for (auto _ : state) {
        // Alternating texts, so every keystroke changes the search.
        bar.SetAddress(texts[longer]);
        longer = !longer;
        bar.Combo()->Popup()->viewport()->repaint();
    }
    bar.SetAddress("");
}
// 0: a search that reads every player; 1: one that fills the row cap.
BENCHMARK(BM_FindKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_OpenDropDown(benchmark::State& state) {
    CIPPortDlgBar& bar = Bar();
    for (auto _ : state) {
        bar.Combo()->ShowPopup();
        // The window is exposed, and painted, from the loop.
        QApplication::processEvents();
        bar.Combo()->Popup()->viewport()->repaint();
        state.PauseTiming();
        bar.Combo()->HidePopup();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenDropDown)->Unit(benchmark::kMillisecond);

void BM_OpenListRefresh(benchmark::State& state) {
    CIPPortDlgBar& bar = Bar();
    World& w = BigWorld();
    bar.Combo()->ShowPopup();
    QApplication::processEvents();
    uint16_t players = 0;
    if (!bar.Combo()->IsDroppedDown()) state.SkipWithError("the list did not open");
    for (auto _ : state) {
        // Every server in view shows other players each second.
        players = uint16_t((players + 1) % 16);
        state.PauseTiming();
        for (int i = 0; i < 40; ++i) w.lists.list.At(size_t(i)).State().info.players = players;
        state.ResumeTiming();
        w.timer1000.Fire(nullptr, 0, 0);
        bar.Combo()->Popup()->viewport()->repaint();
    }
    bar.Combo()->HidePopup();
}
BENCHMARK(BM_OpenListRefresh)->Unit(benchmark::kMillisecond);

}  // namespace
