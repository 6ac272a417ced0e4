// A page scroll of the text window over 100,000 lines, one in fifty of them
// 10,000 bytes long with colour ranges: the time to repaint the window once
// (goal: under 16 ms). Select-all with a copy of that text (linear in its
// size), and a search through it without match case. Runs offscreen.
#include <QApplication>
#include <QImage>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "foundation/text/ClipboardPort.h"
#include "ui/text/CrystalTextWnd.h"
#include "ui/text/TextFind.h"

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

class NullClipboard : public IClipboard {
public:
    size_t bytes = 0;
    bool SetText(std::string_view text) override {
        bytes = text.size();
        return true;
    }
};

void SelectAllAndCopy(benchmark::State& state) {
    App();
    Fixture f;
    NullClipboard clipboard;
    f.wnd.SetClipboard(&clipboard);
    for (auto _ : state) {
        f.wnd.SelectAll();
        benchmark::DoNotOptimize(f.wnd.CopySelection());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(clipboard.bytes));
}
BENCHMARK(SelectAllAndCopy)->Unit(benchmark::kMillisecond);

// A text that is not there: every line is read once.
void FindThroughAll(benchmark::State& state) {
    App();
    Fixture f;
    for (auto _ : state) benchmark::DoNotOptimize(FindInText(f.wnd.State(), "NOWHERE", {0, 0}, 0, true));
    state.counters["lines"] = f.buffer.GetLineCount();
}
BENCHMARK(FindThroughAll)->Unit(benchmark::kMillisecond);

}  // namespace
