// The colour list with 100,000 rows of coloured names in a 1000 x 700 view:
// a full repaint and a page scroll must each stay well under a frame (16 ms).
#include <QApplication>
#include <QScrollBar>
#include <benchmark/benchmark.h>
#include <memory>

#include "ui/ColorListView.h"

namespace {
constexpr int kRows = 100000;

QApplication& App() {
    static int argc = 1;
    static char name[] = "bench_colorlist";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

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
        m.SetCellTextColor(i, 4, i % 3 ? 0x008000 : 0x0000C0);
        m.SetItemText(i, 5, "Quake III Arena");
        if (i % 5 == 0) m.SetItemIntensity(i, 60);
    }
    view->show();
    QApplication::processEvents();
    return view;
}
}  // namespace

static void BM_ColorListFullRepaint(benchmark::State& state) {
    auto view = MakeList();
    view->verticalScrollBar()->setValue(kRows / 2);
    for (auto _ : state) view->viewport()->repaint();
}
BENCHMARK(BM_ColorListFullRepaint)->Unit(benchmark::kMillisecond);

static void BM_ColorListPageScroll(benchmark::State& state) {
    auto view = MakeList();
    QScrollBar* bar = view->verticalScrollBar();
    for (auto _ : state) {
        int next = bar->value() + bar->pageStep();
        if (next > bar->maximum()) next = 0;
        bar->setValue(next);
        view->viewport()->repaint();
    }
}
BENCHMARK(BM_ColorListPageScroll)->Unit(benchmark::kMillisecond);
