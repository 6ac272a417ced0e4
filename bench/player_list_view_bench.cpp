// The player list view (offscreen) over a current server whose players carry
// every field, with every column shown: a refill of 64 players must stay
// under 2 ms, the whole-table copy of 256 rows under 5 ms.
// The model's headers come before Qt's, whose "slots" would swallow a member.
#include "BenchViewFakes.h"
#include "config/games/GameDef.h"
#include "engine/ServerController.h"
#include "foundation/text/ClipboardPort.h"
#include "model/ServerChange.h"
#include "model/ServerList.h"
#include "model/ServerState.h"
#include "model/UserInterface.h"
#include "platform/PollEventLoop.h"
#include "query/QueryPackets.h"
#include "rcon/playerdb/WONIDDatabase.h"
#include "views/PlayerListView.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// Times a player list view's refill, its refill with a repaint, and its whole-table copy. Each
// benchmark builds a World, gives its current server players with SetPlayers, and only then calls
// OpenView, which creates the application on first use and shows the hidden columns. The timed
// loops work on the view's rows alone. The World is declared before the view, so the view is
// destroyed first, while the controller, clock and loop it was given still exist.
QApplication& App() {
    // QApplication keeps referring to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "bench_player_list_view";
    static char* argv[] = {name, nullptr};
    // Has to come before the QApplication, which picks its platform plug-in when constructed. A
    // value already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

using bench::App0;
using bench::NullClipboard;
using bench::NullSender;
using bench::OneList;
using bench::QuietUi;

CPlayerInfo FullPlayer(int i) {
    CPlayerInfo p;
    p.name = "^1Player ^7number " + std::to_string(i);
    p.nameColors = ColorRuns{ColorRun{7, 0x0000FF}, ColorRun{7, 0xFFFFFF}};
    // The largest table has 256 players, so i ends at 255 and number and slot stay distinct; a
    // 257th player would wrap to 0.
    p.number = uint8_t(i);
    p.frags = i * 3;
    p.deaths = i;
    p.score = i * 5;
    p.kills = i * 2;
    p.honor = 10;
    p.ping = int16_t(20 + i);
    p.loss = 1;
    p.slot = uint8_t(i);
    p.team = i % 2 ? "Red" : "Blue";
    p.model = "sarge";
    p.time = 30 + i * 17;
    p.userId = uint32_t(100 + i);
    p.rate = 25000;
    p.qport = uint32_t(1000 + i);
    p.globalId.SetWONID(uint32_t(5000 + i));
    // Keeps the last octet within 1 to 250: player 249 gets 250, and player 250 starts again at 1.
    p.address = "10.0.0." + std::to_string(i % 250 + 1) + ":27005";
    p.health = 80;
    p.armor = 50;
    p.bot = i % 5 == 0;
    p.fragsChange = 1;
    CPlayerLogCounters& c = p.counters.Edit();
    c.stats = {i, 1, 2, 1};
    c.damageHealth = 100;
    c.damageArmor = 20;
    return p;
}

struct World : bench::ControllerWorld {
    World() {
        clock.SetTick(1'000'000);
        context.gameTable = &games;
        // The endpoint takes its address in network byte order: on a little-endian machine
        // 0x0100000A is stored as 0A 00 00 01, which is 10.0.0.1.
        CServerEntry e(registry, CHostAddress{"10.0.0.1", CEndpoint(0x0100000A, 27960)}, 0, CServerUserData());
        e.State().playersTime = context.Now();
        lists.list.Add(new CServerEntry(e), true);
        // Needs the server added just above, and must precede SetPlayers, which writes into the
        // current server's state.
        controller.SetCurrentServer(lists.list.At(0), kServerChangeAll, nullptr);
    }
    void SetPlayers(int count) {
        CPlayerStore& players = controller.GetCurrentServer().State().players;
        players.clear();
        for (int i = 0; i < count; ++i) players.push_back(FullPlayer(i));
    }
    NullClipboard clipboard;
    // The clock belongs to the base class, which is constructed before this member.
    CWONIDDatabase database{clock};
    platform::PollEventLoop loop;
};

std::unique_ptr<CPlayerListView> OpenView(World& w) {
    App();
    CPlayerListView::Services services{w.controller, w.database, w.clipboard, w.loop, w.clock, nullptr, {}, {}, {}};
    auto view = std::make_unique<CPlayerListView>(services);
    view->resize(1000, 700);
    view->show();
    // Handles the events that showing and resizing leave behind, so they don't fall into the timed
    // loop.
    QApplication::processEvents();
    // Every column that is hidden by default is shown.
    CColumnManager& columns = view->Rows().Columns();
    // Loops over a copy, so a command that changes the column list can't disturb the iteration.
    for (const ColumnInfo& c : std::vector<ColumnInfo>(columns.Columns()))
        if (!c.shown) columns.RunHeaderMenuCommand(c.id);
    return view;
}

void BM_Refill64AllColumns(benchmark::State& state) {
    World w;
    w.SetPlayers(64);
    auto view = OpenView(w);
    int shown = 0;
    // Reported as a counter, so a run with fewer columns, and thus less work, can be told apart.
    for (const ColumnInfo& c : view->Rows().Columns().Columns()) shown += c.shown;
    for (auto _ : state) view->Rows().FillList(true);
    state.counters["shown columns"] = shown;
}
BENCHMARK(BM_Refill64AllColumns)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The refill and the repaint it causes.
void BM_Refill64AndPaint(benchmark::State& state) {
    World w;
    w.SetPlayers(64);
    auto view = OpenView(w);
    for (auto _ : state) {
        view->Rows().FillList(true);
        // repaint() paints at once; update() would only queue a paint, and this loop processes no
        // events.
        view->viewport()->repaint();
    }
}
BENCHMARK(BM_Refill64AndPaint)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_WholeTableCopy256(benchmark::State& state) {
    World w;
    w.SetPlayers(256);
    auto view = OpenView(w);
    // Fills the rows once before timing, so the loop measures the copy alone.
    view->Rows().FillList(true);
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = view->Rows().WholeTableText();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_WholeTableCopy256)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
