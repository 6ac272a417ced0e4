// The view manager window: clicks at box centres open that box's menu (a fake
// runner chooses), the hovered box takes the desktop colour, Reset and OK.
#include "dialogs/ViewManagerDlg.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "foundation/text/Translator.h"
#include "support/UiTestSupport.h"
#include "ui/Colors.h"
#include "support/IsolatedSettings.h"
#include "views/MainFrame.h"
#include "views/SplitterHost.h"
#include "views/ViewTable.h"

namespace {

class ViewManagerDlgTest : public ::testing::Test {
protected:
    ViewManagerDlgTest() { translator.LoadLanguage(CTranslator::kDefaultLanguage); }

    // Every box's centre, in pre-order.
    static std::vector<QPoint> Centres(const CViewManagerDlg& dialog) {
        std::vector<QPoint> centres;
        const ViewManagerEdit edit(dialog.Layout(), dialog.Layout());
        for (const auto& box : edit.Boxes(dialog.Preview()->Client()))
            centres.emplace_back((box.rect.left + box.rect.right) / 2, (box.rect.top + box.rect.bottom) / 2);
        return centres;
    }

    CTranslator translator;
    ScopedTranslator scoped{translator};
};

TEST_F(ViewManagerDlgTest, ClickedBoxMenuEditsTheLayoutAndOkFollowsValidity) {
    CViewManagerDlg dialog(DefaultViewLayout(), DefaultViewLayout());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("View Manager"));
    EXPECT_EQ(dialog.ResetButton()->text(), QStringLiteral("Reset"));
    EXPECT_TRUE(dialog.OkButton()->isEnabled());

    std::vector<QStringList> menus;
    int next = 0;
    dialog.Preview()->SetMenuRunner([&](QMenu& menu, const QPoint&) {
        QStringList texts;
        for (const QAction* action : menu.actions())
            if (!action->isSeparator()) texts << action->text();
        menus.push_back(texts);
        return next;
    });
    // The players box: delete it, and OK goes off.
    next = ViewManagerEdit::kDelete;
    QTest::mouseClick(dialog.Preview(), Qt::LeftButton, {}, Centres(dialog).at(3));
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0], (QStringList{"Split horizontal", "Split vertical", "Delete", "(Empty)",
                                     "Server List Filter"}));
    EXPECT_EQ(dialog.Layout().FindPane(views::kPlayerListView), nullptr);
    EXPECT_FALSE(dialog.OkButton()->isEnabled());

    // The players view is free now; a dismissed menu changes nothing.
    next = 0;
    QTest::mouseClick(dialog.Preview(), Qt::LeftButton, {}, Centres(dialog).at(0));
    EXPECT_TRUE(menus.back().contains(QString::fromStdString(GetViewTitle(views::kPlayerListView))));
    EXPECT_FALSE(dialog.OkButton()->isEnabled());

    // A click on a frame line opens nothing.
    QTest::mouseClick(dialog.Preview(), Qt::LeftButton, {}, QPoint(0, 0));
    EXPECT_EQ(menus.size(), 2u);

    QTest::mouseClick(dialog.ResetButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    EXPECT_EQ(dialog.Layout().Store(), DefaultViewLayout().Store());
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// The server list filter view, in no pane at first, is placed by splitting
// a box and putting it in one half; the main window then shows it with room.
TEST_F(ViewManagerDlgTest, TheFilterViewIsPlacedAndShownWithRoom) {
    testsupport::IsolatedSettings settings;
    CMainFrame frame;
    frame.resize(1000, 700);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    frame.LoadStoredLayout();
    QApplication::processEvents();

    CViewManagerDlg dialog(frame.Splitter()->Layout(), DefaultViewLayout());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    std::vector<int> choices = {ViewManagerEdit::kSplitColumns, ViewManagerEdit::AssignCommand(0),
                                ViewManagerEdit::AssignCommand(0)};
    QStringList offered;
    dialog.Preview()->SetMenuRunner([&](QMenu& menu, const QPoint&) {
        for (const QAction* action : menu.actions()) offered << action->text();
        const int command = choices.front();
        choices.erase(choices.begin());
        return command;
    });
    // Split the server list's box side by side: the filter view, then the
    // server list go into the two empty halves.
    QTest::mouseClick(dialog.Preview(), Qt::LeftButton, {}, Centres(dialog).at(0));
    EXPECT_TRUE(offered.contains(QStringLiteral("Server List Filter")));
    QTest::mouseClick(dialog.Preview(), Qt::LeftButton, {}, Centres(dialog).at(0));
    QTest::mouseClick(dialog.Preview(), Qt::LeftButton, {}, Centres(dialog).at(1));
    ASSERT_TRUE(dialog.OkButton()->isEnabled());

    const CSplitterLayout edited = dialog.Layout();
    frame.UpdateSplitter({}, &edited, false);
    QApplication::processEvents();
    QWidget* filter = frame.Splitter()->FindView(views::kServerListFilterView);
    QWidget* list = frame.Splitter()->FindView(views::kServerListView);
    ASSERT_TRUE(filter->isVisible());
    ASSERT_TRUE(list->isVisible());
    EXPECT_LT(filter->mapTo(&frame, QPoint(0, 0)).x(), list->mapTo(&frame, QPoint(0, 0)).x());
    EXPECT_GE(filter->width(), frame.Splitter()->width() / 3);
    EXPECT_GE(filter->height(), frame.Splitter()->height() / 3);
}

TEST_F(ViewManagerDlgTest, HoveredBoxInTheDesktopColourWithCentredLabels) {
    for (const auto& [name, palette] :
         {std::pair{"light", testsupport::LightPalette()}, std::pair{"dark", testsupport::DarkPalette()}}) {
        SCOPED_TRACE(name);
        testsupport::ScopedPalette scoped(palette);
        CViewManagerDlg dialog(DefaultViewLayout(), DefaultViewLayout());
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        CViewManagerWnd* preview = dialog.Preview();
        const ViewManagerEdit edit(dialog.Layout(), dialog.Layout());
        const auto boxes = edit.Boxes(preview->Client());
        const PreviewRect& rules = boxes.at(4).rect;
        QTest::mouseMove(preview, QPoint(1, 1));  // the pointer may rest there from the last round
        QTest::mouseMove(preview, QPoint((rules.left + rules.right) / 2, (rules.top + rules.bottom) / 2));
        QApplication::processEvents();
        const QImage grab = testsupport::Grab(preview);
        testsupport::SaveImage(testsupport::Grab(&dialog), name);

        const QColor desktop = CViewManagerWnd::HoverColor(palette);
        if (std::string(name) == "light") EXPECT_EQ(desktop, SystemQColor(SystemColor::Background, palette));
        // The hovered box is filled to its edges; its neighbours are not.
        for (auto [x, y] : {std::pair{rules.left, rules.top}, {rules.right - 1, rules.bottom - 1}})
            EXPECT_TRUE(testsupport::ColorNear(testsupport::ColorAt(grab, QPointF(x + 0.5, y + 0.5)), desktop, 4));
        for (auto [x, y] : {std::pair{rules.left, rules.top - 3}, {rules.left - 3, rules.top}, {rules.left - 1, rules.top}})
            EXPECT_FALSE(testsupport::ColorNear(testsupport::ColorAt(grab, QPointF(x + 0.5, y + 0.5)), desktop, 4));
        // Equal shares: the five boxes of the lower row pairs differ by a pixel at most.
        EXPECT_LE(std::abs(boxes[1].rect.Height() - boxes[2].rect.Height()), 1);
        EXPECT_LE(std::abs(boxes[1].rect.Width() - boxes[3].rect.Width()), 1);
        // The server list's label sits in its box's middle.
        const PreviewRect& list = boxes.at(0).rect;
        const QImage box = grab.copy(QRect(QPoint(list.left, list.top) * grab.devicePixelRatio(),
                                           QSize(list.Width(), list.Height()) * grab.devicePixelRatio()));
        QImage logical = box;
        logical.setDevicePixelRatio(grab.devicePixelRatio());
        const QRect text = testsupport::ColorBounds(logical, palette.color(QPalette::Text), 90);
        ASSERT_FALSE(text.isEmpty());
        EXPECT_NEAR(text.center().x(), list.Width() / 2, 3);
        EXPECT_NEAR(text.center().y(), list.Height() / 2, 3);
    }
}

}  // namespace
