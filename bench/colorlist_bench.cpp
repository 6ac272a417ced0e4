// The colour list with 100,000 rows of coloured names in a 1000 x 700 view:
// a full repaint and a page scroll must each stay well under a frame (16 ms);
// sorting them must stay under 100 ms.
#include <QApplication>
#include <QScrollBar>
#include <benchmark/benchmark.h>
#include <memory>
#include <strings.h>

#include "ui/list/ColorListView.h"
#include "ui/list/ColumnManager.h"

namespace {
constexpr int kRows = 100000;

// argc, argv and the name are static because QApplication keeps references to them for as long as
// it lives. The first call builds the application and later calls return the same one, so each
// benchmark can call this without caring which runs first.
QApplication& App() {
    static int argc = 1;
    static char name[] = "bench_colorlist";
    static char* argv[] = {name, nullptr};
    // Must come before the constructor, which picks the platform plugin. Offscreen lets the
    // benchmark run without a display; a value already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: Qt's own globals may be gone when static objects are.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Builds the filled, shown list that both painting benchmarks start from. Filling 100,000 rows is
// slow, so callers do it before their timed loop.
std::unique_ptr<CColorListView> MakeList() {
    App();
    auto view = std::make_unique<CColorListView>();
    view->setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    view->resize(1000, 700);
    const char* titles[] = {"Name", "Address", "Map", "Players", "Ping", "Game"};
    for (int c = 0; c < 6; ++c) view->InsertColumn(c, titles[c], c == 4 ? kFormatRight : kFormatLeft, 160);
    auto& m = view->Members();
    for (int i = 0; i < kRows; ++i) {
        m.InsertItem(i, "^1Red^7Flag ^3Server number " + std::to_string(i));
        m.SetCellColorRuns(i, 0, {{4, 0x0000FF}, {5, 0xFFFFFF}, {7, 0x00FFFF}, {13, 0x1000000}});
        m.SetItemText(i, 1, "10.0." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) + ":27960");
        m.SetItemText(i, 2, "q3dm17");
        m.SetItemText(i, 3, std::to_string(i % 32) + "/32");
        m.SetItemText(i, 4, std::to_string(i % 400));
        // Rows 0, 3, 6 and so on get 0x0000C0 and the others 0x008000, so neighbouring rows differ
        // in the colour of this cell.
        m.SetCellTextColor(i, 4, i % 3 ? 0x008000 : 0x0000C0);
        m.SetItemText(i, 5, "Quake III Arena");
        if (i % 5 == 0) m.SetItemIntensity(i, 60);
    }
    view->show();
    // Handles the events that showing the view has queued, so that they don't fall into the first
    // timed iteration.
    QApplication::processEvents();
    return view;
}
}  // namespace

static void BM_ColorListFullRepaint(benchmark::State& state) {
    auto view = MakeList();
    view->verticalScrollBar()->setValue(kRows / 2);
    // repaint() paints before it returns. update() would only queue a paint, and the loop would
    // time next to nothing.
    for (auto _ : state) view->viewport()->repaint();
}
BENCHMARK(BM_ColorListFullRepaint)->Unit(benchmark::kMillisecond);

static void BM_ColorListPageScroll(benchmark::State& state) {
    auto view = MakeList();
    QScrollBar* bar = view->verticalScrollBar();
    for (auto _ : state) {
        int next = bar->value() + bar->pageStep();
        // Without the jump back to the top the bar would stay at its maximum, and later iterations
        // would repaint a page that no longer moves.
        if (next > bar->maximum()) next = 0;
        bar->setValue(next);
        view->viewport()->repaint();
    }
}
BENCHMARK(BM_ColorListPageScroll)->Unit(benchmark::kMillisecond);

namespace {
struct Server {
    std::string name;
    int ping;
};

class BenchManager : public CColumnManager {
public:
    void OnColumnsChanged(int) override {}
};
}  // namespace

// Sorting 100,000 rows by name (ignoring case) then ping, with 1,000 rows
// selected: the sort and its layout change must stay under 100 ms and the
// same records stay selected.
static void BM_ColorListSortItems(benchmark::State& state) {
    // Qt ends the program if a widget is created before the application object, so this comes
    // before the view.
    App();
    CColorListView view;
    view.resize(1000, 700);
    BenchManager manager;
    manager.Attach(&view, CRegistryKey(), "Server");
    manager.AddColumn("Name", "Name", nullptr, kFormatLeft, true, true, 300, 1);
    manager.AddColumn("Ping", "Ping", nullptr, kFormatRight, true, false, 60, 2);
    manager.UpdateColumns();
    // Sized once, before the loop: the rows store pointers to these elements, and growing the
    // vector later would leave them dangling.
    std::vector<Server> servers(kRows);
    auto& m = view.Members();
    // A fixed seed gives the same rows in every run, so times can be compared. The arithmetic is
    // unsigned and wraps at 32 bits by definition.
    uint32_t seed = 12345;
    for (int i = 0; i < kRows; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Bit 20 chooses the capital or small letter, so the sort must ignore case to bring equal
        // names together. 5,000 numbers over 100,000 rows leave many equal names for the ping to
        // decide. As 100 divides both 5000 and 300, number 1234 only occurs with the pings 34, 134
        // and 234.
        servers[size_t(i)] = {(seed >> 20 & 1 ? "Server " : "server ") + std::to_string(seed % 5000), int(seed % 300)};
        m.InsertItem(i, servers[size_t(i)].name);
        m.SetItemData(i, &servers[size_t(i)]);
    }
    view.show();
    QApplication::processEvents();
    QItemSelection selection;
    // Every 100th row, both columns. The ranges are collected first and applied in one select()
    // call, so the selection changes once and not 1,000 times.
    for (int i = 0; i < kRows; i += kRows / 1000)
        selection.select(view.model()->index(i, 0), view.model()->index(i, 1));
    view.selectionModel()->select(selection, QItemSelectionModel::Select);
    std::vector<int> before;
    view.GetSelectedItems(before);
    std::vector<const ColorListItem*> records;
    // Row numbers change with each sort, so the selection is remembered by the items' addresses.
    // Sorting the addresses makes the later comparison independent of row order.
    for (int row : before) records.push_back(m.GetItem(row));
    std::sort(records.begin(), records.end());

    // Both pointers are the item data set above, so every row must carry a Server. The id is the
    // last argument of AddColumn: 1 for the name, 2 for the ping.
    const CColumnManager::Compare compare = [](const void* a, const void* b, int id) {
        const auto& x = *static_cast<const Server*>(a);
        const auto& y = *static_cast<const Server*>(b);
        if (id == 1) return strcasecmp(x.name.c_str(), y.name.c_str());
        return CompareInt(x.ping, y.ping);
    };
    manager.OnColumnClick(1);  // ping
    manager.OnColumnClick(0);  // name, then ping
    for (auto _ : state) {
        manager.OnColumnClick(0);  // the other direction: every sort moves the rows
        manager.SortItems(compare);
        QApplication::processEvents();  // the view lays the rows out again
    }
    std::vector<int> after;
    view.GetSelectedItems(after);
    std::vector<const ColorListItem*> now;
    for (int row : after) now.push_back(m.GetItem(row));
    std::sort(now.begin(), now.end());
    // Checked once after the loop, so the check adds nothing to the measured time.
    if (now != records) state.SkipWithError("the selection moved to other records");
}
BENCHMARK(BM_ColorListSortItems)->Unit(benchmark::kMillisecond);
