#include "ui/text/CrystalTextWnd.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QScrollBar>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/UiTestSupport.h"
#include "ui/Colors.h"
#include "ui/list/ColorListData.h"

using testsupport::ColorNear;
using testsupport::CountColor;
using testsupport::Grab;
using testsupport::SaveImage;

namespace {

const QColor kTagBlue(0x3A, 0x6F, 0xD8);
const QColor kDotBlue(0x2F, 0x6F, 0xC8);

QFont TestFont() {
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(14);
    return font;
}

struct Window {
    CCrystalTextWndBuffer buffer;
    std::unique_ptr<CCrystalTextWnd> wnd = std::make_unique<CCrystalTextWnd>();

    explicit Window(std::initializer_list<std::string> lines) {
        for (const auto& line : lines) {
            buffer.InitEmpty();
            buffer.InsertText({0, buffer.GetLineCount() - 1}, line);
        }
        EXPECT_TRUE(wnd->SetTextFont(TestFont()));
        wnd->resize(360, 200);
        wnd->AttachBuffer(&buffer);
    }
    int Cw() const { return wnd->State().CharWidth(); }
    int Lh() const { return wnd->State().LineHeight(); }
    // The picture of character cells [from, to) of a line, or of its margin.
    QImage Cells(const QImage& image, int line, int from, int to) const {
        const QRect logical(20 + from * Cw(), line * Lh(), (to - from) * Cw(), Lh());
        return Part(image, logical);
    }
    QImage Margin(const QImage& image, int line) const { return Part(image, QRect(0, line * Lh(), 20, Lh())); }
    static QImage Part(const QImage& image, const QRect& logical) {
        const qreal r = image.devicePixelRatio();
        QImage part = image.copy(QRect(int(logical.x() * r), int(logical.y() * r), int(logical.width() * r),
                                       int(logical.height() * r)));
        part.setDevicePixelRatio(r);
        return part;
    }
    QImage Viewport() const { return Grab(wnd->viewport()); }
    void Focus(bool in) {
        QFocusEvent event(in ? QEvent::FocusIn : QEvent::FocusOut);
        QApplication::sendEvent(wnd.get(), &event);
    }
};

QColor Inverted(const QColor& c) { return QColor(255 - c.red(), 255 - c.green(), 255 - c.blue()); }

// The share of pixels near colour.
double Share(const QImage& image, const QColor& color, int tolerance = 24) {
    return double(CountColor(image, color, tolerance)) / (image.width() * image.height());
}

TEST(TextWindow, RangesLineColoursSelectionAndIcons) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        testsupport::ScopedPalette palette(dark ? testsupport::DarkPalette() : testsupport::LightPalette());
        Window w({"abcdefgh", "abcdefgh", "selected", "bookmark"});
        const std::vector<TextColorRange> ranges{{0, 1, 0x0000FF, 0xFFFFFF}, {4, 0, 2, 0}};
        w.buffer.SetLineColorRanges(0, ranges);
        w.buffer.SetLineColorRanges(1, ranges);
        w.buffer.SetLineColors(1, 0x00C000, kDefaultColor);  // its own text colour: ranges ignored
        w.buffer.SetLineFlag(3, CCrystalTextWndBuffer::NumberedBookmark(3), true, true);
        w.buffer.SetLineData(3, 1);  // a bookmark icon wins over the line-data icon
        w.buffer.SetLineData(2, 1);  // the first line-data icon: a blue dot
        w.wnd->SetSelection({0, 2}, {4, 2});
        w.wnd->UpdateView(TextViewState::kUpdateReset, 0);
        w.wnd->SetSelection({0, 2}, {4, 2});
        w.wnd->show();

        const QColor base = ToQColor(w.wnd->GetColor(1));
        const QColor text = ToQColor(w.wnd->GetColor(2));
        const QColor red(255, 0, 0);
        QImage image = w.Viewport();
        SaveImage(image, dark ? "dark" : "light");

        // Characters 0-3 red on white, 4-7 in palette colour 2 on the line background.
        EXPECT_GT(Share(w.Cells(image, 0, 0, 4), Qt::white), 0.5);
        EXPECT_GT(CountColor(w.Cells(image, 0, 0, 4), red, 40), 0);
        EXPECT_GT(Share(w.Cells(image, 0, 4, 8), base), 0.5);
        EXPECT_GT(CountColor(w.Cells(image, 0, 4, 8), text, 40), 0);
        EXPECT_EQ(CountColor(w.Cells(image, 0, 4, 8), red, 40), 0);
        // The line with a colour of its own shows no range.
        EXPECT_EQ(CountColor(w.Cells(image, 1, 0, 8), red, 40), 0);
        EXPECT_GT(CountColor(w.Cells(image, 1, 0, 8), QColor(0, 0xC0, 0), 40), 0);
        EXPECT_GT(Share(w.Cells(image, 1, 0, 4), base), 0.5);
        // Without the focus the selection does not show.
        EXPECT_GT(Share(w.Cells(image, 2, 0, 4), base), 0.5);
        // A numbered bookmark's icon beside its line, no icon elsewhere; rows
        // below the last line have the margin colour.
        EXPECT_GT(CountColor(w.Margin(image, 3), kTagBlue, 4), 10);
        EXPECT_EQ(CountColor(w.Margin(image, 2), kTagBlue, 4), 0);
        EXPECT_GT(CountColor(w.Margin(image, 2), kDotBlue, 4), 10);
        EXPECT_EQ(CountColor(w.Margin(image, 3), kDotBlue, 4), 0);
        EXPECT_EQ(CountColor(w.Margin(image, 0), kDotBlue, 4), 0);
        EXPECT_GT(Share(w.Margin(image, 6), ToQColor(w.wnd->GetColor(3)), 4), 0.99);
        EXPECT_GT(Share(w.Cells(image, 6, 0, 8), ToQColor(w.wnd->GetColor(0)), 4), 0.99);

        // With the focus the selected part is inverted, and the caret shows.
        w.Focus(true);
        image = w.Viewport();
        SaveImage(image, dark ? "dark-focus" : "light-focus");
        EXPECT_GT(Share(w.Cells(image, 2, 0, 4), Inverted(base)), 0.5);
        EXPECT_GT(CountColor(w.Cells(image, 2, 0, 4), Inverted(text), 40), 0);
        EXPECT_GT(Share(w.Cells(image, 2, 4, 8), base), 0.5);
        w.Focus(false);
        image = w.Viewport();
        EXPECT_GT(Share(w.Cells(image, 2, 0, 4), base), 0.5);
    }
}

// A sender's colour (a range's, red) reads at 4.5:1 on the light, dark and
// grey bases, still a red; a right-to-left override in a line reorders
// nothing: the characters after it draw as after a blank.
TEST(TextWindow, ASendersColourReadsAndItsDirectionControlsReorderNothing) {
    testsupport::ForEachFontAndPalette({0}, [&](const std::string& label) {
        Window w({"redred", "\xE2\x80\xAE" "RLO-Server 7T end", " RLO-Server 7T end"});
        w.buffer.SetLineColorRanges(0, {{0, 1, 0x0000FF, kDefaultColor}});
        w.wnd->UpdateView(TextViewState::kUpdateReset, 0);
        w.wnd->show();
        const QImage image = w.Viewport();
        SaveImage(image, label);
        const ColorRef base = w.wnd->GetColor(1);
        EXPECT_GE(testsupport::MostOf(w.Cells(image, 0, 0, 6),
                                      [&](const QColor& c) {
                                          return c.red() > c.green() + 30
                                                     ? colorlist::ContrastRatio(ToColorRef(c), base)
                                                     : 0;
                                      }),
                  colorlist::kReadableContrast - 0.2);
        EXPECT_TRUE(w.Cells(image, 1, 1, 18) == w.Cells(image, 2, 1, 18));
    });
}

TEST(TextWindow, WheelScrollBarsAndBadRanges) {
    Window w({});
    for (int i = 0; i < 100; ++i) {
        w.buffer.InitEmpty();
        w.buffer.InsertText({0, i}, "line " + std::to_string(i));
    }
    // Ranges that start past the line or out of order colour nothing more.
    w.buffer.SetLineColorRanges(0, {{3, 1, 0x0000FF, 0xFFFFFF}, {1, 1, 0xFF0000, 0xFFFFFF}, {99, 1, 0x00FF00, 0}});
    w.wnd->UpdateView(TextViewState::kUpdateVertScrollBar | TextViewState::kUpdateHorzScrollBar, 0);
    w.wnd->show();
    QScrollBar* v = w.wnd->verticalScrollBar();
    QScrollBar* h = w.wnd->horizontalScrollBar();
    EXPECT_TRUE(v->isVisible());
    EXPECT_TRUE(v->isEnabled());
    EXPECT_FALSE(h->isEnabled());  // every line fits
    EXPECT_TRUE(h->isVisible());
    EXPECT_EQ(v->maximum(), 100 - w.wnd->GetScreenLines());
    const QImage image = w.Viewport();
    // The red range ends where the next begins, before its own start; the
    // blue one takes over from character 3; the green one starts past the end.
    EXPECT_GT(CountColor(w.Cells(image, 0, 3, 6), QColor(0, 0, 255), 40), 0);
    EXPECT_EQ(CountColor(w.Cells(image, 0, 0, 3), QColor(0, 0, 255), 40), 0);
    EXPECT_EQ(CountColor(w.Cells(image, 0, 0, 6), QColor(255, 0, 0), 40), 0);

    // One wheel notch moves the top line by 120 / line height.
    const int lines = 120 / w.Lh();
    QWheelEvent wheel(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(w.wnd->viewport(), &wheel);
    EXPECT_EQ(w.wnd->State().TopLine(), lines);
    EXPECT_EQ(v->value(), lines);
    // The bar's own steps.
    v->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(w.wnd->State().TopLine(), lines + 1);
    v->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(w.wnd->State().TopLine(), 100 - w.wnd->GetScreenLines() + 1);
    EXPECT_EQ(v->value(), v->maximum());
    v->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(w.wnd->State().TopLine(), 0);

    // A buffer emptied under the window without UpdateView paints nothing wrong.
    w.buffer.RemoveAllLines();
    (void)w.Viewport();
    w.buffer.InitEmpty();
    w.wnd->UpdateView(TextViewState::kUpdateReset, 0);
    EXPECT_FALSE(v->isEnabled());
}

TEST(TextWindow, LineEndsControlCharactersAndLongLines) {
    Window w({"ab", "", "x\ny\x1B", "caf\xE9", std::string(500, 'w') + "END"});
    w.wnd->show();
    w.Focus(true);
    w.wnd->SetSelection({1, 0}, {1, 2});  // from inside line 0 over the empty line 1
    QImage image = w.Viewport();
    SaveImage(image);
    const QColor base = ToQColor(w.wnd->GetColor(1));
    // Line 0: the selected end of line is a block of the inverted fill colour.
    EXPECT_GT(Share(w.Cells(image, 0, 2, 3), Inverted(base)), 0.9);
    EXPECT_GT(Share(w.Cells(image, 0, 3, 6), base), 0.9);
    // The empty line: a block of palette colour 4 at its start.
    EXPECT_GT(Share(w.Cells(image, 1, 0, 1), ToQColor(w.wnd->GetColor(4)), 4), 0.9);
    EXPECT_GT(Share(w.Cells(image, 1, 1, 4), base), 0.9);
    // LF and ESC show in reverse video, each in its own column; a byte that
    // is not UTF-8 as one character.
    EXPECT_GT(Share(w.Cells(image, 2, 1, 2), ToQColor(w.wnd->GetColor(2))), 0.5);
    EXPECT_GT(Share(w.Cells(image, 2, 2, 3), base), 0.5);
    EXPECT_GT(Share(w.Cells(image, 2, 3, 4), ToQColor(w.wnd->GetColor(2))), 0.5);
    EXPECT_EQ(w.wnd->State().LineDisplayLength(3), 4);
    EXPECT_GT(CountColor(w.Cells(image, 3, 3, 4), ToQColor(w.wnd->GetColor(2)), 60), 0);

    // Scrolled to the end of the long line, its last characters show at the left.
    w.wnd->MakeVisible({503, 4});
    EXPECT_GT(w.wnd->State().FirstColumn(), 400);
    EXPECT_TRUE(w.wnd->horizontalScrollBar()->isEnabled());
    EXPECT_EQ(w.wnd->horizontalScrollBar()->value(), w.wnd->State().FirstColumn());
    image = w.Viewport();
    const int endColumn = 500 - w.wnd->State().FirstColumn();
    EXPECT_GT(CountColor(w.Cells(image, 4, endColumn, endColumn + 3), ToQColor(w.wnd->GetColor(2)), 60), 0);
    // Line 0 is scrolled away; its selected line end still marks the left edge.
    EXPECT_GT(Share(w.Cells(image, 0, 0, 1), Inverted(base)), 0.9);
    EXPECT_GT(Share(w.Cells(image, 0, 1, 4), base), 0.99);
}

TEST(TextWindow, OnlyFixedPitchFonts) {
    CCrystalTextWnd wnd;
    // Whichever font the system calls fixed is taken, and monospace fonts
    // that fontconfig does not mark as such are told by their advances.
    EXPECT_TRUE(wnd.SetTextFont(CCrystalTextWnd::DefaultFont()));
    if (QFontDatabase::hasFamily(QStringLiteral("Noto Sans Mono"))) {
        EXPECT_TRUE(wnd.SetTextFont(QFont(QStringLiteral("Noto Sans Mono"))));
    }
    QFont proportional(QStringLiteral("DejaVu Sans"));
    EXPECT_FALSE(wnd.SetTextFont(proportional));
    EXPECT_TRUE(wnd.SetTextFont(TestFont()));
    EXPECT_EQ(wnd.GetLineHeight(), QFontMetrics(TestFont()).height());
    EXPECT_EQ(wnd.State().CharWidth(), qRound(QFontMetricsF(TestFont()).horizontalAdvance(QLatin1Char('X'))));
}

}  // namespace
