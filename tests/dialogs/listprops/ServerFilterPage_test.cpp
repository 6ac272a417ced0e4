// The Filter page and the add-ons dialog as windows: Apply's FilterChanged,
// the ping check, the add-ons note, the dialog's boxes and height, grabs.
#include "model/ServerList.h"
#include "model/ServerState.h"
#include "dialogs/listprops/ServerFilterPage.h"

#include <gtest/gtest.h>

#include "dialogs/listprops/ServerListPropertiesSheet.h"
#include "foundation/text/Country.h"
#include "foundation/text/Translator.h"
#include "support/FakeUserInterface.h"
#include "support/UiTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace testsupport;

namespace {

// Opens the real sheet on its Filter page over an empty list, with one saved filter and a record
// of the page values passed to filterChanged.
class FilterPageTest : public ::testing::Test {
protected:
    FilterPageTest() {
        translator.LoadLanguage(CTranslator::kDefaultLanguage);
        // The services hold a pointer to a member declared after them. Setting it here is sound
        // because all members exist by the time the constructor body runs.
        services.savedFilters = &saved;
        services.filterChanged = [this](intptr_t page) { senders.push_back(page); };
        // Differs from a default filter by its name and ping, so a page with the ping ticked and
        // set to 80 matches it.
        CServerFilter fast;
        fast.name = "Fast";
        fast.maxPing = 80;
        saved.Add(fast);
    }
    std::unique_ptr<CServerListPropertiesSheet> Sheet() {
        // The true asks for the Filter tab to be in front when the sheet opens.
        auto sheet = std::make_unique<CServerListPropertiesSheet>(list, true, services);
        sheet->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        return sheet;
    }
    static CServerFilterPage* Page(const CServerListPropertiesSheet& sheet) {
        // The cast is not checked at run time. It holds because the fixture sets no filterPage of
        // its own, so the sheet builds the real page.
        return static_cast<CServerFilterPage*>(sheet.Page(CServerListPropertiesSheet::Filter));
    }
    // The whole text at once, as pasted.
    static void Type(QLineEdit* edit, const QString& text) {
        // With everything selected, the insert replaces the old text in a single change. The page
        // then sees "12ab" as a whole and not key by key.
        edit->selectAll();
        edit->insert(text);
    }

    CTranslator translator;
    ScopedTranslator scoped{translator};
    FakeUserInterface ui;
    OptionsServices options{ui};
    CCountryTable countries;
    ListPropertiesServices services{options, countries};
    CServerFilterList saved;
    std::vector<intptr_t> senders;
    platform::ManualClock clock;
    core::ServerModelContext context{clock};
    CServerStateRegistry registry{context};
    ServerListServices listServices{registry};
    CServerList list{listServices};
};

TEST_F(FilterPageTest, OkAppliesTheFilterAndFiresWithThePage) {
    auto sheet = Sheet();
    CServerFilterPage* page = Page(*sheet);
    ASSERT_EQ(sheet->Tabs()->currentWidget(), page);
    EXPECT_EQ(page->Saved()->currentText(), "<OLD>");
    EXPECT_FALSE(page->PingCheck()->isChecked());
    // The field already offers 100 although the check is off, so ticking the box alone gives a
    // usable limit.
    EXPECT_EQ(page->Ping()->text(), "100");
    EXPECT_EQ(page->AddOns()->toPlainText(), "None");
    EXPECT_FALSE(page->AddButton()->isEnabled());
    EXPECT_FALSE(page->DelButton()->isEnabled());

    // Typing the saved filter's ping shows its name; a range typed with
    // letters is cut.
    page->PingCheck()->click();
    Type(page->Ping(), "80");
    EXPECT_EQ(page->Saved()->currentText(), "Fast");
    EXPECT_TRUE(page->DelButton()->isEnabled());
    // The cut text is empty, which means no bound, so the page still matches the saved filter. The
    // 12 in the next field is a real bound: the match ends, the name disappears and the filter can
    // be added as a new one.
    Type(page->Range(0), "x1");
    EXPECT_EQ(page->Range(0)->text(), "");
    Type(page->Range(1), "12ab");
    EXPECT_EQ(page->Range(1)->text(), "12");
    EXPECT_EQ(page->Saved()->currentText(), "");
    EXPECT_TRUE(page->AddButton()->isEnabled());

    sheet->accept();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(list.filter.maxPing, 80);
    // Field 0 is the players' minimum and field 1 the maximum; the empty one is stored as -1.
    EXPECT_EQ(list.filter.players, (CServerFilterRange{-1, 12}));
    // One call, carrying the page's address as a number. The pointer is still good because
    // accepting merely hides the sheet, which the test goes on owning.
    EXPECT_EQ(senders, std::vector<intptr_t>{intptr_t(page)});
}

TEST_F(FilterPageTest, PingOutOfRangeKeepsTheSheetOpen) {
    auto sheet = Sheet();
    CServerFilterPage* page = Page(*sheet);
    page->PingCheck()->click();
    // One above the upper limit. The refusal has to keep the sheet open, tell the user once and
    // send no filterChanged.
    Type(page->Ping(), "3001");
    sheet->accept();
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Please enter a maximum ping from 1 to 3000 ms.");
    EXPECT_TRUE(senders.empty());
}

TEST_F(FilterPageTest, AddOnsNeedAGame) {
    auto sheet = Sheet();
    CServerFilterPage* page = Page(*sheet);
    bool ran = false;
    // Takes the place of the modal dialog, so the test cannot get stuck in it and can tell whether
    // it would have opened. With no game selected the page gives its note and never gets this far.
    page->runAddOns = [&ran](int, std::unordered_map<std::string, uint8_t>& addOns) {
        ran = true;
        addOns = {{"amx", 1}};
        return true;
    };
    page->ChangeAddOns()->click();
    EXPECT_FALSE(ran);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Note: You must select a game to use AddOn filter");
}

TEST_F(FilterPageTest, AddOnsDialogBoxesHeightAndClear) {
    std::unordered_map<std::string, uint8_t> addOns;
    {
        CFilterAddOnsDlg dialog({}, 1, addOns);
        EXPECT_TRUE(dialog.Boxes().empty());
        // Every box adds 20 pixels to a height that starts 20 below the template's. No boxes give
        // -20, and the three below give -20 + 3 * 20 = 40.
        EXPECT_EQ(dialog.height(), CFilterAddOnsDlg::kTemplateHeight - 20);
        EXPECT_EQ(dialog.windowTitle(), "Filter AddOns");
    }
    addOns = {{"amx", 1}, {"bot", 0}};
    CFilterAddOnsDlg dialog({"amx", "mm"}, 1, addOns);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The known names are joined with those already in the filter, so "bot" gets a box although it
    // is not offered. The order is amx, bot, mm.
    ASSERT_EQ(dialog.Boxes().size(), 3u);
    EXPECT_EQ(dialog.height(), CFilterAddOnsDlg::kTemplateHeight + 40);
    // The map's 1 shows as ticked and its 0 as unticked. A name without an entry, here "mm", is
    // shown as partially checked, meaning that it does not matter.
    EXPECT_EQ(dialog.Boxes()[0]->checkState(), Qt::Checked);
    EXPECT_EQ(dialog.Boxes()[1]->checkState(), Qt::Unchecked);  // "bot"
    EXPECT_EQ(dialog.Boxes()[2]->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(dialog.Boxes()[1]->y() - dialog.Boxes()[0]->y(), 20);
    for (const auto& [name, palette] : {std::pair{"light", LightPalette()}, std::pair{"dark", DarkPalette()}}) {
        ScopedPalette scopedPalette(palette);
        QApplication::processEvents();
        SaveImage(Grab(&dialog), std::string("addons-") + name);
    }
    // The dialog works on the caller's map. After clearing and accepting, no entries are left, not
    // even zeros, so the filter no longer asks about any add-on.
    dialog.ClearButton()->click();
    dialog.accept();
    EXPECT_TRUE(addOns.empty());
}

TEST_F(FilterPageTest, GrabsOfTheFilterPage) {
    for (const uint16_t language : {CTranslator::kDefaultLanguage, uint16_t(0x0407)}) {
        // The language is loaded before the sheet is built, so the controls take their texts and
        // sizes from it.
        translator.LoadLanguage(language);
        for (const auto& [name, palette] : {std::pair{"light", LightPalette()}, std::pair{"dark", DarkPalette()}}) {
            ScopedPalette scopedPalette(palette);
            auto sheet = Sheet();
            QApplication::processEvents();
            for (QWidget* control : Page(*sheet)->findChildren<QWidget*>()) {
                const bool text = qobject_cast<QLabel*>(control) || qobject_cast<QAbstractButton*>(control);
                // Labels and buttons are the controls measured here, check boxes included since
                // they are buttons too. Hidden ones are skipped.
                if (!text || !control->isVisible()) continue;
                EXPECT_GE(control->width(), control->sizeHint().width());
            }
            const QImage grab = Grab(sheet.get());
            SaveImage(grab, std::string(language == 0x0407 ? "de-" : "en-") + name + "-filter");
            // Samples a point two pixels in from the lower left corner, where the sheet's own
            // background must follow the palette.
            EXPECT_TRUE(ColorNear(ColorAt(grab, QPointF(2, sheet->height() - 2)), palette.color(QPalette::Window)));
        }
    }
}

}  // namespace
