// Windows as they open on the offscreen screen: a dialog that needs more
// room than the screen's free area scrolls its content and keeps its
// buttons on screen, a window that can shrink does, and one that fits is
// left alone.
#include "ui/ScreenFit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "support/UiTestSupport.h"

namespace {

// A dialog whose content needs at least least pixels, OK and Cancel below it.
struct TestDialog {
    explicit TestDialog(QSize least) {
        content = new QLabel(QStringLiteral("Content"), &dialog);
        content->setMinimumSize(least);
        buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(content);
        layout->addWidget(buttons);
    }
    QDialog dialog;
    QLabel* content;
    QDialogButtonBox* buttons;
};

QRect GlobalRect(const QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); }

}  // namespace

TEST(ScreenFit, ADialogNeverOpensLargerThanTheScreensFreeArea) {
    CScreenFit fit(*qApp);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        const char* what;
        QSize least;  // of the content
        bool scrolls;
    } cases[] = {
        {"taller than the screen", QSize(area.width() / 2, area.height() * 2), true},
        {"wider and taller", QSize(area.width() * 3, area.height() * 2), true},
        {"small", QSize(area.width() / 3, area.height() / 3), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestDialog test(c.least);
        test.dialog.show();
        QApplication::processEvents();
        EXPECT_TRUE(area.contains(test.dialog.frameGeometry()))
            << QDebug::toString(test.dialog.frameGeometry()).toStdString();
        auto* scroll = test.dialog.findChild<QScrollArea*>();
        ASSERT_EQ(scroll != nullptr, c.scrolls);
        for (QAbstractButton* button : test.buttons->buttons()) {
            EXPECT_TRUE(area.contains(GlobalRect(button))) << button->text().toStdString();
            EXPECT_EQ(button->visibleRegion().boundingRect(), button->rect()) << button->text().toStdString();
        }
        if (c.scrolls) {
            EXPECT_TRUE(scroll->isAncestorOf(test.content));
            EXPECT_FALSE(scroll->isAncestorOf(test.buttons));
            EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
            // The content keeps its size; the area scrolls over it.
            EXPECT_GE(test.content->height(), c.least.height());
            // Shown again, it is not wrapped twice.
            test.dialog.hide();
            test.dialog.show();
            EXPECT_EQ(test.dialog.findChildren<QScrollArea*>().size(), 1);
        }
        testsupport::SaveImage(testsupport::Grab(&test.dialog), c.scrolls ? "scrolls" : "fits");
    }
}

// A window placed by hand (a restored placement) larger than the screen and
// partly off it shrinks and moves inside.
TEST(ScreenFit, AWindowThatCanShrinkShrinksAndMovesOnScreen) {
    CScreenFit fit(*qApp);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    window.setWindowFlag(Qt::Window);
    window.setGeometry(area.x() + 50, area.y() + 40, area.width() + 500, area.height() + 300);
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(window.frameGeometry(), area);
    EXPECT_EQ(window.findChild<QScrollArea*>(), nullptr);
}
