/*
 * Checks a status bar whose panes are addressed by id and whose progress bar and label are laid
 * over the message pane. The tests share a shown bar with a message pane and two panes of set
 * width, then compare geometry, event counts and grabbed pixels. Much of it guards against
 * needless work: repeating a text must cause no paint and no second repositioning, and a change of
 * text must not lay the bar out again. Pending events are processed before counting or measuring,
 * since layout and painting are otherwise still queued.
 */
#include "ui/controls/StatusBarWithProgress.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <gtest/gtest.h>

#include "support/UiTestSupport.h"

namespace {

constexpr int kUsersPane = 59142;
constexpr int kServersPane = 59143;

// The 100 given to the constructor is the width at which the progress bar is later found.
struct Bar {
    CStatusBarWithProgress bar{100};
    Bar() {
        // The order here gives the pane indexes: message 0, users 1, servers 2. Tests use both ids
        // and indexes, so a reorder would break the index lookups.
        bar.SetIndicators({0, kUsersPane, kServersPane});
        bar.SetPaneInfoById(kUsersPane, -1, 60);
        bar.SetPaneInfoById(kServersPane, -1, 80);
        bar.resize(800, 24);
        bar.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&bar));
    }
    // One past the last pixel, unlike QRect::right(), so that it compares directly with x + width
    // sums.
    int MessageRight() const {
        const QRect r = bar.PaneLabel(0)->geometry();
        return r.x() + r.width();
    }
};

TEST(StatusBarWithProgress, PanesByIdFitAndKeepTheirStyleOrWidth) {
    Bar b;
    EXPECT_EQ(b.bar.CommandToIndex(kServersPane), 2);
    EXPECT_EQ(b.bar.CommandToIndex(12345), -1);
    b.bar.SetPaneText(12345, QStringLiteral("ignored"));  // unknown ids do nothing

    const QString users = QStringLiteral("Users: 0000");
    // The last argument asks the pane to take the width of its text. The frame is not part of that
    // width, which is why contentsRect() is compared below.
    b.bar.SetPaneText(kUsersPane, users, true);
    const int fitted = QFontMetrics(b.bar.font()).horizontalAdvance(users);
    int id = 0, style = 0, width = 0;
    ASSERT_TRUE(b.bar.GetPaneInfo(1, id, style, width));
    EXPECT_EQ(id, kUsersPane);
    EXPECT_EQ(width, fitted);
    EXPECT_EQ(b.bar.PaneLabel(1)->contentsRect().width(), fitted);
    b.bar.SetPaneText(kUsersPane, QStringLiteral("Users: 1"));  // a plain change keeps the width
    ASSERT_TRUE(b.bar.GetPaneInfo(1, id, style, width));
    EXPECT_EQ(width, fitted);
    EXPECT_EQ(b.bar.PaneLabel(1)->contentsRect().width(), fitted);

    // A style-only change of the message pane.
    int style0 = 0, width0 = 0;
    ASSERT_TRUE(b.bar.GetPaneInfo(0, id, style0, width0));
    // A width of -1 leaves the width as it is; the value read just before is the reference.
    b.bar.SetPaneInfoById(0, CStatusBarWithProgress::kPanePopOut | CStatusBarWithProgress::kPaneStretch, -1);
    ASSERT_TRUE(b.bar.GetPaneInfo(0, id, style, width));
    EXPECT_EQ(id, 0);
    EXPECT_EQ(style, CStatusBarWithProgress::kPanePopOut | CStatusBarWithProgress::kPaneStretch);
    EXPECT_EQ(width, width0);
    EXPECT_NE(style, style0);

    // Server names are plain text.
    b.bar.SetPaneText(0, QStringLiteral("<b>evil</b>"));
    EXPECT_EQ(b.bar.PaneLabel(0)->textFormat(), Qt::PlainText);
    EXPECT_EQ(b.bar.PaneText(0), QStringLiteral("<b>evil</b>"));
}

// Counts one kind of event of one widget.
class EventCounter final : public QObject {
public:
    // Watches through an event filter that returns false, so the widget still handles its events.
    // Qt drops the filter when the counter is destroyed.
    EventCounter(QWidget* widget, QEvent::Type type) : type_(type) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == type_) ++count;
        return false;
    }

private:
    QEvent::Type type_;
};

TEST(StatusBarWithProgress, APaneThatSaysWhatItSaidIsNotPainted) {
    Bar b;
    b.bar.SetPaneText(kServersPane, QStringLiteral("1.38 KBytes/s"));
    // Delivers the paint and layout requests left from the first text, which would otherwise be
    // counted below.
    QApplication::processEvents();
    EventCounter paints(b.bar.PaneLabel(2), QEvent::Paint);
    EventCounter layouts(&b.bar, QEvent::LayoutRequest);
    const QRect placed = b.bar.PaneLabel(2)->geometry();
    for (int second = 0; second < 3; ++second) b.bar.SetPaneText(kServersPane, QStringLiteral("1.38 KBytes/s"));
    QApplication::processEvents();
    EXPECT_EQ(paints.count, 0);
    b.bar.SetPaneText(kServersPane, QStringLiteral("2.05 KBytes/s"));
    // Read before events are processed again, so the setter itself must have painted the pane.
    EXPECT_EQ(paints.count, 1);  // a change shows at once, as before
    EXPECT_EQ(b.bar.PaneText(kServersPane), QStringLiteral("2.05 KBytes/s"));
    // ... and lays nothing out again: the pane keeps its place.
    QApplication::processEvents();
    EXPECT_EQ(layouts.count, 0);
    EXPECT_EQ(b.bar.PaneLabel(2)->geometry(), placed);
}

// A pane keeps its laid-out texts, and it must still look like a label: the
// same frame, text, clipping and colours, the first time and again.
TEST(StatusBarWithProgress, APaneDrawsItsTextAsALabelDoes) {
    Bar b;
    QLabel* pane = b.bar.PaneLabel(2);
    // The last text repeats the first, so one round covers both a fresh layout and a kept one.
    const QString texts[] = {
        QStringLiteral("317 Bytes/s"), QStringLiteral("0.98 KBytes/s"),
        QStringLiteral("Empfangen: 12,5 KBytes/s, viel zu lang"),  // clipped
        QString::fromUtf8("12 \u5B57\u8282/\u79D2"), QString::fromUtf8("0,98 \u041A\u0411/\u0441"),
        QString::fromUtf8("\u05E9\u05DC\u05D5\u05DD 12"),  // right to left: the label's own paint
        QStringLiteral("317 Bytes/s"),                         // laid out before
    };
    // Builds the expected picture with a plain QLabel of the same frame, font and size. It fills
    // its own background because it is grabbed alone, without the bar behind it.
    const auto label = [&](const QString& text) {
        QLabel reference(text);
        reference.setTextFormat(Qt::PlainText);
        reference.setFrameStyle(pane->frameStyle());
        reference.setIndent(0);
        reference.setFont(pane->font());
        reference.setFixedSize(pane->size());
        reference.setAutoFillBackground(true);
        return testsupport::Grab(&reference);
    };
    // The same texts come back under each palette, so a kept layout must be drawn in the current
    // colours, not those it was first drawn with. The comparison is exact, pixel for pixel.
    testsupport::ForEachPaletteGrab(&b.bar, [&](const QImage&, const QPalette&, bool dark) {
        for (const QString& text : texts) {
            b.bar.SetPaneText(kServersPane, text);
            const QImage shown = testsupport::GrabPart(testsupport::Grab(&b.bar), &b.bar, pane);
            EXPECT_TRUE(shown == label(text)) << text.toStdString() << (dark ? " dark" : " light");
        }
    });
    // A disabled pane keeps its text and shows none.
    b.bar.SetPaneInfoById(kServersPane, CStatusBarWithProgress::kPaneDisabled, -1);
    b.bar.SetPaneText(kServersPane, texts[0]);
    // The expected picture is a label with empty text: only frame and background.
    EXPECT_TRUE(testsupport::GrabPart(testsupport::Grab(&b.bar), &b.bar, pane) == label({}));
}

TEST(StatusBarWithProgress, ProgressSitsAtTheRightOfTheMessagePane) {
    Bar b;
    // Make the message pane end at x 600.
    b.bar.resize(b.bar.width() + 600 - b.MessageRight(), b.bar.height());
    QApplication::processEvents();
    // The fixed positions below hold only for this edge, so the test stops here if the resize
    // missed it.
    ASSERT_EQ(b.MessageRight(), 600);

    // The return value is the visibility before the call: false on the first show, true on the
    // second.
    EXPECT_FALSE(b.bar.ShowProgress(true));
    EXPECT_TRUE(b.bar.ShowProgress(true));  // already shown: nothing else happens
    // Two calls with the same text may add only one repositioning, the one for the actual change.
    const int placed = b.bar.Repositions();
    b.bar.SetProgressText(QStringLiteral("Refreshing server list: "));
    b.bar.SetProgressText(QStringLiteral("Refreshing server list: "));
    EXPECT_EQ(b.bar.Repositions(), placed + 1);
    // Fills the bar completely, since QProgressBar runs from 0 to 100 by default; the coloured
    // part can then be measured against the whole width.
    b.bar.ProgressCtrl()->setValue(100);

    const QRect progress = b.bar.ProgressCtrl()->geometry();
    const QRect label = b.bar.ProgressLabel()->geometry();
    const QRect pane = b.bar.PaneLabel(0)->geometry();
    // Counted from the pane's end at 600: a margin of 10 puts the right edge at 590, the width of
    // 100 puts the left edge at 490, and the label ends one pixel before that.
    EXPECT_EQ(progress.x(), 490);
    EXPECT_EQ(progress.x() + progress.width(), 590);
    EXPECT_EQ(label.x() + label.width(), 489);
    EXPECT_EQ(label.width(), QFontMetrics(b.bar.font()).horizontalAdvance(b.bar.GetProgressText()));
    EXPECT_EQ(progress.y(), pane.y() + 1);
    EXPECT_EQ(progress.height(), pane.height() - 2);

    // The full bar shows there on screen, not elsewhere.
    const QImage image = testsupport::Grab(&b.bar);
    testsupport::SaveImage(image);
    const QColor chunk = b.bar.ProgressCtrl()->palette().color(QPalette::Highlight);
    const QRect found = testsupport::ColorBounds(image, chunk, 24);
    ASSERT_FALSE(found.isEmpty());
    EXPECT_GE(found.left(), 490);
    EXPECT_LE(found.right(), 590);
    // Less than the full 100, because the style may draw a border around the filled part.
    EXPECT_GE(found.width(), 80);

    // Resizing moves them along; hidden, the text stays for the next show.
    b.bar.resize(b.bar.width() - 100, b.bar.height());
    QApplication::processEvents();
    // The same sum as before the resize: bar start plus width 100 plus margin 10 meets the pane's
    // new end.
    EXPECT_EQ(b.bar.ProgressCtrl()->geometry().x() + 100 + 10, b.MessageRight());
    EXPECT_TRUE(b.bar.ShowProgress(false));
    EXPECT_FALSE(b.bar.ProgressCtrl()->isVisible());
    EXPECT_FALSE(b.bar.ShowProgress(true));
    EXPECT_EQ(b.bar.ProgressLabel()->text(), QStringLiteral("Refreshing server list: "));
}

}  // namespace
