// The server list view over a current list of 100,000 servers in a 1000 x 700
// window (offscreen): a refill with a rebuild, a sort by name then by ping,
// a page scroll, and the view's opening (construction, stored columns, first
// fill, first paint) must each stay within their budgets (100 ms, 100 ms,
// 16 ms, 1 s). A last run answers 10,000 servers at 60,000 a minute while a
// 16 ms timer ticks, and reports the longest gap between its ticks; another
// tells the answers as the intake does (rows marked, flushed every 10 ms) and
// reports what the view paints for them and the CPU it takes.
// The model's headers come before Qt's, whose "slots" would swallow a member.
#include "BenchLists.h"
#include "BenchViewFakes.h"
#include "config/games/GameDef.h"
#include "engine/ServerController.h"
#include "foundation/text/ClipboardPort.h"
#include "model/ServerChange.h"
#include "model/ServerList.h"
#include "model/ServerState.h"
#include "model/UserInterface.h"
#include "query/QueryPackets.h"
#include "views/ServerListView.h"
#include "views/ViewDialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>
#include <memory>

namespace {

constexpr int kServers = 100000;

QApplication& App() {
    static int argc = 1;
    static char name[] = "bench_server_list_view";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

using bench::App0;
using bench::NullClipboard;
using bench::NullSender;
using bench::OneList;
using bench::QuietUi;

// A controller whose current list holds count answering servers.
struct World : bench::ControllerWorld {
    explicit World(int count) {
        clock.SetTick(1'000'000);
        context.gameTable = &games;
        for (int i = 0; i < count; ++i) {
            CServerEntry e(registry, bench::NthServer(i), 0, CServerUserData());
            CServerState& s = e.State();
            s.info.name = "^1Server ^7number " + std::to_string((i * 7919) % count);
            s.info.nameColors = ColorRuns{ColorRun{7, 0x0000FF}, ColorRun{7, 0xFFFFFF}};
            s.info.map = i % 3 ? "q3dm17" : "q3tourney2";
            s.info.players = uint16_t(i % 17);
            s.info.maxPlayers = 16;
            s.averagePing = float((i * 31) % 400);
            s.ping = int32_t(s.averagePing);
            s.infoTime = context.Now() - (i % 150) * 1000;
            lists.list.Add(new CServerEntry(e), true);
        }
    }
    NullClipboard clipboard;
    CMissingViewDialogs dialogs{ui};
    CEventSource timer100{kEventTimer100};
};

World& BigWorld() {
    static World* world = new World(kServers);
    return *world;
}

std::unique_ptr<CServerListView> OpenView(World& w) {
    CServerListView::Services services{w.controller, w.ui, w.clipboard, nullptr, nullptr, {}, {}};
    services.dialogs = &w.dialogs;
    services.timer100 = &w.timer100;
    auto view = std::make_unique<CServerListView>(services);
    view->setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    view->resize(1000, 700);
    view->show();
    QApplication::processEvents();
    view->viewport()->repaint();
    return view;
}

CServerListView& BigView() {
    App();
    static CServerListView* view = OpenView(BigWorld()).release();
    return *view;
}

void ClickColumn(CServerListView& view, int id) {
    CColumnManager& columns = view.Rows().Columns();
    for (size_t i = 0; i < columns.Columns().size(); ++i)
        if (columns.Columns()[i].id == id) columns.OnColumnClick(columns.ShownIndexOf(int(i)));
}

void BM_OpenView(benchmark::State& state) {
    App();
    World& w = BigWorld();
    for (auto _ : state) {
        auto view = OpenView(w);
        benchmark::DoNotOptimize(view.get());
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenView)->Unit(benchmark::kMillisecond);

// A refill with a rebuild, sorted by ping as a user keeps the list (the
// once-a-second re-sort of earlier versions did this without the rebuild).
void BM_RefillWithRebuild(benchmark::State& state) {
    CServerListView& view = BigView();
    if (view.Rows().Columns().GetSortKey(0).id != kColumnPing) ClickColumn(view, kColumnPing);
    for (auto _ : state) view.Rows().FillList(true, true);
    state.SetItemsProcessed(state.iterations() * kServers);
}
BENCHMARK(BM_RefillWithRebuild)->Unit(benchmark::kMillisecond);

// The "Timer100" tick a second after the last sort, sorted by ping, with
// the given number of rows told changed (their pings moved): at rest (none)
// it sorts nothing; a few are placed among the others; many sort anew.
void BM_TickWithChangedRows(benchmark::State& state) {
    CServerListView& view = BigView();
    World& w = BigWorld();
    if (view.Rows().Columns().GetSortKey(0).id != kColumnPing) ClickColumn(view, kColumnPing);
    CServerList& list = w.lists.list;
    const int changed = int(state.range(0));
    int next = 0;
    const uint64_t sorts = view.Rows().SortCount();
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < changed; ++i) {
            CServerEntry& e = list.At(size_t(next));
            e.State().averagePing = float((int(e.State().averagePing) + 97) % 400);
            list.MarkChanged(e);
            next = (next + 7919) % kServers;
        }
        list.FlushChanges();
        w.clock.Advance(1001);
        state.ResumeTiming();
        w.timer100.Fire(nullptr, 0, 0);
    }
    state.counters["sorts_per_tick"] = double(view.Rows().SortCount() - sorts) / double(state.iterations());
}
BENCHMARK(BM_TickWithChangedRows)->Arg(0)->Arg(10)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_SortByNameThenPing(benchmark::State& state) {
    CServerListView& view = BigView();
    for (auto _ : state) {
        ClickColumn(view, kColumnName);
        ClickColumn(view, kColumnPing);
    }
}
BENCHMARK(BM_SortByNameThenPing)->Unit(benchmark::kMillisecond);

// One click on a column's header: the rows sorted again (the direction turns).
void BM_SortAgain(benchmark::State& state) {
    CServerListView& view = BigView();
    ClickColumn(view, int(state.range(0)));
    for (auto _ : state) ClickColumn(view, int(state.range(0)));
}
BENCHMARK(BM_SortAgain)->Arg(kColumnName)->Arg(kColumnPing)->Arg(kColumnMap)->Unit(benchmark::kMillisecond);

void BM_PageScroll(benchmark::State& state) {
    CServerListView& view = BigView();
    QScrollBar* bar = view.verticalScrollBar();
    bar->setValue(0);
    for (auto _ : state) {
        const int next = bar->value() + bar->pageStep();
        bar->setValue(next > bar->maximum() ? 0 : next);
        view.viewport()->repaint();
    }
}
BENCHMARK(BM_PageScroll)->Unit(benchmark::kMillisecond);

// Answers of a refresh: every 10 ms, the servers due at 60,000 a minute
// (ten) get new information and a "Server" event each, the controller's
// "Timer100" re-sort runs every tenth tick; a 16 ms timer counts its gaps.
void BM_ResponsiveDuringRefresh(benchmark::State& state) {
    App();
    World w(10000);
    auto view = OpenView(w);
    ClickColumn(*view, kColumnPing);
    for (auto _ : state) {
        int next = 0;
        int ticks = 0;
        qint64 longest = 0;
        QElapsedTimer since;
        QElapsedTimer total;
        QTimer frame;
        frame.setTimerType(Qt::PreciseTimer);
        bool first = true;
        QObject::connect(&frame, &QTimer::timeout, [&] {
            // From the first tick on: starting the timers is not a gap.
            const qint64 gap = since.restart();
            if (!first) longest = std::max(longest, gap);
            first = false;
        });
        QTimer answers;
        answers.setTimerType(Qt::PreciseTimer);
        QObject::connect(&answers, &QTimer::timeout, [&] {
            w.clock.Advance(10);
            for (int k = 0; k < 10; ++k, next = (next + 1) % 10000) {
                CServerState& s = w.lists.list.At(size_t(next)).State();
                s.infoTime = w.context.Now();
                s.averagePing = float((next * 13 + ticks) % 400);
                w.controller.serverSource.Fire(nullptr, kServerChangeInfo | kServerChangePing, 0);
            }
            if (++ticks % 10 == 0) w.timer100.Fire(nullptr, 0, 0);
        });
        since.start();
        total.start();
        frame.start(16);
        answers.start(10);
        while (total.elapsed() < 3000) QApplication::processEvents(QEventLoop::AllEvents, 5);
        frame.stop();
        answers.stop();
        state.counters["longest_gap_ms"] = double(longest);
        state.counters["answers"] = double(ticks * 10);
    }
}
BENCHMARK(BM_ResponsiveDuringRefresh)->Iterations(1)->Unit(benchmark::kMillisecond);

// Counts the paints of a widget and the pixels they cover.
class PaintMeter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region()) pixels += double(r.width()) * r.height();
        }
        return false;
    }
    int paints = 0;
    double pixels = 0;
};

double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// The same refresh told as the intake tells it: every 10 ms the ten answered
// rows are marked and flushed to the list's observer, the "Timer100" re-sort
// runs every tenth tick. Reports the paints, the share of the viewport they
// cover, and the CPU time a second of answers takes.
void BM_RowNewsDuringRefresh(benchmark::State& state) {
    App();
    World w(10000);
    auto view = OpenView(w);
    ClickColumn(*view, kColumnName);
    PaintMeter meter;
    view->viewport()->installEventFilter(&meter);
    for (auto _ : state) {
        int next = 0;
        int ticks = 0;
        meter.paints = 0;
        meter.pixels = 0;
        QTimer answers;
        answers.setTimerType(Qt::PreciseTimer);
        QObject::connect(&answers, &QTimer::timeout, [&] {
            w.clock.Advance(10);
            for (int k = 0; k < 10; ++k, next = (next + 1) % 10000) {
                CServerEntry& e = w.lists.list.At(size_t(next));
                CServerState& s = e.State();
                s.infoTime = w.context.Now();
                s.averagePing = float((next * 13 + ticks) % 400);
                s.NoteChange(kServerChangeInfo | kServerChangePing);
                w.lists.list.MarkChanged(e);
            }
            w.lists.list.FlushChanges();
            if (++ticks % 10 == 0) w.timer100.Fire(nullptr, 0, 0);
        });
        QElapsedTimer total;
        const double cpu = CpuMs();
        total.start();
        answers.start(10);
        // A waiting loop, so the CPU time is the work alone.
        QEventLoop loop;
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        loop.exec();
        answers.stop();
        const double seconds = double(total.elapsed()) / 1000.0;
        const QSize area = view->viewport()->size();
        state.counters["paints_per_s"] = meter.paints / seconds;
        state.counters["viewports_painted_per_s"] = meter.pixels / (double(area.width()) * area.height()) / seconds;
        state.counters["cpu_ms_per_s"] = (CpuMs() - cpu) / seconds;
    }
}
BENCHMARK(BM_RowNewsDuringRefresh)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
