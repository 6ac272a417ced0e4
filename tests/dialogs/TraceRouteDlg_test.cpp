// The trace-route window, offscreen: where it opens and what it keeps, the
// hop list drawn from made-up replies in light and dark palettes (32-pixel
// rows, the ping graph inside its 1-pixel inset, the darkened target row,
// the loop row's red text), multiple routes, the copy menu, Return, and a
// target that does not resolve.
#include "dialogs/TraceRouteDlg.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "ui/controls/PingGraph.h"
#include "ui/list/ColorListData.h"
#include "ui/list/ReadableColor.h"
#include "foundation/net/HostNameLookup.h"
#include "foundation/text/Translator.h"
#include "platform/Clock.h"
#include "platform/gui/QtEventLoop.h"
#include "support/IsolatedSettings.h"
#include "support/UiTestSupport.h"
#include "ui/Colors.h"
#include "views/FrameRules.h"

namespace {

using testsupport::ColorAt;
using testsupport::ColorNear;

const uint32_t kTarget = inet_addr("203.0.113.9");
const uint32_t kRouterA = inet_addr("198.51.100.1");
const uint32_t kRouterB = inet_addr("198.51.100.2");

class TraceRouteDlgTest : public ::testing::Test {
protected:
    TraceRouteDlgTest() { translator.LoadLanguage(CTranslator::kDefaultLanguage); }

    // A window with no transport: the test answers the probes itself.
    QPointer<CTraceRouteDlg> Open(const std::string& target = "") {
        return new CTraceRouteDlg({loop, clock, lookup, &timer100, &timer1000, {}, nullptr}, target);
    }
    static void Answer(CTraceRouteDlg& dlg, int hop, uint32_t from, TraceReply::Kind kind) {
        const std::vector<CTraceProbe>& pending = dlg.Session().Engine().Pending();
        for (auto it = pending.rbegin(); it != pending.rend(); ++it)
            if (it->hopIndex == hop) {
                dlg.Session().Engine().OnReply({kind, from, it->sequence, true, -1});
                return;
            }
        ADD_FAILURE() << "no probe of hop " << hop;
    }
    void NextRound() {
        clock.Advance(trace::kRoundMs);
        timer100.Fire(nullptr, 0, 0);
    }
    // Routers A and B, the target at hop 3 for 70 rounds of pings, then A
    // answering hop 3: a loop, and the target an older alternative there.
    void Trace(CTraceRouteDlg& dlg) {
        dlg.Session().Engine().Start(kTarget);
        for (int round = 0; round < 70; ++round) {
            clock.Advance(round % 9 == 4 ? 250 : 20 + round % 5 * 10);
            if (round % 11 != 7) Answer(dlg, 0, kRouterA, TraceReply::Kind::TimeExceeded);
            clock.Advance(15);
            Answer(dlg, 1, kRouterB, TraceReply::Kind::TimeExceeded);
            Answer(dlg, 2, kTarget, TraceReply::Kind::Reached);
            NextRound();
        }
        Answer(dlg, 2, kRouterA, TraceReply::Kind::TimeExceeded);
        clock.Advance(trace::kRefreshMs);
        timer100.Fire(nullptr, 0, 0);
    }

    // No lookup leaves the machine: router A has a name, nothing else does.
    ScopedHostResolver resolver{[](std::string_view) { return kIpNone; },
                                [](uint32_t ip) { return ip == kRouterA ? std::string("a.test") : std::string(); }};
    testsupport::IsolatedSettings settings;
    CTranslator translator;
    ScopedTranslator scoped{translator};
    platform::QtEventLoop loop;
    platform::ManualClock clock;
    HostNameLookup lookup{loop};
    CEventSource timer100{1, "Timer100"};
    CEventSource timer1000{2, "Timer1000"};
};

TEST_F(TraceRouteDlgTest, OpensCentredWithItsColumnsAndKeepsItsPlacement) {
    QWidget main;
    main.setGeometry(100, 80, 1200, 900);
    QPointer<CTraceRouteDlg> dlg =
        new CTraceRouteDlg({loop, clock, lookup, &timer100, &timer1000, {}, &main}, "");
    ASSERT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->windowTitle().toStdString(), "QVOX Trace Route");
    EXPECT_EQ(dlg->size(), QSize(877, 600));
    const QPoint centre = main.frameGeometry().center();
    EXPECT_EQ(dlg->pos(), QPoint(centre.x() - 438, centre.y() - 300));
    EXPECT_TRUE(dlg->ShowDiffRoute()->isChecked());
    EXPECT_TRUE(dlg->StartButton()->isDefault());

    const CColorListDataMembers& members = dlg->List()->Members();
    const char* titles[] = {"#", "Ping", "\xC3\x98 Ping", "Diff", "IP", "Reverse DNS", "Provider", "Ping Graph"};
    const int widths[] = {25, 50, 50, 50, 100, 150, 150, 250};
    ASSERT_EQ(members.GetColumnCount(), 8);
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(members.GetColumnTitle(c), titles[c]);
        EXPECT_EQ(dlg->List()->header()->sectionSize(c), widths[c]) << c;
    }
    EXPECT_EQ(members.GetColumnFormat(5) & kFormatAlignMask, kFormatLeft);
    EXPECT_EQ(members.GetColumnFormat(4) & kFormatAlignMask, kFormatRight);
    EXPECT_EQ(timer100.GetListenerCount(), 1u);

    // Closing stores the placement and deletes the window; the next one
    // opens where this one was.
    dlg->move(40, 30);
    dlg->resize(700, 500);
    dlg->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dlg.isNull());
    EXPECT_EQ(timer100.GetListenerCount(), 0u);
    const std::optional<frame::WindowPlacement> stored = frame::ReadStoredPlacement("TraceDlgPlacement");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->normal.Width(), 700);
    QPointer<CTraceRouteDlg> again = Open();
    // As large as it was: the screen at scale 2 (400 pixels high) has no
    // room for that, and the restored placement is fitted to it.
    if (testsupport::ScaleFactor() == 1) EXPECT_EQ(again->size(), QSize(700, 500));
    delete again.data();
}

// At a desktop font of 11 and 12 points, in English, German and French,
// every column head shows its title whole.
TEST_F(TraceRouteDlgTest, HeadsHoldTheirTitlesAtLargerFonts) {
    for (const uint16_t language : {CTranslator::kDefaultLanguage, uint16_t(0x0407), uint16_t(0x040C)}) {
        translator.LoadLanguage(language);
        for (const int points : {11, 12}) {
            SCOPED_TRACE(testing::Message() << std::hex << language << std::dec << " " << points << " pt");
            testsupport::ScopedFont font(QFont(QStringLiteral("DejaVu Sans"), points));
            QPointer<CTraceRouteDlg> dlg = Open();
            dlg->resize(1600, 400);  // every column in view
            QApplication::processEvents();
            QHeaderView* header = dlg->List()->header();
            const QImage grab = testsupport::Grab(header);
            testsupport::SaveImage(grab, std::to_string(language) + "-" + std::to_string(points));
            const CColorListDataMembers& members = dlg->List()->Members();
            for (int c = 0; c < members.GetColumnCount(); ++c) {
                const QString title = QString::fromStdString(members.GetColumnTitle(c));
                const QRect section(header->sectionViewportPosition(c), 0, header->sectionSize(c), header->height());
                EXPECT_TRUE(testsupport::ShowsWhole(grab, section, title, header->font(),
                                                    header->palette().color(QPalette::ButtonText)))
                    << title.toStdString();
            }
            delete dlg.data();
        }
    }
}

TEST_F(TraceRouteDlgTest, HopListInLightAndDarkPalettes) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        testsupport::ScopedPalette palette(dark ? testsupport::DarkPalette() : testsupport::LightPalette());
        QPointer<CTraceRouteDlg> dlg = Open();
        Trace(*dlg);
        CTraceHopList* list = dlg->List();
        const CTraceHopRows& rows = list->Rows();
        ASSERT_EQ(rows.GetItemCount(), 4);
        EXPECT_EQ(rows.GetItemText(0, trace::kColIp), "198.51.100.1");
        EXPECT_EQ(rows.GetItemText(3, trace::kColPing), "Loop with 198.51.100.1");
        QApplication::processEvents();

        const QImage image = testsupport::Grab(list->viewport());
        testsupport::SaveImage(testsupport::Grab(dlg), dark ? "dark" : "light");
        const QHeaderView* header = list->header();
        for (int row = 0; row < 4; ++row)
            EXPECT_EQ(list->visualRect(list->model()->index(row, 0)).height(), 32) << row;
        const QRect first = list->visualRect(list->model()->index(0, 0));
        const QRect second = list->visualRect(list->model()->index(1, 0));
        const int provider = header->sectionViewportPosition(trace::kColProvider) + 100;
        const QColor background = ColorAt(image, {provider + 0.5, second.top() + 2.5});

        // The graph of the second row: its dark frame (navy on a light list)
        // ends 1 pixel inside the cell.
        const int left = header->sectionViewportPosition(trace::kColGraph);
        const int right = left + header->sectionSize(trace::kColGraph);
        const pinggraph::Colors graphColors = pinggraph::ColorsFor(background.rgb());
        const QColor navy = QColor::fromRgb(graphColors.frameDark);
        EXPECT_EQ(navy == QColor(0, 0, 0x80), !dark);
        const qreal midY = second.top() + 16.5;
        const QColor frameRight = ColorAt(image, {right - 1.5, midY});
        EXPECT_TRUE(ColorNear(frameRight, navy)) << frameRight.name().toStdString();
        EXPECT_TRUE(ColorNear(ColorAt(image, {right - 0.5, midY}), background));
        EXPECT_TRUE(ColorNear(ColorAt(image, {left + 60.5, second.top() + 30.5}), navy));
        EXPECT_TRUE(ColorNear(ColorAt(image, {left + 60.5, second.top() + 31.5}), background));
        EXPECT_TRUE(ColorNear(ColorAt(image, {left + 0.5, midY}), background));
        // Lost probes of router A stand as red columns in its graph.
        const qreal ratio = image.devicePixelRatio();
        const QRect graphA(QPoint(left + 1, first.top() + 1) * ratio, QSize(right - left - 2, 30) * ratio);
        EXPECT_GT(testsupport::CountColor(image.copy(graphA), Qt::red), 0);

        // The target's row (the third) is darkened by a tenth of black.
        const QRect target = list->visualRect(list->model()->index(2, 0));
        const QColor darkened = ToQColor(BlendColor(ToColorRef(background), 0, 90, 10));
        const QColor targetBackground = ColorAt(image, {provider + 0.5, target.top() + 2.5});
        EXPECT_TRUE(ColorNear(targetBackground, darkened, 3))
            << targetBackground.name().toStdString() << " " << darkened.name().toStdString();

        // The loop row's text is red (moved just far enough to be read on the
        // list, lighter on a dark one, darker on white), over the five
        // columns from "Ping" on.
        const QRect loop = list->visualRect(list->model()->index(3, 0));
        const QImage loopRow = image.copy(QRect(0, int(loop.top() * ratio), image.width(), int(loop.height() * ratio)));
        const ColorRef loopRed = colorlist::ReadableOn(MakeColorRef(255, 0, 0), ToColorRef(background));
        EXPECT_NE(loopRed, MakeColorRef(255, 0, 0));
        EXPECT_GE(colorlist::ContrastRatio(loopRed, ToColorRef(background)), colorlist::kReadableContrast);
        const QRect red = testsupport::ColorBounds(loopRow, ToQColor(loopRed), 40);
        ASSERT_FALSE(red.isEmpty());
        // Right-aligned in the spanned cell, which ends with "Reverse DNS".
        EXPECT_GE(red.left(), header->sectionViewportPosition(trace::kColPing));
        EXPECT_GT(red.right(), header->sectionViewportPosition(trace::kColName));
        EXPECT_LT(red.right(), header->sectionViewportPosition(trace::kColProvider));
        delete dlg.data();
    }
}

TEST_F(TraceRouteDlgTest, MultipleRoutesIsKeptAndTheCopyMenuCopiesOneCell) {
    QPointer<CTraceRouteDlg> dlg = Open();
    Trace(*dlg);
    EXPECT_EQ(dlg->List()->Rows().GetItemCount(), 4);
    // The reverse names come from the worker, one hop after the other.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        clock.Advance(trace::kRefreshMs);
        timer100.Fire(nullptr, 0, 0);
        return dlg->List()->Rows().GetItemText(1, trace::kColName) == "-";
    }));
    EXPECT_EQ(dlg->List()->Rows().GetItemText(0, trace::kColName), "a.test");
    dlg->ShowDiffRoute()->setChecked(false);
    EXPECT_EQ(CRegistrySettings::ReadDword("View", "TraceRoute_ShowDiffRoute", 1), 0u);
    ASSERT_EQ(dlg->List()->Rows().GetItemCount(), 3);
    EXPECT_EQ(dlg->List()->Rows().GetItemText(2, trace::kColPing), "Loop with 198.51.100.1");

    std::unique_ptr<QMenu> menu = dlg->MakeCopyMenu();
    ASSERT_EQ(menu->actions().size(), 1);
    QMenu* copy = menu->actions().front()->menu();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->title().toStdString(), "Copy");
    ASSERT_EQ(copy->actions().size(), 8);
    for (QAction* action : copy->actions()) EXPECT_FALSE(action->isEnabled());

    dlg->List()->setCurrentIndex(dlg->List()->model()->index(1, 0));
    menu = dlg->MakeCopyMenu();
    copy = menu->actions().front()->menu();
    QAction* ip = copy->actions().at(trace::kColIp);
    EXPECT_EQ(ip->text().toStdString(), "IP");
    ASSERT_TRUE(ip->isEnabled());
    ip->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "198.51.100.2");
    delete dlg.data();
}

TEST_F(TraceRouteDlgTest, ReturnStartsAndATargetThatDoesNotResolveIsSaidAndNotProbed) {
    QPointer<CTraceRouteDlg> dlg = Open();
    dlg->Session().Engine().Start(kTarget);
    ASSERT_FALSE(dlg->Session().Engine().Pending().empty());
    dlg->TargetEdit()->setText("nowhere.invalid");
    dlg->TargetEdit()->setFocus();
    QTest::keyClick(dlg->TargetEdit(), Qt::Key_Return);
    // The old trace is gone at once; the name is looked up on the worker.
    EXPECT_TRUE(dlg->Session().Engine().Pending().empty());
    EXPECT_EQ(dlg->TargetEdit()->selectedText().toStdString(), "nowhere.invalid");
    QElapsedTimer waited;
    waited.start();
    while (dlg->StatusLabel()->text().isEmpty() && waited.elapsed() < 10000) QTest::qWait(10);
    EXPECT_EQ(dlg->StatusLabel()->text().toStdString(), "Cannot resolve nowhere.invalid: No IPv4 address");
    EXPECT_TRUE(dlg->Session().Engine().Pending().empty());
    EXPECT_EQ(dlg->Session().TransportKind(), ProbeTransport::Kind::None);
    delete dlg.data();
}

}  // namespace
