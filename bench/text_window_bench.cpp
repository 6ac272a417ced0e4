// A page scroll of the text window over 100,000 lines, one in fifty of them
// 10,000 bytes long with colour ranges: the time to repaint the window once
// (goal: under 16 ms). Runs offscreen.
#include <QApplication>
#include <QImage>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "ui/CrystalTextWnd.h"

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "bench_text_window";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

struct Fixture {
    CCrystalTextWndBuffer buffer;
    CCrystalTextWnd wnd;

    Fixture() {
        std::string text;
        for (int i = 0; i < 100000; ++i) {
            if (i % 50 == 7) {
                for (int j = 0; j < 1000; ++j) text += "word\tword";
            } else {
                text += "12:34:56 Player " + std::to_string(i) + " said: hello there, \xC3\xA9t\xC3\xA9 is here";
            }
            text += "\r\n";
        }
        buffer.InitEmpty();
        buffer.InsertText({0, 0}, text);
        for (int i = 0; i < buffer.GetLineCount(); i += 3)
            buffer.SetLineColorRanges(i, {{0, 0, 7, 0}, {9, 1, 0x0000FF, 0xFFFFFF}, {15, 0, 2, 0}});
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(14);
        wnd.SetTextFont(font);
        wnd.resize(1200, 900);
        wnd.AttachBuffer(&buffer);
        wnd.show();
    }
};

void PageScroll(benchmark::State& state) {
    App();
    Fixture f;
    const int firstColumn = int(state.range(0));
    (void)f.wnd.State().SetFirstColumn(firstColumn);
    const int page = f.wnd.GetScreenLines();
    QImage target(f.wnd.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    int top = 0;
    for (auto _ : state) {
        top = (top + page) % (f.buffer.GetLineCount() - page);
        f.wnd.ScrollToTopLine(top);
        f.wnd.viewport()->render(&target);  // one whole paint, as the screen would get
    }
    state.counters["lines"] = page;
}
BENCHMARK(PageScroll)->Arg(0)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
