// The rules view widget: mismatch colours and the second list's rows in both
// palettes, the double click, the context menu below the last row and the
// one box of the rule files' warnings.
// The model's headers come before Qt's, whose "slots" would swallow a member.
#include "engine/controller/ControllerTestSupport.h"
#include "ui/list/ColorListData.h"
#include "ui/list/ReadableColor.h"
#include "views/RulesListView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>

#include "foundation/text/ClipboardPort.h"
#include "model/ServerChange.h"
#include "support/UiTestSupport.h"
#include "ui/Colors.h"
#include "views/ViewDialogs.h"

namespace {

using controllertest::ControllerFixture;

// Each SetText replaces the text kept before, so the fake holds just the last one, and it reports
// success every time.
class FakeClipboard : public IClipboard {
public:
    bool SetText(std::string_view t) override {
        text = t;
        return true;
    }
    std::string text;
};

// Stands in for the dialog that asks for a new rule value. It logs each request as key=value and
// answers "1" at once, so a rule change runs to its end without a window.
class FakeDialogs : public CMissingViewDialogs {
public:
    explicit FakeDialogs(core::IUserInterface& ui) : CMissingViewDialogs(ui) {}
    std::optional<std::string> ChangeRule(const std::string& key, const std::string& value) override {
        asked.push_back(key + "=" + value);
        return std::string("1");
    }
    std::vector<std::string> asked;
};

class RulesListViewTest : public ControllerFixture {
protected:
    // The table keeps just the address of rconDef_, so the definition has to be a member that
    // lives as long as the test.
    RulesListViewTest() { games.defs[GameKind::HL].RconData = &rconDef_; }

    // Works on a copy of the fixture's services and replaces sendRcon alone, so commands land in
    // sent as plain text. The fixture's own services stay as they were.
    ServerControllerServices Hooked() {
        ServerControllerServices hooked = services;
        hooked.sendRcon = [this](CServerEntry&, std::string_view text, uint32_t, int) { sent.emplace_back(text); };
        return hooked;
    }
    // Gives the controller a Half-Life server with three rules and one info rule. They become rows
    // 0 to 3 in the order added here, with "protocol" as the second list's single row, and the
    // tests below rely on those row numbers.
    void MakeCurrent() {
        CServerEntry e = Answering("10.0.0.1", 27015, GameKind::HL);
        e.rconPassword = "pw";
        e.rconOldProtocol = 1;
        CServerState& s = e.State();
        s.info.gameDir = "cstrike";
        s.rules.Add("mp_friendlyfire", "0");
        s.rules.Add("mp_timelimit", "25");
        s.rules.Add("sv_gravity", "800");
        s.infoRules.Add("protocol", "48");
        s.rulesTime = context.Now();
        rconController.SetCurrentServer(e, kServerChangeAll, nullptr);
    }
    // The league file asks for mp_friendlyfire 1 and mp_timelimit 20 while the server has 0 and
    // 25, so both rows mismatch. The entry marked true is the one shown in the tolerant colour,
    // the one marked false in the strict colour.
    std::unique_ptr<CRulesListView> MakeView(std::vector<std::string> warnings = {}) {
        RuleDescriptionFile esl;
        esl.name = "ESL";
        esl.mod = "cstrike";
        esl.fileName = "ESL.cstrike.HL.cfg";
        esl.entries = {{"mp_friendlyfire", "1", false}, {"mp_timelimit", "20", true}};
        CRulesListView::Services s{rconController, ui};
        s.clipboard = &clipboard;
        s.dialogs = &dialogs;
        s.descriptions = {esl};
        s.warnings = std::move(warnings);
        auto view = std::make_unique<CRulesListView>(std::move(s));
        view->resize(480, 200);
        return view;
    }
    // Turns a column id into its position in the view's column list, which the tests use as the
    // model column. An id that is not among the columns gives -1.
    int CellOf(CRulesListView& view, int id) {
        const auto& columns = view.Rows().Columns().Columns();
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i].id == id) return int(i);
        return -1;
    }
    // Takes r in logical pixels, as visualRect returns it, and scales it to the image's device
    // pixels. At a ratio of 2, a 100 x 16 cell at (10, 20) is cut as 200 x 32 at (20, 40).
    static QImage Cut(const QImage& image, const QRect& r) {
        const qreal ratio = image.devicePixelRatio();
        return image.copy(QRect(r.topLeft() * ratio, r.size() * ratio));
    }

    RconDataDef rconDef_{};
    // The order of these members matters: sent exists before the hook that writes to it, and
    // hooked before the controller built from it.
    std::vector<std::string> sent;
    ServerControllerServices hooked = Hooked();
    CServerController rconController{hooked};
    FakeClipboard clipboard;
    FakeDialogs dialogs{ui};
};

TEST_F(RulesListViewTest, MismatchColoursAndDarkerSecondRowsInBothPalettes) {
    MakeCurrent();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The palette has to be in place before the view is made and drawn, and it goes back when
        // the loop's turn ends.
        testsupport::ScopedPalette palette(dark ? testsupport::DarkPalette() : testsupport::LightPalette());
        auto view = MakeView();
        view->show();
        QApplication::processEvents();
        ASSERT_EQ(view->model()->rowCount(), 4);
        // The viewport is grabbed rather than the whole view, because visualRect counts from the
        // viewport's corner and would otherwise be off by the header.
        const QImage image = testsupport::Grab(view->viewport());
        testsupport::SaveImage(image, dark ? "dark" : "light");

        const int league = CellOf(*view, kRulesColumnFirstFile);
        const QRect strict = view->visualRect(view->model()->index(0, league));
        const QRect tolerant = view->visualRect(view->model()->index(1, league));
        // The colours as the list shows them: lightened to 4.5:1 on a dark list.
        const ColorRef base = ToColorRef(view->palette().color(QPalette::Base));
        const QColor strictColor = ToQColor(colorlist::ReadableOn(RulesRows::kStrictColor, base));
        const QColor tolerantColor = ToQColor(colorlist::ReadableOn(RulesRows::kTolerantColor, base));
        // One matching pixel is enough, as the edges of the letters blend into the background. The
        // check for the other colour's absence keeps the two kinds of mismatch apart.
        EXPECT_GT(testsupport::CountColor(Cut(image, strict), strictColor, 40), 0);
        EXPECT_EQ(testsupport::CountColor(Cut(image, strict), tolerantColor, 20), 0);
        EXPECT_GT(testsupport::CountColor(Cut(image, tolerant), tolerantColor, 40), 0);

        // The second list's row: the window colour darkened 90:10 by the text colour.
        const ColorRef window = SystemColorRef(SystemColor::Window, view.get());
        const ColorRef text = SystemColorRef(SystemColor::WindowText, view.get());
        const QRect second = view->visualRect(view->model()->index(3, CellOf(*view, kRulesColumnValue)));
        // The point lies 2 pixels in from the cell's right edge at half height, to hit the
        // background and not the value's text.
        EXPECT_TRUE(testsupport::ColorNear(testsupport::ColorAt(image, QPointF(second.right() - 2, second.center().y())),
                                           ToQColor(BlendColor(window, text, 90, 10)), 2));
        // Row 2 is the last row of the first list and serves as the contrast: its background is
        // the plain window colour.
        const QRect first = view->visualRect(view->model()->index(2, CellOf(*view, kRulesColumnValue)));
        EXPECT_TRUE(testsupport::ColorNear(testsupport::ColorAt(image, QPointF(first.right() - 2, first.center().y())),
                                           ToQColor(window), 2));
    }
}

// At 11 and 12 pt in every palette the numbers, the keys and the heads show
// whole.
TEST_F(RulesListViewTest, NumbersKeysAndHeadsShowWholeAtLargerFonts) {
    MakeCurrent();
    CServerState& s = rconController.GetCurrentServer().State();
    // Added to the controller's current server before any view is made, so each view below starts
    // with six rows, two of them with longer keys.
    s.rules.Add("sv_maxclients", "16");
    s.rules.Add("sv_maxupdaterate", "101");
    testsupport::ForEachFontAndPalette({11, 12}, [&](const std::string& label) {
        // A new view for each font and palette, so its column widths come from the font under
        // test.
        auto view = MakeView();
        view->show();
        QApplication::processEvents();
        const QImage grab = testsupport::Grab(view.get());
        testsupport::SaveImage(grab, label);
        for (const int id : {kRulesColumnNo, kRulesColumnKey, kRulesColumnValue}) {
            const int column = CellOf(*view, id);
            EXPECT_TRUE(testsupport::HeadShowsWhole(grab, view.get(), column)) << id;
            // For the value column the head alone has to fit; its cells are not checked.
            if (id == kRulesColumnValue) continue;
            for (int row = 0; row < view->model()->rowCount(); ++row)
                EXPECT_TRUE(testsupport::CellShowsWhole(grab, view.get(), row, column)) << id << " " << row;
        }
    });
}

TEST_F(RulesListViewTest, DoubleClickMenuAndWarnings) {
    MakeCurrent();
    auto view = MakeView({"first warning", "second warning"});
    view->show();
    QApplication::processEvents();
    // Both warnings in one box, once the loop ran.
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0].text, "first warning\n\nsecond warning");

    const QRect row = view->visualRect(view->model()->index(0, CellOf(*view, kRulesColumnKey)));
    // Sent to the viewport, where an item view takes its mouse events. Row 0 is mp_friendlyfire
    // with the value 0, so the dialog is asked with that pair, and its answer "1" goes out in
    // quotes as the RCON command.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(dialogs.asked, std::vector<std::string>{"mp_friendlyfire=0"});
    EXPECT_EQ(sent, std::vector<std::string>{"mp_friendlyfire \"1\""});

    // Below the last row the Copy pop-up is grey; the league pop-up is not.
    bool copyEnabled = true;
    // Both flags start at the opposite of what is expected, so the checks fail if the runner is
    // not called or an action is missing from the menu.
    bool leagueEnabled = false;
    // The runner takes the place of the pop-up's own loop, so the test can read the actions
    // without blocking on an open menu.
    view->SetMenuRunner([&](QMenu& menu, const QPoint&) {
        for (QAction* action : menu.actions()) {
            if (action->text() == "Copy") copyEnabled = action->isEnabled();
            if (action->text() == "Change to league rules") leagueEnabled = action->isEnabled();
        }
        return 0;
    });
    // Two pixels above the viewport's lower edge, which is below the four rows in a view 200
    // pixels high.
    view->ShowContextMenu(QPoint(10, view->viewport()->height() - 2), QPoint());
    EXPECT_FALSE(copyEnabled);
    EXPECT_TRUE(leagueEnabled);
}

}  // namespace
