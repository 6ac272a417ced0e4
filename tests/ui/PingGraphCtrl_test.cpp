/*
 * Checks a live ping graph control and its list-cell painter by exact pixels, clipboard content
 * and menu texts. The control tests start from one shared picture, ten full bars followed by a
 * loss, built from samples with rising stamps. A helper answers the context menu from inside the
 * event loop, so a test can send a right click or the menu key and check the outcome on the next
 * line. The cell test needs no widget and paints straight into an image.
 */
#include "ui/controls/PingGraphCtrl.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <optional>

#include "foundation/text/Translator.h"
#include "support/UiTestSupport.h"

using testsupport::ColorNear;
using testsupport::CountColor;

namespace {

// Holds a single menu text in two languages; for other language codes the loader returns nullopt.
CTranslator MakeTranslator(uint16_t language) {
    CTranslator translator([](std::string_view code) -> std::optional<std::string> {
        if (code == "en") return std::string("61273\tCopy\n");
        if (code == "de") return std::string("61273\tKopieren\n");
        return std::nullopt;
    });
    translator.LoadLanguage(language);
    return translator;
}

// Answers the copy menu of graph when it shows: records its texts and picks
// the first item (or closes it when pick is false).
struct MenuAnswer {
    QStringList texts;
    QMetaObject::Connection connection;
    MenuAnswer(CPingGraphCtrl& graph, bool pick) {
        connection = QObject::connect(&graph, &CPingGraphCtrl::menuShown, &graph, [this, pick](QMenu* menu) {
            for (const QAction* action : menu->actions()) texts << action->text();
            // The zero timer lets this slot return first, so the menu is driven from the event
            // loop once it is up. With the menu as context, the timer is dropped if the menu is
            // destroyed.
            QTimer::singleShot(0, menu, [menu, pick] {
                if (pick) {
                    menu->setActiveAction(menu->actions().first());
                    QTest::keyClick(menu, Qt::Key_Return);
                } else {
                    menu->close();
                }
            });
        });
    }
    // The connection lives on the graph; it must not outlive this answer.
    ~MenuAnswer() { QObject::disconnect(connection); }
};

struct Graph {
    CPingGraphCtrl ctrl;
    Graph() {
        ctrl.resize(200, 36);
        ctrl.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&ctrl));
        for (int i = 1; i <= 10; ++i) ctrl.AddSample(300, i);
        // The loss is stored as three samples, 13 in all, so the first tick at sample 15 does not
        // yet cover a red pixel.
        ctrl.AddSample(-1, 11);  // columns 10..12 red
    }
};

TEST(PingGraphCtrl, PaintsCrispColumnsAtAnyRatio) {
    Graph g;
    const QImage image = testsupport::Grab(&g.ctrl);
    testsupport::SaveImage(image);
    const qreal ratio = image.devicePixelRatio();
    EXPECT_EQ(image.width(), qRound(200 * ratio));
    // Three one-pixel columns of 34 rows, scaled without smoothing: exactly red.
    EXPECT_EQ(CountColor(image, QColor(255, 0, 0), 0), qRound(3 * 34 * ratio * ratio));
    // Both corners belong to the one-pixel frame, which is light at the top left and navy at the
    // bottom right.
    EXPECT_TRUE(ColorNear(testsupport::ColorAt(image, QPointF(0.5, 0.5)), Qt::white, 0));
    EXPECT_TRUE(ColorNear(testsupport::ColorAt(image, QPointF(199.5, 35.5)), QColor(0, 0, 128), 0));

    g.ctrl.Clear();
    EXPECT_EQ(CountColor(testsupport::Grab(&g.ctrl), QColor(255, 0, 0), 0), 0);
}

TEST(PingGraphCtrl, CopyPutsThePictureOnTheClipboard) {
    CTranslator english = MakeTranslator(CTranslator::kDefaultLanguage);
    ScopedTranslator scoped(english);
    Graph g;
    // A known text tells an untouched clipboard from one that received the picture.
    QGuiApplication::clipboard()->setText(QStringLiteral("old"));

    // A menu closed without a choice copies nothing.
    {
        MenuAnswer answer(g.ctrl, false);
        g.ctrl.OnRightClick(QPoint(20, 10));
        EXPECT_EQ(answer.texts, QStringList{QStringLiteral("Copy")});
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("old"));
    }
    MenuAnswer answer(g.ctrl, true);
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(20, 10), g.ctrl.mapToGlobal(QPoint(20, 10)));
    QApplication::sendEvent(&g.ctrl, &click);
    const QImage copied = QGuiApplication::clipboard()->image();
    const qreal ratio = testsupport::ScaleFactor();
    EXPECT_EQ(copied.size(), QSize(qRound(200 * ratio), qRound(36 * ratio)));
    // With the frame's pixel the loss covers x 11 to 13. At ratio 1 the rounding gives 12; at
    // ratio 2 it gives 23, within the scaled 22 to 27.
    const QColor lost = copied.pixelColor(QPoint(qRound(11.5 * ratio), qRound(18 * ratio)));
    EXPECT_TRUE(ColorNear(lost, QColor(255, 0, 0), 0)) << lost.name().toStdString();
}

TEST(PingGraphCtrl, MenuKeyShowsTheTranslatedMenu) {
    CTranslator german = MakeTranslator(0x0407);
    ScopedTranslator scoped(german);
    Graph g;
    MenuAnswer answer(g.ctrl, false);
    g.ctrl.setFocus();
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0), g.ctrl.mapToGlobal(QPoint(0, 0)));
    QApplication::sendEvent(&g.ctrl, &key);
    EXPECT_EQ(answer.texts, QStringList{QStringLiteral("Kopieren")});
}

TEST(PingGraphCtrl, ListsPaintStripsInTheirCells) {
    QImage cell(60, 40, QImage::Format_RGB32);
    cell.fill(Qt::white);
    // Sample n lands at x 5 + 1 + n: a bar of 100 * 34 / 300 = 11 pixels, a black column, then
    // three red ones.
    const int32_t samples[] = {100, -2, -1, -1, -1};
    QPainter painter(&cell);
    PaintPingGraph(painter, QRect(5, 2, 50, 36), QColor(200, 200, 200), samples, 5, 5);
    painter.end();
    EXPECT_EQ(cell.pixelColor(4, 20), QColor(Qt::white));  // nothing outside the cell
    EXPECT_EQ(cell.pixelColor(5 + 1 + 1, 20), QColor(Qt::black));
    EXPECT_EQ(cell.pixelColor(5 + 1 + 3, 2 + 1), QColor(255, 0, 0));
    EXPECT_EQ(cell.pixelColor(5 + 1, 2 + 34), QColor(0, 255, 0));  // the bar's bottom pixel
}

}  // namespace
