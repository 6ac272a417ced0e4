// The server list properties sheet as a window: its tabs by list type and
// their swapping, the refusal of bad days, what OK writes, and grabs of its
// pages.
#include "model/ServerList.h"
#include "model/ServerState.h"
#include "dialogs/listprops/ServerListPropertiesSheet.h"

#include <gtest/gtest.h>

#include "dialogs/listprops/ListPropertyPageWidgets.h"
#include "foundation/text/Country.h"
#include "foundation/text/Translator.h"
#include "support/FakeUserInterface.h"
#include "support/UiTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace testsupport;

namespace {

// Stands for the pages other parts of the program build.
class StubPage final : public COptionsPage {
public:
    // The counter belongs to the fixture and is held by reference, so the page must not be applied
    // after the fixture is gone. The base class creates the edit field.
    StubPage(int id, const OptionsServices& services, int& applied)
        : COptionsPage(id, services), applied_(applied), edit_(Edit(0)) {}
    // Counts the calls and writes nothing, which lets a test see exactly how often the sheet
    // applied this page.
    void Apply() override { ++applied_; }
    QLineEdit* Field() const { return edit_; }

protected:
    // Leaves the field alone, so a text typed by a test is not overwritten when the sheet loads
    // its pages.
    void ReadValues() override {}

private:
    int& applied_;
    QLineEdit* edit_;
};

// Runs the real sheet with stubs for the Filter and LAN pages and real Main, search and web pages.
// The tests set the list's type first, because it decides which third tab the sheet opens with,
// and then work through the tabs and OK or Apply.
class ListSheetTest : public ::testing::Test {
protected:
    ListSheetTest() {
        translator.LoadLanguage(CTranslator::kDefaultLanguage);
        static const CountryNameEntry names[] = {{"AT", "Austria"}, {"DE", "Germany"}};
        countries.Init("/nonexistent", names);
        // The sheet calls these functions to get its pages. They capture the fixture to reach its
        // counters, so the services must not be used beyond its lifetime.
        services.filterPage = [this](CServerList&, const OptionsServices& o) {
            return new StubPage(1269, o, filterApplied);
        };
        services.lanPage = [this](CServerList&, const OptionsServices& o) { return new StubPage(1223, o, lanApplied); };
        list.displayName = "Mine";
        list.saveFile = "mine.sl28";
    }

    // Opens on the Main tab unless told otherwise. The sheet refers to the fixture's list, so
    // changes made by OK can be read there directly.
    std::unique_ptr<CServerListPropertiesSheet> Sheet(bool filterFirst = false) {
        auto sheet = std::make_unique<CServerListPropertiesSheet>(list, filterFirst, services);
        sheet->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        return sheet;
    }
    static QStringList Tabs(const CServerListPropertiesSheet& sheet) {
        QStringList tabs;
        for (int i = 0; i < sheet.Tabs()->count(); ++i) tabs << sheet.Tabs()->tabText(i);
        return tabs;
    }
    // Brings a page to the front and returns it. Showing matters in its own right, because OK
    // applies the pages that have been shown. The cast is unchecked, so the type given has to fit
    // the slot.
    template <typename Page>
    static Page* Show(CServerListPropertiesSheet& sheet, CServerListPropertiesSheet::Slot slot) {
        auto* page = static_cast<Page*>(sheet.Page(slot));
        sheet.Tabs()->setCurrentWidget(page);
        return page;
    }
    // The whole text at once, as pasted.
    static void Type(QLineEdit* edit, const QString& text) {
        // Selecting first makes the insert replace the old text in one change, so a field that
        // cuts its input gets the full string.
        edit->selectAll();
        edit->insert(text);
    }

    CTranslator translator;
    ScopedTranslator scoped{translator};
    FakeUserInterface ui;
    OptionsServices options{ui};
    CCountryTable countries;
    ListPropertiesServices services{options, countries};
    platform::ManualClock clock;
    core::ServerModelContext context{clock};
    CServerStateRegistry registry{context};
    ServerListServices listServices{registry};
    CServerList list{listServices};
    int filterApplied = 0;
    int lanApplied = 0;
};

TEST_F(ListSheetTest, TabsByTypeAndTheFilterPageFirst) {
    const struct {
        uint32_t type;
        QStringList tabs;
    } cases[] = {{CServerList::kNormal, {"Main", "Filter"}},
                 {CServerList::kLanSearch, {"Main", "Filter", "LAN"}},
                 {CServerList::kVantor, {"Main", "Filter", "Vantor"}},
                 {CServerList::kWebList, {"Main", "Filter", "Web List"}}};
    for (const auto& c : cases) {
        list.listType = c.type;
        // The flag moves the front tab from index 0 to 1 and leaves the set of tabs as it is.
        for (bool filterFirst : {false, true}) {
            auto sheet = Sheet(filterFirst);
            EXPECT_EQ(sheet->windowTitle(), "Server List Properties");
            EXPECT_EQ(Tabs(*sheet).mid(0, 2), c.tabs.mid(0, 2));
            EXPECT_EQ(Tabs(*sheet).size(), c.tabs.size());
            EXPECT_EQ(sheet->Tabs()->currentIndex(), filterFirst ? 1 : 0);
        }
    }
}

TEST_F(ListSheetTest, ATypeChangeSwapsTheThirdPageWhichKeepsItsEdits) {
    list.listType = CServerList::kLanSearch;
    auto sheet = Sheet();
    CServerListMainPage* main = sheet->MainPage();
    // Page returns the page of a slot whether or not it has a tab at the moment, so this pointer
    // can be compared again after the swaps.
    auto* lan = static_cast<StubPage*>(sheet->Page(CServerListPropertiesSheet::Lan));
    EXPECT_EQ(sheet->Tabs()->widget(2), lan);
    Show<StubPage>(*sheet, CServerListPropertiesSheet::Lan);
    Type(lan->Field(), "edited");

    sheet->Tabs()->setCurrentWidget(main);
    // The click swaps the third tab straight away, without waiting for OK or Apply.
    main->TypeRadio(CServerList::kWebList)->click();
    auto* web = static_cast<CServerListWebPage*>(sheet->Page(CServerListPropertiesSheet::Web));
    ASSERT_EQ(sheet->Tabs()->count(), 3);
    EXPECT_EQ(sheet->Tabs()->widget(2), web);
    EXPECT_EQ(sheet->Tabs()->tabText(2), "Web List");
    main->TypeRadio(CServerList::kNormal)->click();
    EXPECT_EQ(sheet->Tabs()->count(), 2);
    // Going back to the LAN type has to bring back the same object. A newly built page would have
    // lost the typed text.
    main->TypeRadio(CServerList::kLanSearch)->click();
    ASSERT_EQ(sheet->Tabs()->count(), 3);
    EXPECT_EQ(sheet->Tabs()->widget(2), lan);
    EXPECT_EQ(lan->Field()->text(), "edited");

    // The web page was shown nowhere and left the sheet: OK writes the Main
    // page and the LAN page only.
    sheet->accept();
    EXPECT_EQ(list.listType, CServerList::kLanSearch);
    // The LAN page was shown and has its tab again, so it is applied once although it was taken
    // out in between.
    EXPECT_EQ(lanApplied, 1);
    EXPECT_EQ(filterApplied, 0);  // never shown
}

// Having been shown is not enough for a page to be applied: it must also have a tab when OK is
// pressed. Otherwise the address typed for a web list would end up in a list that is now a normal
// one.
TEST_F(ListSheetTest, APageShownThenTakenOutDoesNotApply) {
    list.listType = CServerList::kWebList;
    list.webUrl = "http://old.example/list";
    auto sheet = Sheet();
    auto* web = Show<CServerListWebPage>(*sheet, CServerListPropertiesSheet::Web);
    Type(web->Url(), "http://new.example/list");
    sheet->Tabs()->setCurrentIndex(0);
    sheet->MainPage()->TypeRadio(CServerList::kNormal)->click();
    sheet->accept();
    EXPECT_EQ(list.listType, CServerList::kNormal);
    EXPECT_EQ(list.webUrl, "http://old.example/list");
}

TEST_F(ListSheetTest, DaysOutOfRangeKeepTheSheetOpen) {
    auto sheet = Sheet();
    CServerListMainPage* main = sheet->MainPage();
    for (const char* days : {"0", "256"}) {
        SCOPED_TRACE(days);
        // Leaves the Main tab on purpose. The refusal must bring it back to the front so that the
        // user sees the field in question.
        sheet->Tabs()->setCurrentIndex(1);
        Type(main->Days(), days);
        // Messages add up over both passes, so each compares with its own starting count and
        // expects exactly one more.
        const size_t before = ui.messages.size();
        sheet->accept();
        EXPECT_TRUE(sheet->isVisible());
        ASSERT_EQ(ui.messages.size(), before + 1);
        EXPECT_EQ(ui.messages.back().text, "Please enter a number of days from 1 to 255.");
        EXPECT_EQ(sheet->Tabs()->currentWidget(), main);
        // The list still has the value it started with, so the refused number was not stored.
        EXPECT_EQ(list.autoDeleteDays, 30);
    }
    // The same sheet accepts a valid value after two refusals, which shows that a refusal leaves
    // it in working order.
    Type(main->Days(), "255");
    sheet->accept();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(list.autoDeleteDays, 255);
}

TEST_F(ListSheetTest, WebIntervalZeroStoresOneAndANeverUpdatedListShowsADash) {
    list.listType = CServerList::kWebList;
    auto sheet = Sheet();
    auto* web = Show<CServerListWebPage>(*sheet, CServerListPropertiesSheet::Web);
    EXPECT_EQ(web->LastUpdate()->text(), "-");
    EXPECT_TRUE(web->LastUpdate()->isReadOnly());
    Type(web->Interval(), "0");
    // Typing alone enables the Apply button. Unlike OK, it leaves the sheet open, so the corrected
    // value can be read from the field afterwards.
    EXPECT_TRUE(sheet->ApplyButton()->isEnabled());
    sheet->ApplyButton()->click();
    EXPECT_EQ(list.webUpdateInterval, 1u);
    // The page takes the stored value back into its field, and the typed 0 turns into 1 before the
    // user's eyes.
    EXPECT_EQ(web->Interval()->text(), "1");
}

TEST_F(ListSheetTest, SearchRangesCutAsTypedAndApplyClearsTheLastSearch) {
    list.listType = CServerList::kVantor;
    list.searchParams.lastTime = 5000;
    list.searchParams.country = "DE";
    auto sheet = Sheet();
    auto* search = Show<CServerListSearchPage>(*sheet, CServerListPropertiesSheet::Search);
    EXPECT_EQ(search->Country()->currentText(), "Germany (DE)");
    // The flags start at 0, which means that neither option matters, and the box shows this as
    // partially checked.
    EXPECT_EQ(search->Password()->checkState(), Qt::PartiallyChecked);
    Type(search->Range(listprops::SearchValues::PlayersMin), "12ab");
    Type(search->Range(listprops::SearchValues::PlayersMax), "-3");
    EXPECT_EQ(search->Range(listprops::SearchValues::PlayersMin)->text(), "12");
    EXPECT_EQ(search->Range(listprops::SearchValues::PlayersMax)->text(), "");
    search->Password()->click();  // indeterminate -> on
    sheet->accept();
    EXPECT_EQ(list.searchParams.players, (CServerFilterRange{12, -1}));
    // The password pair becomes 3, set and on, and the proxy pair stays 0. The country was not
    // touched and must come through unchanged, while the time of the last search is reset from
    // 5000.
    EXPECT_EQ(list.searchParams.flags, 3u);
    EXPECT_EQ(list.searchParams.country, "DE");
    EXPECT_EQ(list.searchParams.lastTime, 0);
}

TEST_F(ListSheetTest, ReloadShowsTheReadersError) {
    list.loadFile = "/nonexistent/list.sl28";
    list.loadType = CServerList::kNative;
    int commits = 0;
    // Set before the sheet is opened, so it is in place when the button is clicked.
    services.commitCurrentServer = [&commits] { ++commits; };
    auto sheet = Sheet();
    sheet->MainPage()->ReloadButton()->click();
    // The commit runs although the file cannot be found, and the reader's error text reaches the
    // user as it is.
    EXPECT_EQ(commits, 1);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages.back().text, CServerList::kFileNotFound);
}

// Goes through two languages, two palettes and three pages. Each combination gets a new sheet,
// built after the language, palette and list type are in place, because its texts, colours and
// tabs depend on them.
TEST_F(ListSheetTest, GrabsOfThePages) {
    for (const uint16_t language : {CTranslator::kDefaultLanguage, uint16_t(0x0407)}) {
        translator.LoadLanguage(language);
        for (const auto& [name, palette] : {std::pair{"light", LightPalette()}, std::pair{"dark", DarkPalette()}}) {
            ScopedPalette scopedPalette(palette);
            // Each page is paired with a list type that gives it a tab; the search and web pages
            // have none in a normal list.
            for (const auto& [type, slot] : {std::pair{CServerList::kNormal, CServerListPropertiesSheet::Main},
                                            std::pair{CServerList::kVantor, CServerListPropertiesSheet::Search},
                                            std::pair{CServerList::kWebList, CServerListPropertiesSheet::Web}}) {
                list.listType = type;
                auto sheet = Sheet();
                sheet->Tabs()->setCurrentWidget(sheet->Page(slot));
                // Lets Qt lay out and paint the page just brought to the front, so the widths and
                // the image belong to that page.
                QApplication::processEvents();
                // Every text fits its control.
                for (QWidget* control : sheet->Tabs()->currentWidget()->findChildren<QWidget*>()) {
                    // Check boxes and radio buttons are buttons too and are measured along with
                    // the labels. Fields for typing are left out, since their text may be longer
                    // than the control.
                    const bool text = qobject_cast<QLabel*>(control) || qobject_cast<QAbstractButton*>(control);
                    if (!text || !control->isVisible()) continue;
                    EXPECT_GE(control->width(), control->sizeHint().width());
                }
                const QImage grab = Grab(sheet.get());
                // The slot number ends the name and keeps the three pages of one language and
                // palette from overwriting each other's image.
                SaveImage(grab, std::string(language == 0x0407 ? "de-" : "en-") + name + "-" + std::to_string(slot));
                EXPECT_TRUE(ColorNear(ColorAt(grab, QPointF(2, sheet->height() - 2)), palette.color(QPalette::Window)));
            }
        }
    }
}

}  // namespace
