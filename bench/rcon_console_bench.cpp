// The RCON console page (offscreen) over a line cache of 10,000 mixed lines:
// a rebuild of the whole text must stay under 100 ms, appending one line
// under 1 ms. And a server's flood of prints into a page that shows a full
// cache of the default size: what one print costs the cache and the page,
// and the log lines and bytes the page holds.
// The model's headers come before Qt's, whose "slots" would swallow a member.
#include "BenchSettings.h"
#include "BenchViewFakes.h"
#include "config/games/GameDef.h"
#include "engine/ServerController.h"
#include "foundation/settings/RegistrySettings.h"
#include "model/LogLine.h"
#include "model/ServerChange.h"
#include "model/ServerList.h"
#include "model/ServerState.h"
#include "ui/text/LogCtrl.h"
#include "views/RconConsoleView.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "bench_rcon_console";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

constexpr int kLines = 10000;
constexpr char kPrefix[] = "L 01/02/2006 - 10:11:12: ";

// A line of each kind the console draws differently, in turn.
CServerLogLine MakeLine(CTimeMs now, int i) {
    switch (i % 4) {
        case 0: return CServerLogLine(now, RLK_REPLY, "status", kStateAnswered, i % 8 == 0 ? 1 : 0);
        case 1:
            return CServerLogLine(now, RLK_STATUS, "map: oa_dm1\nnum score ping name\n  0     5   48 Player\t" +
                                      std::to_string(i) + "\n", kStateNone, 0);
        case 2: {
            CServerLogLine line(now, RLK_LOG,
                                std::string(kPrefix) + "Rcon: \"rcon 1234 \"secret\" say hello " + std::to_string(i) +
                                    "\" from \"1.2.3.4:27005\"",
                                kStateNone, 0);
            line.event = std::make_unique<CLogEvent>();
            line.event->kind = LOGEVENT_RCON;
            line.event->prefixLength = uint8_t(sizeof kPrefix - 1);
            line.event->flags = kEventFromLogStream;
            line.event->args[0] = "say hello " + std::to_string(i);
            line.ranges = {{0, 4, 0}, {7, 10, 0}};
            return line;
        }
        default: return CServerLogLine(now, RLK_NOTE, "Unknown command \"x\"", kStateNone, 0);
    }
}

// The settings come first: the controller reads them from the start.
struct World : bench::TempSettings, bench::ControllerWorld {
    World() {
        CRegistrySettings::WriteDword("Settings", "RconCache", kLines);
        CServerEntry e(registry, CHostAddress{"10.0.0.1", CEndpoint(0x0100000A, 27960)}, 0, CServerUserData());
        e.State().SetGameKind(GameKind::Q3);
        lists.list.Add(new CServerEntry(e), true);
        controller.SetCurrentServer(lists.list.At(0), kServerChangeAll, nullptr);
        CServerRconData& rcon = controller.GetCurrentServer().State().Rcon();
        for (int i = 0; i < kLines; ++i) rcon.AddLine(MakeLine(context.Now(), i), false);
    }
};

std::unique_ptr<CRconConsoleView> OpenView(World& w) {
    App();
    auto view = std::make_unique<CRconConsoleView>(w.controller);
    view->resize(1000, 700);
    view->show();
    QApplication::processEvents();
    return view;
}

void BM_Rebuild10000Lines(benchmark::State& state) {
    World w;
    auto view = OpenView(w);
    for (auto _ : state) view->Rebuild();
    state.counters["lines"] = double(w.controller.GetCurrentServer().State().Rcon().Lines().size());
}
BENCHMARK(BM_Rebuild10000Lines)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// One line arriving at a page that shows the whole cache, the cursor at the end.
void BM_AppendOneLine(benchmark::State& state) {
    World w;
    auto view = OpenView(w);
    view->Rebuild();
    const std::vector<CServerLogLine>& lines = w.controller.GetCurrentServer().State().Rcon().Lines();
    size_t next = 0;
    for (auto _ : state) {
        view->OnEvent(kEventRcvRconData, reinterpret_cast<intptr_t>(&lines[next]), 0);
        next = (next + 1) % lines.size();
    }
}
BENCHMARK(BM_AppendOneLine)->Unit(benchmark::kMicrosecond)->Iterations(20000);

// The default cache, its lines announced to the page as the program does.
struct FloodWorld : bench::TempSettings, bench::ControllerWorld {
    FloodWorld() {
        context.rcvRconData = [this](CServerState& s, CServerLogLine& l) { controller.OnRconData(s, l); };
        CServerEntry e(registry, CHostAddress{"10.0.0.1", CEndpoint(0x0100000A, 27960)}, 0, CServerUserData());
        e.State().SetGameKind(GameKind::Q3);
        lists.list.Add(new CServerEntry(e), true);
        controller.SetCurrentServer(lists.list.At(0), kServerChangeAll, nullptr);
    }
    CServerRconData& Rcon() { return controller.GetCurrentServer().State().Rcon(); }
};

// One print (argument 0: 60,000 line feeds; 1: 2,000 lines of text) added to
// the cache and appended to the page, the cursor at the end.
void BM_AppendPrintFlood(benchmark::State& state) {
    FloodWorld w;
    App();
    CRconConsoleView view(w.controller);
    view.resize(1000, 700);
    view.show();
    view.OnActivateView(true);
    std::string text(60'000, '\n');
    if (state.range(0) == 1) {
        text.clear();
        for (int i = 0; i < 2000; ++i) text += "broadcast: message " + std::to_string(i) + " from the server\n";
    }
    const CServerLogLine print(w.context.Now(), RLK_REPLY, text, kStateNone, 0);
    for (int i = 0; i < int(CServerRconData::kDefaultCacheLimit) + 1; ++i) w.Rcon().AddLine(print, false);
    for (auto _ : state) w.Rcon().AddLine(print, false);
    const CCrystalTextWndBuffer& buffer = view.Log()->Buffer();
    size_t bytes = 0;
    for (int i = 0; i < buffer.GetLineCount(); ++i) bytes += buffer.GetLineText(i).size();
    state.counters["log_lines"] = double(buffer.GetLineCount());
    state.counters["log_bytes"] = double(bytes);
    state.counters["cache_lines"] = double(w.Rcon().GetCount());
}
BENCHMARK(BM_AppendPrintFlood)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
