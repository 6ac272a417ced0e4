// The RCON section: where its pages sit, which one is shown and enabled,
// which view is active after tab changes and clicks; the section the view
// table builds, whose form pages never lay controls over each other
// however small; and the "Rcon Config" page's status in both palettes.
// The model's headers come before Qt's, whose "slots" would swallow a member.
#include "engine/controller/ControllerTestSupport.h"
#include "views/RconChatView.h"
#include "views/RconConsoleView.h"
#include "views/RconPWView.h"
#include "views/RconSectionView.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QHeaderView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include "support/UiTestSupport.h"
#include "ui/ControlIds.h"
#include "ui/Colors.h"
#include "ui/controls/EditEx.h"
#include "ui/list/ColorListData.h"
#include "views/ManualEventLoop.h"
#include "views/PlaceholderView.h"
#include "views/ViewTable.h"

namespace {

// A page that counts its calls instead of keeping an on/off state, so that a test can tell a
// repeated activation from none at all.
class FakePage : public QWidget, public IRconPage {
public:
    // A plain QWidget takes no focus from a click; StrongFocus lets both a click and the Tab key
    // give it.
    explicit FakePage(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
    void OnActivateView(bool active) override { (active ? activations : deactivations)++; }
    int activations = 0;
    int deactivations = 0;
};

// Builds the section's table with one row for each caption and notes the pages in the order they
// are made. The factories keep a reference to the vector, so it must live as long as the rows can
// be called.
std::vector<CRconSectionView::PageRow> FakeRows(std::vector<FakePage*>& made) {
    std::vector<CRconSectionView::PageRow> rows;
    for (const unsigned caption : {61228u, 61229u, 61230u, 61231u, 61233u, 61232u, 61441u}) {
        // This row makes no page. The section has to leave out its tab as well, or the indexes of
        // the tabs, the pages and the noted vector would drift apart: the row after it, 61441, is
        // expected at index 5.
        if (caption == 61232u) {
            rows.push_back({caption, [](QWidget*) -> QWidget* { return nullptr; }});
            continue;
        }
        rows.push_back({caption, [&made](QWidget* parent) -> QWidget* {
                            made.push_back(new FakePage(parent));
                            return made.back();
                        }});
    }
    return rows;
}

class RconSectionTest : public controllertest::ControllerFixture {
protected:
    // The size is fixed at 400 x 300 because the geometry checks name exact pixels.
    std::unique_ptr<CRconSectionView> MakeSection() {
        auto section = std::make_unique<CRconSectionView>(FakeRows(pages));
        section->resize(400, 300);
        section->show();
        section->activateWindow();
        // Qt reports a focus widget only in an active window, so the focus checks need this wait.
        // It is an EXPECT, as ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowActive(section.get()));
        return section;
    }
    // The pages by their index in the section. The pointers do not own: each page belongs to its
    // Qt parent and must not be used once the section is gone.
    std::vector<FakePage*> pages;
};

TEST_F(RconSectionTest, PagesFillTheAreaAboveTheStripAndOnlyTheFirstIsShown) {
    auto section = MakeSection();
    ASSERT_EQ(section->PageCount(), 6);  // no page for the bot
    QTabBar* tabs = section->TabBar();
    ASSERT_EQ(tabs->count(), 6);
    EXPECT_EQ(tabs->tabText(0), "Rcon Config");
    EXPECT_EQ(tabs->tabText(4), "Change Level");
    EXPECT_EQ(tabs->tabText(5), "Metamod Plugins");
    EXPECT_EQ(ControlId(tabs), CRconSectionView::kTabControlId);
    EXPECT_EQ(tabs->shape(), QTabBar::RoundedSouth);
    for (int i = 0; i < section->PageCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(section->Page(i)->isVisible(), i == 0);
        EXPECT_EQ(section->Page(i)->isEnabled(), i == 0);
    }
    // QRect's bottom() is the last row inside, so 299 means that the strip ends flush with the
    // section's height of 300.
    EXPECT_EQ(tabs->geometry().bottom(), 299);
    EXPECT_EQ(section->CurrentIndex(), 0);
    // Runs from the last page down because page 0 is already current: this way each step is a real
    // change, and each page is measured while it is the one shown.
    for (int i = section->PageCount() - 1; i >= 0; --i) {
        SCOPED_TRACE(i);
        section->SetActiveView(i);
        QWidget* page = section->Page(i);
        // Two pixels stay free on each side (400 - 2 * 2 = 396) and none above; the 26 rows below
        // 274 are left to the tab strip.
        EXPECT_EQ(QRect(page->mapTo(section.get(), QPoint(0, 0)), page->size()), QRect(2, 0, 396, 274));
    }
}

TEST_F(RconSectionTest, ChoosingATabShowsActivatesAndFocusesItsPage) {
    auto section = MakeSection();
    // Goes through the tab bar as a user's choice does, so this also checks that the section
    // listens to its strip. The page left behind must be disabled as well as hidden, and the new
    // one gets the focus and exactly one activation.
    section->TabBar()->setCurrentIndex(1);
    EXPECT_FALSE(pages[0]->isVisible());
    EXPECT_FALSE(pages[0]->isEnabled());
    EXPECT_TRUE(pages[1]->isVisible());
    EXPECT_TRUE(pages[1]->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), pages[1]);
    EXPECT_EQ(section->ActiveView(), pages[1]);
    EXPECT_EQ(pages[1]->activations, 1);

    // The current tab again changes nothing; -1 and unknown indexes neither.
    for (const int index : {1, -1, 6, 42}) section->SetActiveView(index);
    // Still one activation and no deactivation: a call that changes nothing must not leave and
    // enter the page again, nor may 6, one past the last page, clear the current index.
    EXPECT_EQ(section->CurrentIndex(), 1);
    EXPECT_EQ(pages[1]->activations, 1);
    EXPECT_EQ(pages[1]->deactivations, 0);

    // Chosen in code, the strip follows.
    section->SetActiveView(3);
    EXPECT_EQ(section->TabBar()->currentIndex(), 3);
    // The change in code runs the same path as a click on a tab: the old page is deactivated once
    // and the new one activated once.
    EXPECT_EQ(pages[1]->deactivations, 1);
    EXPECT_EQ(pages[3]->activations, 1);
}

TEST_F(RconSectionTest, ClicksActivateThePageOrTheSection) {
    auto section = MakeSection();
    // At 400 pixels the six tabs might leave no bare strip to click; the assertion below checks
    // that the point lies on the bar.
    section->resize(1000, 300);
    section->SetActiveView(2);
    QTabBar* tabs = section->TabBar();
    // The strip right of the last tab.
    const QPoint strip(tabs->tabRect(tabs->count() - 1).right() + 20, tabs->height() / 2);
    ASSERT_LT(strip.x(), tabs->width());
    QTest::mouseClick(tabs, Qt::LeftButton, {}, strip);
    // The active view and the current page are two things. A click on the bare strip makes the
    // section itself active and deactivates page 2, but page 2 stays current and on show.
    EXPECT_EQ(section->ActiveView(), section.get());
    EXPECT_EQ(pages[2]->deactivations, 1);
    EXPECT_EQ(section->CurrentIndex(), 2);

    QTest::mouseClick(pages[2], Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(section->ActiveView(), pages[2]);
    // The first activation came from SetActiveView(2), the second from this click, which returns
    // from the section to the page.
    EXPECT_EQ(pages[2]->activations, 2);
    // A second click keeps it active without a new refresh.
    QTest::mouseClick(pages[2], Qt::LeftButton, {}, QPoint(60, 60));
    EXPECT_EQ(pages[2]->activations, 2);
}

// The tool tip comes from the string stored under the button's ID, not from its short caption:
// 32821 gives "Show Time" though the button reads "D". The parent on the stack deletes the
// buttons.
TEST_F(RconSectionTest, ToolTipButtonsAreCheckableWithTheStringOfTheirId) {
    QWidget parent;
    QToolButton* button = MakeToolTipButton(&parent, 32821, "D");
    EXPECT_TRUE(button->isCheckable());
    EXPECT_EQ(button->text(), "D");
    EXPECT_EQ(button->toolTip(), "Show Time");
    EXPECT_EQ(MakeToolTipButton(&parent, 11663, "S")->toolTip(), "Auto Scroll");
}

class RconConfigPageTest : public controllertest::ControllerFixture {
protected:
    // The game's definition is filled and registered before the server becomes current, and the
    // entry gets its password and flags before it is added, so that everything is in place when
    // the controller takes the server up.
    RconConfigPageTest() {
        hl.RconProtocol = RconProtocol::HL;
        games.defs[GameKind::HL].RconData = &hl;
        CServerEntry e(registry, testsupport::Host("10.0.0.1", 27015), 0, CServerUserData());
        e.State().SetGameKind(GameKind::HL);
        e.rconPassword = "secret";
        e.rconHide = 1;
        e.rconOldProtocol = 1;
        controller.GetCurrentServerList().AddServer(e);
        controller.SetCurrentServer(e, kServerChangeAll, nullptr);
        context_.controller = &controller;
        context_.ui = &ui;
        context_.loop = &loop;
        context_.timer100 = &timer100;
    }
    static QPushButton* Button(QWidget& page, int id) {
        for (auto* b : page.findChildren<QPushButton*>())
            if (ControlId(b) == id) return b;
        return nullptr;
    }

    // Registered with the games by address, so it must stay in place while a test runs and cannot
    // be a local of the constructor.
    RconDataDef hl{};
    viewtest::ManualEventLoop loop;
    CEventSource timer100{kEventTimer100};
    CViewContext context_;
};

TEST_F(RconConfigPageTest, TheTableBuildsTheSectionWithTheConfigPageFirst) {
    const ViewTableRow* row = FindViewRow(views::kRconSectionView);
    ASSERT_NE(row, nullptr);
    std::unique_ptr<QWidget> widget(row->factory(*row, context_, nullptr));
    auto* section = qobject_cast<CRconSectionView*>(widget.get());
    ASSERT_NE(section, nullptr);
    ASSERT_EQ(section->PageCount(), 6);
    auto* page = qobject_cast<CRconPWView*>(section->Page(0));
    ASSERT_NE(page, nullptr);
    EXPECT_NE(qobject_cast<CRconConsoleView*>(section->Page(1)), nullptr);
    EXPECT_NE(qobject_cast<CRconChatView*>(section->Page(2)), nullptr);

    // The form shows the entry, masked, and typing stores it.
    EXPECT_EQ(page->PasswordEdit()->text(), "secret");
    EXPECT_EQ(page->PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Button(*page, CRconPWView::kIdGetLog)->text(), "Get Log (Internet)");
    EXPECT_TRUE(Button(*page, CRconPWView::kIdTest)->isEnabled());
    EXPECT_FALSE(Button(*page, CRconPWView::kIdTryAll)->isEnabled());
    // The key is appended to "secret", and the entry reads "secretx" at once, without a button or
    // a change of focus.
    QTest::keyClick(page->PasswordEdit(), Qt::Key_X);
    EXPECT_EQ(controller.GetCurrentServer().rconPassword, "secretx");
    // Hide off shows an empty field.
    for (auto* box : page->findChildren<QCheckBox*>())
        if (ControlId(box) == CRconPWView::kIdHide) box->click();
    // Switching Hide off does not reveal the masked password: field and entry are both emptied, so
    // "secretx" is gone from the server too.
    EXPECT_EQ(page->PasswordEdit()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(page->PasswordEdit()->text(), "");
    EXPECT_EQ(controller.GetCurrentServer().rconPassword, "");

    // Without what the page needs, the section is a placeholder.
    CViewContext bare;
    // A context with nothing set must not yield null or a half-built section; the factory gives a
    // placeholder widget instead.
    std::unique_ptr<QWidget> placeholder(row->factory(*row, bare, nullptr));
    EXPECT_NE(qobject_cast<CPlaceholderView*>(placeholder.get()), nullptr);
}

// The widgets a user reads or works, in the section's coordinates: visible
// buttons, fields, labels, boxes and lists, not the parts of another one.
std::vector<std::pair<QWidget*, QRect>> ShownControls(QWidget* section) {
    // Containers and plain frames are left out, as they lie under their children by design and
    // would count as overlaps.
    const auto isControl = [](QWidget* w) {
        return qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QLabel*>(w) ||
               qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractItemView*>(w) ||
               qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QScrollBar*>(w) || qobject_cast<QTabBar*>(w);
    };
    // Where a widget can be seen: its rectangle within every parent's.
    const auto seen = [section](QWidget* w) {
        // Starts from the widget's full rectangle and cuts it by each ancestor below the section.
        // A button at y 80 that is 24 high keeps 10 rows in an area 90 high; one at y 100 ends up
        // empty. Without the cuts, controls scrolled out of sight would seem to lie over the tab
        // strip.
        QRect rect(w->mapTo(section, QPoint(0, 0)), w->size());
        for (QWidget* up = w->parentWidget(); up && up != section; up = up->parentWidget())
            rect &= QRect(up->mapTo(section, QPoint(0, 0)), up->size());
        return rect;
    };
    std::vector<std::pair<QWidget*, QRect>> controls;
    for (QWidget* w : section->findChildren<QWidget*>()) {
        if (!w->isVisible() || !isControl(w)) continue;
        // A control inside another one is a part of it, such as the line edit of an editable combo
        // box or the scroll bar of a list. It overlaps its owner on purpose, so only the outermost
        // control is kept.
        bool part = false;
        for (QWidget* up = w->parentWidget(); up && up != section && !part; up = up->parentWidget())
            part = isControl(up);
        if (part) continue;
        const QRect shown = seen(w);
        // A control scrolled wholly out of view covers nothing and is dropped.
        if (!shown.isEmpty()) controls.emplace_back(w, shown);
    }
    return controls;
}

TEST_F(RconConfigPageTest, NoFormPageLaysControlsOverEachOtherInASmallSection) {
    const ViewTableRow* row = FindViewRow(views::kRconSectionView);
    ASSERT_NE(row, nullptr);
    std::unique_ptr<QWidget> widget(row->factory(*row, context_, nullptr));
    auto* section = qobject_cast<CRconSectionView*>(widget.get());
    ASSERT_NE(section, nullptr);
    section->show();
    // Two heights too small for a form at a normal width, then a narrow section, where controls
    // side by side run short of room.
    for (const QSize size : {QSize(560, 90), QSize(560, 150), QSize(300, 200)}) {
        section->resize(size);
        // The form pages: Rcon Config, Ban List, Change Level, Metamod Plugins.
        for (const int i : {0, 3, 4, 5}) {
            section->SetActiveView(i);
            QApplication::processEvents();
            SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << " page " << i);
            const auto controls = ShownControls(section);
            // The tab strip is itself one of the controls, so more than one means that the page
            // contributes too; otherwise the pair check could pass with nothing to compare.
            EXPECT_GT(controls.size(), 1u);
            // Each pair is tested once, as b starts after a. Rectangles that merely touch are
            // fine: intersects() needs a shared pixel, which x 0 to 9 and x 10 to 19 do not have.
            for (size_t a = 0; a < controls.size(); ++a)
                for (size_t b = a + 1; b < controls.size(); ++b)
                    EXPECT_FALSE(controls[a].second.intersects(controls[b].second))
                        << ControlId(controls[a].first) << " " << controls[a].first->metaObject()->className() << " "
                        << ControlId(controls[b].first) << " " << controls[b].first->metaObject()->className() << " "
                        << QDebug::toString(controls[a].second).toStdString() << " "
                        << QDebug::toString(controls[b].second).toStdString();
        }
    }
}

// The section's share of an 800 x 600 window (about 130 pixels) and of a
// 640 x 400 one (60): each page scrolls rather than squeeze a button, a
// field or a drop-down below its least height or an output below two lines.
TEST_F(RconConfigPageTest, EveryPageKeepsItsControlsUsableInASmallSection) {
    const ViewTableRow* row = FindViewRow(views::kRconSectionView);
    ASSERT_NE(row, nullptr);
    std::unique_ptr<QWidget> widget(row->factory(*row, context_, nullptr));
    auto* section = qobject_cast<CRconSectionView*>(widget.get());
    ASSERT_NE(section, nullptr);
    section->show();
    for (const QSize size : {QSize(790, 130), QSize(628, 60)}) {
        section->resize(size);
        for (int i = 0; i < section->PageCount(); ++i) {
            section->SetActiveView(i);
            QApplication::processEvents();
            SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << " page " << i);
            for (QWidget* w : section->Page(i)->findChildren<QWidget*>()) {
                // The direct children of a combo box are skipped, since the box's own height is
                // checked and its line edit is smaller than a field that stands alone.
                if (!w->isVisible() || qobject_cast<QComboBox*>(w->parentWidget())) continue;
                // A header view is a scroll area by inheritance but just one row high, so it is
                // excepted. The viewport is measured, not the widget, because frames and scroll
                // bars take their share: with a line spacing of 15 the text needs 30 pixels.
                if (auto* output = qobject_cast<QAbstractScrollArea*>(w); output && !qobject_cast<QHeaderView*>(w))
                    EXPECT_GE(output->viewport()->height(), 2 * output->fontMetrics().lineSpacing()) << ControlId(w);
                // The lesser of the two bounds counts, so a control given a fixed height below its
                // hint may keep it: with a hint of 26 and a maximum of 20, 20 pixels are enough.
                if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w))
                    EXPECT_GE(w->height(), std::min(w->minimumSizeHint().height(), w->maximumHeight()))
                        << ControlId(w) << " " << w->metaObject()->className();
            }
        }
    }
}

// "OK" in green and "Bad Rcon" in dark red read at 4.5:1 on the light, dark
// and grey faces, each still in its hue.
TEST_F(RconConfigPageTest, StatusColoursReadOnEveryFace) {
    const struct {
        int32_t status;
        bool green;
    } cases[] = {{kRconStatusOk, true}, {kRconStatusBadPassword, false}};
    testsupport::ForEachFontAndPalette({0}, [&](const std::string& label) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.status);
            // The status is written straight into the server's state before the page is made, so
            // the page shows it from the start and no refresh is needed.
            controller.GetCurrentServer().State().Rcon().rconStatus = c.status;
            controller.GetCurrentServer().State().Rcon().rconStatusCount = 1;
            auto page = std::unique_ptr<QWidget>(CreateRconPWView(context_, nullptr));
            page->resize(page->sizeHint().expandedTo(QSize(420, 260)));
            page->show();
            QApplication::processEvents();
            const QImage image = testsupport::Grab(page.get());
            testsupport::SaveImage(image, label + "-" + std::to_string(c.status));
            const CEditEx* status = static_cast<CRconPWView*>(page.get())->StatusEdit();
            const QRect field(status->mapTo(page.get(), QPoint(0, 0)), status->size());
            // The field's rectangle is in logical pixels and has to be scaled to the grab's device
            // pixels before the cut.
            const qreal ratio = image.devicePixelRatio();
            const ColorRef face = SystemColorRef(SystemColor::BtnFace, page.get());
            // The status's strongest pixel of its hue against the face.
            EXPECT_GE(testsupport::MostOf(image.copy(QRect(field.topLeft() * ratio, field.size() * ratio)),
                                          [&](const QColor& px) {
                                              // A pixel counts only if its own channel leads the
                                              // other by more than 30, so black, white and grey
                                              // ones score 0: (128, 0, 0) counts for the bad
                                              // password but not for "OK". Smoothed glyph edges
                                              // blend with the face and have less contrast than
                                              // the text colour, hence the strongest pixel and the
                                              // allowance of 0.2.
                                              const int own = c.green ? px.green() : px.red();
                                              const int other = c.green ? px.red() : px.green();
                                              return own > other + 30
                                                         ? colorlist::ContrastRatio(ToColorRef(px), face)
                                                         : 0;
                                          }),
                      colorlist::kReadableContrast - 0.2);
        }
    });
}

}  // namespace
