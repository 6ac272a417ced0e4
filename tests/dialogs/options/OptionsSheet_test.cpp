// The options sheet and its pages as windows, on an isolated settings file:
// tabs and their texts, Apply, what OK, Apply and Cancel write and fire, the
// pages' refusals and enable rules, and the settings password's dialogs.
#include "dialogs/options/OptionsSheet.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "dialogs/options/ConnectionsPage.h"
#include "dialogs/options/MiscPage.h"
#include "dialogs/options/PasswordDlg.h"
#include "dialogs/options/RconPage.h"
#include "dialogs/options/StartupPage.h"
#include "foundation/events/Events.h"
#include "foundation/text/Translator.h"
#include "support/FakeUserInterface.h"
#include "support/IsolatedSettings.h"
#include "support/UiTestSupport.h"
#include "ui/ControlIds.h"
#include "ui/ScreenFit.h"
#include "ui/controls/PasswordEdit.h"

using namespace testsupport;

namespace {

// Counts every event whatever its number and arguments. The fixture connects it to the settings
// source, so `count` says how often a sheet announced changed settings.
struct CountingListener final : CEventListener {
    int count = 0;
    void OnEvent(int, intptr_t, intptr_t) override { ++count; }
};

// The default 0xDEAD stands for "not stored". It lets a test tell a value that was never written
// from one written as 0.
uint32_t Dword(const char* name, uint32_t def = 0xDEAD) { return CRegistrySettings::ReadDword("Settings", name, def); }

// Each test builds sheets over the same shared state: an isolated settings file, a fake user
// interface that records messages and beeps instead of showing them, and two counters for fired
// events and SOCKS resets. `services` refers to `ui` and so has to be declared after it.
class OptionsSheetTest : public ::testing::Test {
protected:
    OptionsSheetTest() {
        translator.LoadLanguage(CTranslator::kDefaultLanguage);
        settingsSource.Connect(&fired, "test");
        // These two names are what the startup page's server list offers, hence the count of 2
        // expected there.
        services.serverListNames = [] { return std::vector<std::string>{"serverlist.slst", "lan.slst"}; };
        services.resetSocks5 = [this] { ++socksResets; };
    }

    std::unique_ptr<COptionsSheet> Sheet() {
        // The sheet is shown, not run modally, so the test goes on at once and can click and type
        // into it. Assigning a new sheet to the same pointer destroys the old one, and page
        // pointers taken from that one must not be used any more.
        auto sheet = std::make_unique<COptionsSheet>(StandardOptionsPages(), services, &settingsSource);
        sheet->show();
        return sheet;
    }
    template <typename Page>
    static Page* ShowPage(COptionsSheet& sheet, OptionsSlot slot) {
        // The cast is not checked: the page type named by the caller must be the one that sits in
        // this slot. Showing the page matters too, because OK writes the pages that were shown.
        auto* page = static_cast<Page*>(sheet.Page(slot));
        sheet.ShowPage(page);
        return page;
    }
    static void Type(QLineEdit* edit, const QString& text) {
        // With everything selected, the first key replaces the old text. Key clicks are used
        // instead of setText because they reach the field as a user's typing does, with the
        // signals that go with an edit.
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    std::string SettingsBytes() const { return ReadFile(settings.SettingsFile()); }

    CTranslator translator;
    ScopedTranslator scoped{translator};
    IsolatedSettings settings;
    FakeUserInterface ui;
    OptionsServices services{ui};
    CEventSource settingsSource{kEventSettings};
    CountingListener fired;
    int socksResets = 0;
};

TEST_F(OptionsSheetTest, TabsInOrderTranslatedAndApplyAfterAChange) {
    struct Case {
        uint16_t language;
        QStringList tabs;
        const char* group;
    };
    const Case cases[] = {
        {CTranslator::kDefaultLanguage,
         {"Games", "Startup", "Connecting", "mIRC", "Rcon", "Connections", "Plugins", "Misc"},
         "Selected server/server list on startup"},
        {0x0407, {"Spiele", "Start", "Verbinden", "mIRC", "Rcon", "Verbindungen", "Plugins", "Sonstiges"},
         "Beim Start ausgew\xC3\xA4hlter Server / ausgew\xC3\xA4hlte Serverliste"},
    };
    for (const Case& c : cases) {
        // The language, and below it the palette, are set before the sheet is built, so its texts
        // and colours are taken from them. The palette object is declared before the sheet and is
        // therefore undone after the sheet is gone.
        translator.LoadLanguage(c.language);
        for (const auto& [name, palette] : {std::pair{"light", LightPalette()}, std::pair{"dark", DarkPalette()}}) {
            SCOPED_TRACE(c.tabs[0].toStdString() + " " + name);
            ScopedPalette scopedPalette(palette);
            auto sheet = Sheet();
            // Positions, widths and grabbed pixels mean something once the window is really on the
            // screen, so the test waits for that first.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
            EXPECT_EQ(sheet->windowTitle(), QString::fromStdString(translator.GetString(64305)));  // "QVOX Settings"
            QStringList tabs;
            for (int i = 0; i < sheet->Tabs()->count(); ++i) tabs << sheet->Tabs()->tabText(i);
            EXPECT_EQ(tabs, c.tabs);
            EXPECT_EQ(sheet->Tabs()->currentIndex(), 0);
            EXPECT_EQ(ShowPage<CCfg5PropertyPage>(*sheet, OptionsSlot::Startup)->findChild<QGroupBox*>()->title(),
                      QString::fromUtf8(c.group));
            // Visiting a page must not count as a change. The same check follows after all eight
            // tabs were opened, and then a single click turns Apply on.
            EXPECT_FALSE(sheet->ApplyButton()->isEnabled());
            // Every tab is in sight, none behind scroll arrows.
            const QTabBar* bar = sheet->Tabs()->tabBar();
            for (int i = 0; i < bar->count(); ++i)
                EXPECT_TRUE(bar->rect().contains(bar->tabRect(i))) << tabs[i].toStdString();
            // Every page fits its texts: no label or check box is cut.
            for (int i = 0; i < sheet->Tabs()->count(); ++i) {
                sheet->Tabs()->setCurrentIndex(i);
                // The page just chosen gets its layout from pending events; measured before that,
                // its controls could still have their old sizes.
                QApplication::processEvents();
                for (QWidget* control : sheet->Tabs()->currentWidget()->findChildren<QWidget*>()) {
                    // Buttons include check boxes and radio buttons, which are cut like labels
                    // when narrower than their size hint. Hidden controls are passed over, as they
                    // may never have been laid out.
                    const bool text = qobject_cast<QLabel*>(control) || qobject_cast<QAbstractButton*>(control);
                    if (!text || !control->isVisible()) continue;
                    EXPECT_GE(control->width(), control->sizeHint().width()) << ControlText(control).toStdString();
                }
                const QImage grab = Grab(sheet.get());
                SaveImage(grab, std::string(c.language == 0x0407 ? "de-" : "en-") + name + "-" + std::to_string(i));
                // A point at the sheet's lower left edge, clear of the pages, must have the
                // palette's window colour. This shows that the dark round is really drawn dark.
                EXPECT_TRUE(ColorNear(ColorAt(grab, QPointF(2, sheet->height() - 2)), palette.color(QPalette::Window)));
            }
            EXPECT_LE(sheet->width(), 800);
            EXPECT_FALSE(sheet->ApplyButton()->isEnabled());
            ShowPage<CCfg3PropertyPage>(*sheet, OptionsSlot::Misc)->Flag(3)->click();
            EXPECT_TRUE(sheet->ApplyButton()->isEnabled());
        }
    }
}

// With a large font the German tabs need more than the screen's room: the
// sheet fits the screen and the strip scrolls, every tab in sight whole,
// none cut at the window's edge.
TEST_F(OptionsSheetTest, ALargeFontsTabsStayWholeOnTheScreen) {
    CScreenFit fit(*qApp);
    translator.LoadLanguage(0x0407);
    for (const int points : {12, 24}) {
        SCOPED_TRACE(points);
        QFont font = QApplication::font();
        font.setPointSize(points);
        ScopedFont scopedFont(font);
        auto sheet = Sheet();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        SaveImage(Grab(sheet.get()), "de-" + std::to_string(points) + "pt");
        EXPECT_TRUE(WindowRoom(*sheet).contains(sheet->geometry()));
        const QTabBar* bar = sheet->Tabs()->tabBar();
        // What of the strip the user sees: the sheet, less a scroll area's edge.
        QRect seen = sheet->rect();
        // Walks up from the tab bar to the sheet and cuts `seen` down to the viewport of each
        // scroll area on the way. Each viewport is first mapped to the sheet's coordinates, since
        // rectangles of different widgets cannot be intersected directly.
        for (QWidget* up = bar->parentWidget(); up && up != sheet.get(); up = up->parentWidget())
            if (auto* area = qobject_cast<QAbstractScrollArea*>(up))
                seen &= QRect(area->viewport()->mapTo(sheet.get(), QPoint(0, 0)), area->viewport()->size());
        bool hidden = false;
        for (int i = 0; i < bar->count(); ++i) {
            const QRect tab(bar->mapTo(sheet.get(), bar->tabRect(i).topLeft()), bar->tabRect(i).size());
            const QString text = bar->tabText(i);
            // A tab narrower than its text would have it shortened. This is checked for tabs out
            // of sight too, so the strip has to scroll instead of squeezing them.
            EXPECT_GE(bar->tabRect(i).width(), bar->fontMetrics().horizontalAdvance(text)) << text.toStdString();
            hidden = hidden || !seen.contains(tab) || !bar->rect().contains(bar->tabRect(i));
        }
        // The page shown has its tab in sight, whole.
        for (int i = 0; i < bar->count(); ++i) {
            // Choosing a tab may scroll the strip, which moves the tabs, so the tab's rectangle is
            // read again after the events have run.
            sheet->Tabs()->setCurrentIndex(i);
            QApplication::processEvents();
            const QRect tab(bar->mapTo(sheet.get(), bar->tabRect(i).topLeft()), bar->tabRect(i).size());
            EXPECT_TRUE(seen.contains(tab)) << bar->tabText(i).toStdString();
        }
        // Arrows are asked for just when some tab was out of sight in the first pass; on a screen
        // wide enough for the whole strip nothing is required.
        if (hidden) EXPECT_TRUE(bar->usesScrollButtons()) << "tabs out of sight are reached by the arrows";
    }
}

TEST_F(OptionsSheetTest, OkWritesOnlyShownPagesAndFiresOnce) {
    // The values of a page shown as they are stored: OK rewrites them unchanged.
    options::StartupValues startup{options::StartupValues::kSelectLast, "lan.slst", "", true, 0};
    // Storing the values first makes the byte comparison possible: on an empty file OK would add
    // the page's entries and the file would differ without any fault of the page.
    startup.Write();
    const std::string before = SettingsBytes();
    // The second round shows that each OK fires exactly once more, even when nothing in the file
    // has changed.
    for (int round = 1; round <= 2; ++round) {
        auto sheet = Sheet();
        ShowPage<CCfg5PropertyPage>(*sheet, OptionsSlot::Startup);
        sheet->OkButton()->click();
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_EQ(sheet->result(), QDialog::Accepted);
        EXPECT_EQ(SettingsBytes(), before);
        EXPECT_EQ(fired.count, round);
    }
    // The Connections page was never shown, so OK does not write it and has no reason to reset the
    // SOCKS connection.
    EXPECT_EQ(socksResets, 0);
}

TEST_F(OptionsSheetTest, ApplyThenCancelKeepsTheValuesAndFiresNothing) {
    auto sheet = Sheet();
    auto* rcon = ShowPage<CCfg6PropertyPage>(*sheet, OptionsSlot::Rcon);
    EXPECT_EQ(rcon->Cache()->text(), "100");
    Type(rcon->Cache(), "250");
    rcon->Flag(1)->click();
    ASSERT_TRUE(sheet->ApplyButton()->isEnabled());
    // Apply writes at once and turns itself off, but fires no event; the count is still 0 after
    // Cancel. Cancel drops the 9 typed since and does not take back the 250 already applied.
    sheet->ApplyButton()->click();
    EXPECT_FALSE(sheet->ApplyButton()->isEnabled());
    EXPECT_EQ(Dword("RconCache"), 250u);
    EXPECT_EQ(Dword("RconSaveLog"), 1u);
    Type(rcon->Cache(), "9");
    sheet->CancelButton()->click();
    EXPECT_EQ(fired.count, 0);
    EXPECT_EQ(Dword("RconCache"), 250u);
    // A cache below 10 is taken but not stored.
    sheet = Sheet();
    // Here the sheet closes with OK and without a message, yet 250 stays stored: a value that is
    // too small is skipped, not refused.
    Type(ShowPage<CCfg6PropertyPage>(*sheet, OptionsSlot::Rcon)->Cache(), "9");
    sheet->OkButton()->click();
    EXPECT_EQ(Dword("RconCache"), 250u);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(OptionsSheetTest, StartupVersionTypesAndCtrlA) {
    for (uint32_t stored : {0u, 2u}) {
        SCOPED_TRACE(stored);
        CRegistrySettings::WriteDword("Settings", "AutoUpdateType", stored);
        auto sheet = Sheet();
        auto* page = ShowPage<CCfg5PropertyPage>(*sheet, OptionsSlot::Startup);
        EXPECT_EQ(page->ServerList()->count(), 2);
        // The third version type is offered when it is the stored one; otherwise the list has two
        // entries until Ctrl+A adds it. The list index equals the stored number.
        EXPECT_EQ(page->VersionType()->count(), stored == 2 ? 3 : 2);
        EXPECT_EQ(page->VersionType()->currentIndex(), int(stored));
        EXPECT_TRUE(page->VersionType()->isEnabled());
        // In the first round nothing is stored and 0 is expected. The first round's OK stores 2,
        // which the second round must then show.
        EXPECT_EQ(page->Selection()->checkedId(), int(Dword("SelLastServer", 0)));

        // Ctrl+A in the address field: "Alpha" is offered and chosen, and the
        // field does not see the key.
        Type(page->Server(), "1.2.3.4:27960");
        page->Server()->setFocus();
        // The selection left by typing is removed first. Otherwise the empty selection expected
        // below could not prove that Ctrl+A passed the field by, as the key normally selects all
        // its text.
        page->Server()->deselect();
        QTest::keyClick(page->Server(), Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(page->Server()->selectedText(), "");
        EXPECT_EQ(page->VersionType()->count(), 3);
        EXPECT_EQ(page->VersionType()->currentText(), "Alpha");
        EXPECT_TRUE(sheet->ApplyButton()->isEnabled());

        // Unticking the check disables the list; the type is written as it is.
        page->UpdateCheck()->click();
        EXPECT_FALSE(page->VersionType()->isEnabled());
        page->Selection()->button(2)->click();
        page->ServerList()->setFocus();
        // The list can be typed into, and a name that is not among its entries is stored as typed.
        Type(page->ServerList()->lineEdit(), "no such list");
        sheet->OkButton()->click();
        // In the round that began with 0, the 2 comes from the Ctrl+A choice, although its list
        // was disabled by the time of OK.
        EXPECT_EQ(Dword("AutoUpdateType"), 2u);
        EXPECT_EQ(Dword("AutoUpdateCheck"), 0u);
        EXPECT_EQ(Dword("SelLastServer"), 2u);
        EXPECT_EQ(CRegistrySettings::ReadString("Settings", "SelServerList"), "no such list");
        EXPECT_EQ(CRegistrySettings::ReadString("Settings", "SelServer"), "1.2.3.4:27960");
        // This round stored the check as off. The next one expects the version list to be enabled
        // at the start, so the check is put back on.
        CRegistrySettings::WriteDword("Settings", "AutoUpdateCheck", 1);
    }
}

TEST_F(OptionsSheetTest, ConnectionsEnableRuleAndUdpPortRefusals) {
    CRegistrySettings::WriteString("Settings", "Socks5Addr", "proxy.example:1080");
    CRegistrySettings::WriteDword("Settings", "Socks5EnableAuth", 1);
    CRegistrySettings::WriteString("Settings", "Socks5Username", "me");
    CRegistrySettings::WriteString("Settings", "Socks5Password", "plain-secret");  // an earlier version's
    auto sheet = Sheet();
    auto* page = ShowPage<CCfg10PropertyPage>(*sheet, OptionsSlot::Connections);
    EXPECT_EQ(page->UdpPort()->text(), "7130");
    EXPECT_EQ(page->Password()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(page->Password()->Password(), "plain-secret");
    // Reads the four fields anew at each call: host, authentication box, user name and password,
    // in this order.
    const auto enabled = [page] {
        return std::vector<bool>{page->Host()->isEnabled(), page->Auth()->isEnabled(), page->Username()->isEnabled(),
                                 page->Password()->isEnabled()};
    };
    // Authentication is stored as on, but SOCKS itself is not, and that switches off all four. The
    // user name and password need both boxes ticked, the host and the authentication box just the
    // first.
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false, false}));
    page->Socks5()->click();
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true, true}));
    page->Auth()->click();
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, false, false}));
    page->Socks5()->click();
    page->Auth()->setChecked(true);  // as stored

    // Typing the port alone does not mark the page.
    sheet = Sheet();
    page = ShowPage<CCfg10PropertyPage>(*sheet, OptionsSlot::Connections);
    Type(page->UdpPort(), "7131");
    EXPECT_FALSE(sheet->ApplyButton()->isEnabled());
    // The same sheet goes through all refusals, so each round also shows that the one before left
    // it open and usable.
    for (const char* bad : {"abc", "0", "70000", ""}) {
        SCOPED_TRACE(bad);
        ui.messages.clear();
        Type(page->UdpPort(), bad);
        // Leaving for another page first proves that a refused OK brings the user back to the page
        // with the wrong port.
        sheet->ShowPage(sheet->Page(OptionsSlot::Misc));
        sheet->OkButton()->click();
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->CurrentPage(), page);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].text, "Please enter a UDP port from 1 to 65535.");
        // A refused OK stores no port and fires nothing, so the sheet does not announce settings
        // it did not take.
        EXPECT_EQ(Dword("UDPPort"), 0xDEADu);
        EXPECT_EQ(fired.count, 0);
    }
    Type(page->UdpPort(), "7131");
    sheet->OkButton()->click();
    EXPECT_FALSE(sheet->isVisible());
    // The port is stored although typing it did not turn Apply on: OK writes a shown page whether
    // it is marked or not. The single reset shows that the refused tries did not reset anything.
    EXPECT_EQ(Dword("UDPPort"), 7131u);
    EXPECT_EQ(socksResets, 1);
    // Disabled fields are written as they are; the password only protected.
    EXPECT_EQ(Dword("Socks5Enable"), 0u);
    EXPECT_EQ(Dword("Socks5EnableAuth"), 1u);
    EXPECT_EQ(CRegistrySettings::ReadString("Settings", "Socks5Addr"), "proxy.example:1080");
    // The password was stored as plain text and was read that way into the page. After OK the
    // protected reading gives the same password, while the plain text is gone from the whole file.
    EXPECT_EQ(CRegistrySettings::ReadProtectedString("Settings", "Socks5Password"), "plain-secret");
    EXPECT_EQ(SettingsBytes().find("plain-secret"), std::string::npos);
}

TEST_F(OptionsSheetTest, MiscRateLanguageAndBeep) {
    CRegistrySettings::WriteDword("Settings", "Language", 0x0419);  // no table for it
    auto sheet = Sheet();
    auto* page = ShowPage<CCfg3PropertyPage>(*sheet, OptionsSlot::Misc);
    EXPECT_EQ(page->Language()->count(), int(translator.GetLanguages().size()));
    EXPECT_EQ(page->Language()->currentIndex(), -1);
    EXPECT_EQ(page->Rate()->text(), "200");
    // The beep comes with the click itself, before anything is applied.
    page->Flag(1)->click();
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_TRUE(sheet->ApplyButton()->isEnabled());
    Type(page->Rate(), "fast");
    sheet->ApplyButton()->click();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Please enter a whole number.");
    // The refused rate holds back the whole page: the beep flag, valid in itself, is not stored
    // either.
    EXPECT_EQ(Dword("BeepEnterServer"), 0xDEADu);
    // A number above the limit is treated differently from a text that is no number: the sheet
    // takes it and stores the rest of the page, but leaves the rate out. The 60000 stored further
    // down is the highest value taken.
    Type(page->Rate(), "60001");
    sheet->OkButton()->click();
    EXPECT_EQ(Dword("BeepEnterServer"), 1u);
    EXPECT_EQ(Dword("ServerAutoUpdateRate"), 0xDEADu);
    // With no entry selected for the unknown language, OK leaves the stored number as it was
    // instead of replacing it.
    EXPECT_EQ(Dword("Language"), 0x0419u);

    sheet = Sheet();
    page = ShowPage<CCfg3PropertyPage>(*sheet, OptionsSlot::Misc);
    page->Language()->setCurrentIndex(0);
    Type(page->Rate(), "60000");
    sheet->OkButton()->click();
    EXPECT_EQ(Dword("ServerAutoUpdateRate"), 60000u);
    EXPECT_EQ(Dword("Language"), translator.GetLanguages()[0].id);
}

TEST_F(OptionsSheetTest, MiscListsTheTenLanguagesInTheirOwnNamesAndStoresTheChoice) {
    auto sheet = Sheet();
    EXPECT_EQ(sheet->windowTitle(), "QVOX Settings");
    auto* page = ShowPage<CCfg3PropertyPage>(*sheet, OptionsSlot::Misc);
    QStringList names;
    for (int i = 0; i < page->Language()->count(); ++i) names << page->Language()->itemText(i);
    EXPECT_EQ(names.size(), 10);
    for (const char* name : {"Deutsch (Deutschland)", "Fran\u00e7ais (France)", "English (United States)", "Svenska (Sverige)"})
        EXPECT_TRUE(names.contains(QString::fromUtf8(name))) << name;
    // Nothing chosen yet: the language in use shows, and OK stores nothing.
    EXPECT_EQ(page->Language()->currentText(), "English (United States)");
    sheet->OkButton()->click();
    EXPECT_EQ(Dword("Language"), 0xDEADu);
    EXPECT_TRUE(ui.messages.empty());

    // A choice is stored and said to come with the next start, in both languages.
    sheet = Sheet();
    page = ShowPage<CCfg3PropertyPage>(*sheet, OptionsSlot::Misc);
    page->Language()->setCurrentIndex(page->Language()->findText("Deutsch (Deutschland)"));
    sheet->OkButton()->click();
    EXPECT_EQ(Dword("Language"), 0x0407u);
    ASSERT_EQ(ui.messages.size(), 1u);
    // The message comes first in the language in use and then in the one chosen, so that a user
    // who can read just one of them still understands it.
    EXPECT_EQ(ui.messages[0].text,
              "The new language is used from the next start of QVOX.\n\n"
              "Die neue Sprache gilt ab dem n\u00e4chsten Start von QVOX.");
    EXPECT_EQ(translator.GetLanguage(), CTranslator::kDefaultLanguage);  // not switched while running

    // The stored choice shows next time; keeping it says nothing.
    sheet = Sheet();
    page = ShowPage<CCfg3PropertyPage>(*sheet, OptionsSlot::Misc);
    EXPECT_EQ(page->Language()->currentText(), "Deutsch (Deutschland)");
    sheet->OkButton()->click();
    // The list of messages was not cleared, so the count of 1 is the message from the choice above
    // and no second one has come.
    EXPECT_EQ(ui.messages.size(), 1u);
}

// Answers each modal window in turn: the prompt with typed (none: Cancel),
// a sheet by counting and closing it.
class ModalAnswers {
public:
    // Open does not return until its windows are closed, so nothing after it in the test could
    // answer them. The timer keeps firing while a modal window runs and looks for one every 10 ms.
    explicit ModalAnswers(std::optional<QString> typed) : typed_(std::move(typed)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Step(); });
        timer_.start();
    }
    int prompts = 0;
    int sheets = 0;

private:
    void Step() {
        // This is null while no modal window is up. Both casts then give null, and the step does
        // nothing until the next tick.
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* prompt = qobject_cast<CPasswordDlg*>(modal)) {
            ++prompts;
            if (!typed_) return prompt->reject();
            prompt->Edit()->setText(*typed_);
            prompt->accept();
        } else if (auto* sheet = qobject_cast<COptionsSheet*>(modal)) {
            ++sheets;
            // Rejecting the sheet lets Open return without writing or firing anything, which the
            // event count at the end of the test relies on.
            sheet->reject();
        }
    }
    std::optional<QString> typed_;
    QTimer timer_;
};

TEST_F(OptionsSheetTest, PasswordPromptGuardsTheSheet) {
    struct Case {
        std::optional<QString> typed;
        int sheets;
        size_t messages;
    };
    // Cancel ends quietly, a wrong password gives one message, and neither opens the sheet. The
    // right one has a letter outside ASCII, so the typed text must be turned into the same UTF-8
    // bytes the password was set with.
    const Case cases[] = {{std::nullopt, 0, 0}, {QString("wrong"), 0, 1}, {QString::fromUtf8("s\xC3\xA9same"), 1, 0}};
    {
        // The block ends the timer of this first answerer before the loop below creates its own;
        // two at once would both answer the windows.
        ModalAnswers answers(std::nullopt);
        COptionsSheet::Open(nullptr, services, &settingsSource);
        EXPECT_EQ(answers.prompts, 0);  // no password: no prompt
        EXPECT_EQ(answers.sheets, 1);
    }
    // The old password is empty because none is set yet, and 0 means that the change was taken.
    // The cases below need it, so a failure ends the test here.
    ASSERT_EQ(options::SettingsPasswordRules().Change("", "s\xC3\xA9same", "s\xC3\xA9same"), 0u);
    for (const Case& c : cases) {
        ui.messages.clear();
        ModalAnswers answers(c.typed);
        COptionsSheet::Open(nullptr, services, &settingsSource);
        EXPECT_EQ(answers.prompts, 1);
        EXPECT_EQ(answers.sheets, c.sheets);
        ASSERT_EQ(ui.messages.size(), c.messages);
        if (c.messages) {
            EXPECT_EQ(ui.messages[0].text, "Invalid Password");
        }
    }
    EXPECT_EQ(fired.count, 0);
}

TEST_F(OptionsSheetTest, ChangePasswordDialogEmptiesTheFieldsOnARefusal) {
    CSettingsPasswordDlg dialog(ui);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), "Change Settings Password");
    // No password is set yet, so there is no old one to ask for.
    EXPECT_FALSE(dialog.OldEdit()->isEnabled());
    for (CPasswordEdit* edit : {dialog.OldEdit(), dialog.NewEdit(), dialog.ConfirmEdit()})
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    SaveImage(Grab(&dialog));
    const std::string before = SettingsBytes();
    QTest::keyClicks(dialog.NewEdit(), "one");
    QTest::keyClicks(dialog.ConfirmEdit(), "two");
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text,
              "The passwords you typed do not match. Type the new password in both text boxes.");
    EXPECT_TRUE(dialog.NewEdit()->text().isEmpty() && dialog.ConfirmEdit()->text().isEmpty());
    EXPECT_EQ(SettingsBytes(), before);
    // This typing adds to whatever the fields hold. Had the refusal left "one" and "two" in them,
    // they would now read "oneone" and "twoone" and be refused again.
    QTest::keyClicks(dialog.NewEdit(), "one");
    QTest::keyClicks(dialog.ConfirmEdit(), "one");
    dialog.accept();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(options::SettingsPasswordRules().PasswordSet());
}

}  // namespace

namespace {

TEST(PasswordEdit, KeepsEveryCharacterTypedOrPastedAndShowsNone) {
    CPasswordEdit edit;
    edit.show();
    // "×" was the old control's mask: it is an ordinary character now.
    QTest::keyClicks(&edit, QString::fromUtf8("a\xC3\x97"));
    // The field now holds "a×b". With the cursor moved to 1, the "c" goes in after the "a", so the
    // stored text must follow edits in the middle as well as at the end.
    edit.insert(QStringLiteral("b"));  // as a paste does
    edit.setCursorPosition(1);
    QTest::keyClicks(&edit, QStringLiteral("c"));
    // The literal is split because a hex escape takes in every hex digit that follows, and "b" is
    // one.
    EXPECT_EQ(edit.Password(), "ac\xC3\x97" "b");
    EXPECT_FALSE(edit.displayText().contains('a') || edit.displayText().contains('b'));
    // One mask is shown for each character, not for each byte: the text has four characters but
    // five bytes in UTF-8.
    EXPECT_EQ(edit.displayText().size(), 4);
    edit.SetPassword("s\xC3\xA9same");
    EXPECT_EQ(edit.Password(), "s\xC3\xA9same");
}

}  // namespace
