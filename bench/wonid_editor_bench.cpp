// The player ID editor over 100,000 entries: opening the window (the working
// copy, the rows and the first paint) must stay under 1 s; a Names sort or a
// hide toggle with the list shown again under 150 ms; a Find Next through
// every name without a hit under 50 ms.
// Before Qt: the model has fields named "slots", a word Qt defines.
#include "BenchViewFakes.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <functional>
#include <string>

#include "dialogs/WONIDDatabaseDlg.h"
#include "platform/Clock.h"
#include "ui/list/ColorListView.h"

namespace {

constexpr uint32_t kEntries = 100000;

QApplication& App() {
    static int argc = 1;
    static char name[] = "bench_wonid_editor";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Entries with one to three names each, every fourth auto-added, every tenth
// without names, in no order of any column.
const CWONIDDatabase& Database() {
    static platform::ManualClock clock;
    static CWONIDDatabase* database = [] {
        auto* db = new CWONIDDatabase(clock);
        for (uint32_t i = 0; i < kEntries; ++i) {
            CWONIDEntry entry;
            entry.id = CGlobalPlayerID::Make(CGlobalPlayerID::kWONID, (i * 2654435761u) | 1);
            if (i % 10)
                for (uint32_t n = 0; n <= i % 3; ++n) entry.names.push_back("Player" + std::to_string((i * 7919 + n) % 65521));
            entry.type = i % 4 == 0 ? WONID_TYPE_AUTO_ADDED : WONIDEntryType(i % 3);
            entry.comment = i % 5 ? "" : "note " + std::to_string(i);
            db->Put(std::move(entry));
        }
        return db;
    }();
    return *database;
}

std::unique_ptr<CWONIDDatabaseDlg> OpenEditor(CWONIDDatabase& global) {
    static bench::QuietUi ui;
    auto dialog = std::make_unique<CWONIDDatabaseDlg>(CWONIDDatabaseDlg::Services{global, ui, nullptr, {}});
    dialog->resize(800, 600);
    dialog->show();
    QApplication::processEvents();
    return dialog;
}

void BM_WonidEditorOpen(benchmark::State& state) {
    App();
    platform::ManualClock clock;
    CWONIDDatabase global(clock);
    global = Database();
    for (auto _ : state) benchmark::DoNotOptimize(OpenEditor(global).get());
}
BENCHMARK(BM_WonidEditorOpen)->Unit(benchmark::kMillisecond);

// The editor opened over a copy of the database, and the time of step
// (with the list shown again) each round.
void TimeEditorStep(benchmark::State& state, const std::function<void(CWONIDDatabaseDlg&)>& step) {
    App();
    platform::ManualClock clock;
    CWONIDDatabase global(clock);
    global = Database();
    auto dialog = OpenEditor(global);
    for (auto _ : state) {
        step(*dialog);
        QApplication::processEvents();
    }
}

void BM_WonidEditorNamesSort(benchmark::State& state) {
    TimeEditorStep(state, [](CWONIDDatabaseDlg& dialog) {
        emit dialog.List()->header()->sectionClicked(WONIDEditorModel::kColNames);
    });
}
BENCHMARK(BM_WonidEditorNamesSort)->Unit(benchmark::kMillisecond);

void BM_WonidEditorHideToggle(benchmark::State& state) {
    TimeEditorStep(state, [](CWONIDDatabaseDlg& dialog) { dialog.Router().Run(CWONIDDatabaseDlg::kCmdHideAutoAdded); });
}
BENCHMARK(BM_WonidEditorHideToggle)->Unit(benchmark::kMillisecond);

void BM_WonidEditorFindNextMiss(benchmark::State& state) {
    WONIDEditorModel model(Database());
    model.Rebuild();
    const WONIDEditorModel::FindOptions options{"no such player", true, false, false};
    for (auto _ : state) benchmark::DoNotOptimize(model.FindNext(options));
}
BENCHMARK(BM_WonidEditorFindNextMiss)->Unit(benchmark::kMillisecond);

}  // namespace
