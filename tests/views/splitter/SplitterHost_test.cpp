// The main window's views in nested splitters, with the views still to come
// as placeholders: the first start's layout, toggling a view, the layout
// kept from one run to the next, the active view, and how it looks.
#include "views/SplitterHost.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListView>
#include <QSplitter>
#include <QTest>
#include <algorithm>
#include <memory>

#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Translator.h"
#include "support/IsolatedSettings.h"
#include "support/UiTestSupport.h"
#include "ui/QtUserInterface.h"
#include "views/MainFrame.h"
#include "views/PlaceholderView.h"

namespace {

using testsupport::ColorNear;

class SplitterHostTest : public ::testing::Test {
protected:
    SplitterHostTest() { translator_.LoadLanguage(CTranslator::kDefaultLanguage); }

    // A main window of the usual size, shown, with the stored layout loaded.
    std::unique_ptr<CMainFrame> Start() {
        auto frame = std::make_unique<CMainFrame>();
        frame->resize(1000, 700);
        frame->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        frame->LoadStoredLayout();
        QApplication::processEvents();
        return frame;
    }

    static QWidget* View(CMainFrame& frame, const char* name) { return frame.Splitter()->FindView(name); }
    // A view's place in the central area.
    static QRect Place(CMainFrame& frame, const char* name) {
        QWidget* view = View(frame, name);
        return QRect(view->mapTo(frame.Splitter(), QPoint(0, 0)), view->size());
    }

    testsupport::IsolatedSettings settings_;
    CTranslator translator_;
    ScopedTranslator scopedTranslator_{translator_};
};

TEST_F(SplitterHostTest, FirstStartShowsTheDefaultLayout) {
    auto frame = Start();
    CSplitterHost& host = *frame->Splitter();
    for (const std::string& name : GetViewClassNames()) {
        QWidget* view = host.FindView(name);
        ASSERT_NE(view, nullptr) << name;
        if (auto* placeholder = qobject_cast<CPlaceholderView*>(view))
            EXPECT_EQ(placeholder->Title().toStdString(), GetViewTitle(name));
        EXPECT_EQ(view->isVisible(), host.IsViewVisible(name)) << name;
    }
    EXPECT_FALSE(host.IsViewVisible("CServerListFilterView"));

    auto* outer = qobject_cast<QSplitter*>(host.MainPane());
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->orientation(), Qt::Vertical);
    EXPECT_EQ(outer->count(), 2);
    for (QSplitter* splitter : host.findChildren<QSplitter*>()) EXPECT_EQ(splitter->handleWidth(), 3);

    // The server list takes the upper half, details and the players column
    // each half of the lower half (within the frame a split does not have);
    // one bar between two views is 7 pixels.
    const QRect list = Place(*frame, "CServerListView");
    const QRect details = Place(*frame, "CServerDetailsView");
    const QRect players = Place(*frame, "CPlayerListView");
    const QRect rules = Place(*frame, "CRulesListView");
    const QSize area = host.size();
    EXPECT_EQ(list.topLeft(), QPoint(2, 2));
    EXPECT_EQ(list.width(), area.width() - 4);
    EXPECT_NEAR(list.height() + 4, (area.height() - 3) / 2.0, 2.5);
    EXPECT_EQ(details.top(), list.bottom() + 1 + 7);
    EXPECT_NEAR(details.width() + 4, (area.width() - 3) / 2.0, 2.5);
    EXPECT_EQ(players.left(), details.right() + 1 + 7);
    EXPECT_EQ(rules.top(), players.bottom() + 1 + 7);
    EXPECT_NEAR(players.height(), rules.height(), 1);
    EXPECT_EQ(rules.bottom() + 1 + 2, area.height());

    // The refreshes of the server list follow whether it is shown.
    CQtUserInterface ui;
    ui.SetFrameHooks(frame->UserInterfaceHooks());
    EXPECT_TRUE(ui.IsServerListViewShown());
    frame->UpdateSplitter("CServerListView", nullptr, false);
    EXPECT_FALSE(ui.IsServerListViewShown());
    EXPECT_FALSE(View(*frame, "CServerListView")->isVisible());
}

TEST_F(SplitterHostTest, HidingRulesGivesPlayersTheColumn) {
    auto frame = Start();
    const QRect players = Place(*frame, "CPlayerListView");
    const QRect rules = Place(*frame, "CRulesListView");
    const QRect details = Place(*frame, "CServerDetailsView");

    frame->UpdateSplitter("CRulesListView", nullptr, false);
    QApplication::processEvents();
    EXPECT_FALSE(frame->IsViewVisible("CRulesListView"));
    EXPECT_FALSE(View(*frame, "CRulesListView")->isVisible());
    EXPECT_EQ(Place(*frame, "CPlayerListView"), QRect(players.topLeft(), QSize(players.width(), details.height())));

    frame->UpdateSplitter("CRulesListView", nullptr, false);
    QApplication::processEvents();
    for (const auto& [name, before] : {std::pair{"CPlayerListView", players}, {"CRulesListView", rules}}) {
        const QRect after = Place(*frame, name);
        EXPECT_NEAR(after.top(), before.top(), 1) << name;
        EXPECT_NEAR(after.height(), before.height(), 1) << name;
        EXPECT_EQ(after.width(), before.width()) << name;
    }
}

TEST_F(SplitterHostTest, TheLayoutStoredAtCloseComesBackAtTheNextStart) {
    QList<QRect> before;
    const char* shown[] = {"CServerListView", "CServerDetailsView", "CPlayerListView", "CRconSectionView"};
    {
        auto frame = Start();
        frame->UpdateSplitter("CRulesListView", nullptr, false);
        frame->UpdateSplitter("CRconSectionView", nullptr, false);
        QApplication::processEvents();
        // The user drags the bars.
        auto* outer = qobject_cast<QSplitter*>(frame->Splitter()->MainPane());
        ASSERT_EQ(outer->count(), 3);
        outer->setSizes({200, 300, outer->height() - 6 - 500});
        auto* lower = qobject_cast<QSplitter*>(outer->widget(1));
        ASSERT_NE(lower, nullptr);
        lower->setSizes({600, lower->width() - 3 - 600});
        QApplication::processEvents();
        for (const char* name : shown) before.append(Place(*frame, name));
        frame->close();
    }
    std::string stored;
    CRegistrySettings::ReadBinaryArray("View", "SplitterDisposition", stored);
    ASSERT_FALSE(stored.empty());

    auto frame = Start();
    EXPECT_FALSE(frame->IsViewVisible("CRulesListView"));
    for (size_t i = 0; i < std::size(shown); ++i) EXPECT_EQ(Place(*frame, shown[i]), before[i]) << shown[i];
}

// A stored layout of a later version, or a damaged one, shows the default
// layout and is never written over.
TEST_F(SplitterHostTest, AStoredLayoutItCannotReadIsKept) {
    std::string good;
    {
        auto frame = Start();
        frame->Splitter()->StoreLayout(true);
        CRegistrySettings::ReadBinaryArray("View", "SplitterDisposition", good);
        ASSERT_GT(good.size(), 4u);
    }
    for (const std::string& stored : {"\x03" + good.substr(1), good.substr(0, good.size() - 2), std::string("\xFF")}) {
        CRegistrySettings::WriteBinary("View", "SplitterDisposition", stored.data(), stored.size());
        for (int run = 0; run < 2; ++run) {
            auto frame = Start();
            EXPECT_TRUE(frame->IsViewVisible("CServerListView"));
            frame->UpdateSplitter("CRulesListView", nullptr, false);
            frame->Splitter()->StoreLayout(true);
            std::string after;
            CRegistrySettings::ReadBinaryArray("View", "SplitterDisposition", after);
            EXPECT_EQ(after, stored);
        }
    }
}

TEST_F(SplitterHostTest, SingleViewsEmptyLayoutsAndMissingViews) {
    auto frame = Start();
    CSplitterHost& host = *frame->Splitter();

    CSplitterLayout single;
    single.Root().SetName("CServerListView");
    single.SetVisible(single.Root(), true, false);
    frame->UpdateSplitter({}, &single, false);
    QApplication::processEvents();
    EXPECT_TRUE(host.findChildren<QSplitter*>().isEmpty());
    EXPECT_EQ(Place(*frame, "CServerListView"), host.rect().adjusted(2, 2, -2, -2));
    EXPECT_FALSE(View(*frame, "CPlayerListView")->isVisible());

    // Nothing shown, or a view the table does not have: the empty list.
    for (const char* name : {"CServerListView", "CMapView"}) {
        CSplitterLayout layout;
        layout.Root().SetName(name);
        if (std::string_view(name) == "CMapView") layout.SetVisible(layout.Root(), true, false);
        frame->UpdateSplitter({}, &layout, false);
        QApplication::processEvents();
        EXPECT_EQ(host.MainPane(), host.EmptyPane()) << name;
        EXPECT_TRUE(host.EmptyPane()->isVisible()) << name;
        EXPECT_FALSE(View(*frame, "CServerListView")->isVisible()) << name;
    }

    const CSplitterLayout layout = DefaultViewLayout();
    frame->UpdateSplitter({}, &layout, true);
    EXPECT_FALSE(host.EmptyPane()->isVisible());
    EXPECT_TRUE(View(*frame, "CServerListView")->isVisible());
}

TEST_F(SplitterHostTest, ActiveViewAndTheViewRing) {
    auto frame = Start();
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    CSplitterHost& host = *frame->Splitter();
    EXPECT_EQ(host.ActiveView(), nullptr);

    // Ctrl+Tab goes through the shown views in the layout's order.
    const char* ring[] = {"CServerListView", "CServerDetailsView", "CPlayerListView", "CRulesListView"};
    for (const char* name : ring) {
        frame->ActivateNextView();
        EXPECT_EQ(host.ActiveView(), View(*frame, name)) << name;
        EXPECT_EQ(QApplication::focusWidget(), View(*frame, name)) << name;
    }
    frame->ActivateNextView();
    EXPECT_EQ(host.ActiveView(), View(*frame, "CServerListView"));
    frame->ActivatePreviousView();
    EXPECT_EQ(host.ActiveView(), View(*frame, "CRulesListView"));

    // A click into a view makes it active.
    QTest::mouseClick(View(*frame, "CPlayerListView"), Qt::LeftButton);
    EXPECT_EQ(host.ActiveView(), View(*frame, "CPlayerListView"));

    // Another view hidden: the active view keeps the focus.
    frame->UpdateSplitter("CRulesListView", nullptr, false);
    EXPECT_EQ(host.ActiveView(), View(*frame, "CPlayerListView"));
    EXPECT_EQ(QApplication::focusWidget(), View(*frame, "CPlayerListView"));
    frame->UpdateSplitter("CRulesListView", nullptr, false);

    // The active view hidden: no view is active and the window has the focus.
    frame->UpdateSplitter("CServerListView", nullptr, false);
    host.SetActiveView(View(*frame, "CRulesListView"));
    frame->UpdateSplitter("CRulesListView", nullptr, false);
    EXPECT_EQ(host.ActiveView(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), frame.get());
    frame->ActivateNextView();  // the hidden ones are skipped
    EXPECT_EQ(host.ActiveView(), View(*frame, "CServerDetailsView"));
}

// A drag of a splitter bar stops at each view's least, however far it goes,
// and a view shown by its command takes its least from its neighbours
// without taking them below theirs.
TEST_F(SplitterHostTest, ViewsKeepTheirLeastWhenDraggedAndWhenAViewComesIn) {
    auto frame = Start();
    CSplitterHost& host = *frame->Splitter();
    // The placeholders' least, as the views have one.
    const std::pair<const char*, int> leasts[] = {{"CServerListView", 150}, {"CServerDetailsView", 30},
                                                  {"CPlayerListView", 40},  {"CRulesListView", 40},
                                                  {"CRconSectionView", 280}};
    for (const auto& [name, least] : leasts) View(*frame, name)->setMinimumHeight(least);
    QApplication::processEvents();
    const auto keepLeasts = [&](const char* when) {
        for (const auto& [name, least] : leasts) {
            if (View(*frame, name)->isVisible()) {
                EXPECT_GE(View(*frame, name)->height(), least) << name << " " << when;
            }
        }
    };
    const auto drag = [](QWidget* handle, int dy) {
        const QPoint from = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 10; ++step) QTest::mouseMove(handle, from + QPoint(0, dy * step / 10));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, from + QPoint(0, dy));
        QApplication::processEvents();
    };
    auto* outer = qobject_cast<QSplitter*>(host.MainPane());
    ASSERT_NE(outer, nullptr);
    drag(outer->handle(1), -1000);
    EXPECT_EQ(View(*frame, "CServerListView")->height(), 150);
    keepLeasts("dragged up");
    drag(outer->handle(1), 1000);
    EXPECT_EQ(View(*frame, "CPlayerListView")->height() + 7 + View(*frame, "CRulesListView")->height(), 40 + 7 + 40);
    keepLeasts("dragged down");

    frame->UpdateSplitter("CRconSectionView", nullptr, false);
    QApplication::processEvents();
    keepLeasts("the RCON section shown");
    outer = qobject_cast<QSplitter*>(host.MainPane());
    ASSERT_EQ(outer->count(), 3);
    drag(outer->handle(2), -1000);
    keepLeasts("the RCON section dragged up");
    drag(outer->handle(2), 1000);
    EXPECT_EQ(View(*frame, "CRconSectionView")->height(), 280);
    keepLeasts("the RCON section dragged down");
}

TEST_F(SplitterHostTest, Pictures) {
    for (const bool dark : {false, true}) {
        const QPalette palette = dark ? testsupport::DarkPalette() : testsupport::LightPalette();
        testsupport::ScopedPalette scoped(palette);
        auto frame = Start();
        CSplitterHost& host = *frame->Splitter();
        const QImage image = testsupport::Grab(&host);
        testsupport::SaveImage(image, dark ? "dark" : "light");

        // The placeholders show their titles on the list background.
        const QRect details = Place(*frame, "CServerDetailsView");
        EXPECT_TRUE(ColorNear(testsupport::ColorAt(image, details.topLeft() + QPoint(4, 4)),
                              palette.color(QPalette::Base)));
        EXPECT_GT(testsupport::CountColor(image.copy(QRect(details.topLeft() * image.devicePixelRatio(),
                                                           details.size() * image.devicePixelRatio())),
                                          palette.color(QPalette::PlaceholderText), 40),
                  0);

        // Across the bar between details and players, 5 pixels up from the
        // bottom of the views: the sunken frame's light edge, the 3-pixel
        // handle in the window colour, the other frame's dark edge.
        const QRect players = Place(*frame, "CPlayerListView");
        ASSERT_EQ(players.left() - details.right() - 1, 7);
        const qreal y = players.bottom() - 5 + 0.5;
        // The device pixels of one logical column (the frame's lines are one
        // device pixel wide at any scale).
        const auto column = [&](int x) {
            QList<QColor> colors;
            const int ratio = qRound(image.devicePixelRatio());
            for (int k = 0; k < ratio; ++k) colors.append(testsupport::ColorAt(image, QPointF(x + (k + 0.5) / ratio, y)));
            return colors;
        };
        const auto near = [](const QColor& expected) {
            return [expected](const QColor& seen) { return ColorNear(seen, expected, 4); };
        };
        const int handle = details.right() + 3;
        for (int x = handle; x < handle + 3; ++x) {
            const QList<QColor> colors = column(x);
            EXPECT_TRUE(std::all_of(colors.begin(), colors.end(), near(palette.color(QPalette::Window)))) << x;
        }
        const QList<QColor> before = column(handle - 1), after = column(handle + 3);
        EXPECT_TRUE(std::any_of(before.begin(), before.end(), near(palette.color(QPalette::Light))));
        EXPECT_TRUE(std::any_of(after.begin(), after.end(), near(palette.color(QPalette::Dark))));
    }
}

}  // namespace
