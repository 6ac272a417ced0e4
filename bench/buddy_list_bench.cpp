// The buddy list view (offscreen, 300 x 800) over 2,000 buddies of every
// status: a buddy list arriving from the master, the refresh it causes and a
// full repaint must stay under 16 ms.
#include "BenchViewFakes.h"
#include "master/MasterConnection.h"
#include "master/MasterMessage.h"
#include "platform/Clock.h"
#include "platform/PollEventLoop.h"
#include "views/buddy/BuddyListBox.h"
#include "views/buddy/QtBuddyWindows.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "bench_buddy_list";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A framed buddy list of count buddies, a third each online, offline, in game.
std::string BuddyListFrame(uint32_t count) {
    master::MasterWriter w;
    w.Byte(11).Byte(0).U32(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t status = i % 3 + 1;
        w.U32(100 + i).Text("Buddy number " + std::to_string(i)).U32(0).U32(status).Text(i % 2 ? "away for lunch" : "");
        if (status == master::BUDDY_INGAME)
            w.Text("HL").Text("cstrike").U32(0x0A000005).U16(27015).U16(0).Text("de_dust2");
    }
    std::string message = w.Take();
    master::ScrambleMessage(message, [] { return uint8_t(0x5A); });
    return master::FrameMessage(message);
}

void BM_BuddyListRefreshAndRepaint(benchmark::State& state) {
    App();
    platform::PollEventLoop loop;
    platform::ManualClock clock;
    CEventSource timer100(kEventTimer100);
    CEventSource management(kEventManagement);
    bench::QuietUi ui;
    bench::NullClipboard clipboard;
    CQtBuddyWindows windows;
    master::CMasterServerConnectionNew connection([&] {
        master::CMasterServerConnectionNew::Services s(loop, clock, timer100, management);
        s.windows = &windows;
        return s;
    }());
    windows.Attach(connection, ui);
    BuddyListServices services(connection, management, windows, ui);
    services.clipboard = &clipboard;
    CBuddyListViewEx view(services);
    view.resize(300, 800);
    view.show();
    QApplication::processEvents();
    const std::string frame = BuddyListFrame(uint32_t(state.range(0)));
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // The list arrives, "Management" refreshes the view, and it is painted whole.
        if (!connection.ReceiveBytes(frame)) state.SkipWithError("the buddy list was refused");
        QPainter painter(&image);
        view.render(&painter);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    if (view.ListBox()->Model()->rowCount() != state.range(0)) state.SkipWithError("not every buddy shown");
    windows.Detach();
}
BENCHMARK(BM_BuddyListRefreshAndRepaint)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
