// The Connecting, mIRC and Plugins pages and the program dialog as windows,
// with a recording plug-in list and an isolated settings file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "dialogs/FileChooser.h"
#include "dialogs/options/ConnectingPage.h"
#include "dialogs/options/ExeAppDlg.h"
#include "dialogs/options/MircPage.h"
#include "dialogs/options/OptionsSheet.h"
#include "dialogs/options/PluginsPage.h"
#include "launch/PluginHost.h"
#include "foundation/text/Translator.h"
#include "support/FakePluginList.h"
#include "support/FakeUserInterface.h"
#include "support/IsolatedSettings.h"
#include "support/UiTestSupport.h"
#include "ui/ControlIds.h"
#include "ui/controls/SmallControls.h"

using namespace testsupport;

namespace {

// Gives the same answer to each request until a test changes it; an unset answer is a cancelled
// choice.
struct ScriptedChooser final : IOpenFileChooser {
    std::optional<std::string> answer;
    std::optional<std::string> ChooseOpenFile(const Request&) override { return answer; }
};

class LaunchPagesTest : public ::testing::Test {
protected:
    // Connects the fakes to the services before any sheet is built. The pointers are set here
    // because plugins and chooser are members too and are constructed by the time the body runs.
    LaunchPagesTest() {
        translator.LoadLanguage(CTranslator::kDefaultLanguage);
        services.plugins = &plugins;
        services.fileChooser = &chooser;
        // Counts the requests instead of opening a window.
        services.showIrcConnections = [this](QWidget*) { ++ircDialogs; };
    }

    // Builds a new sheet over the current settings and plug-in list, so a test prepares both
    // before it calls this. The sheet is shown because visibility and focus cannot be checked on a
    // hidden window.
    std::unique_ptr<COptionsSheet> Sheet() {
        auto sheet = std::make_unique<COptionsSheet>(StandardOptionsPages(), services, nullptr);
        sheet->show();
        return sheet;
    }
    // The cast is not checked at run time, so Page must be the class that sits in this slot, or a
    // base of it. Events are processed so that showing the page has taken effect before the caller
    // looks at it.
    template <typename Page>
    static Page* ShowPage(COptionsSheet& sheet, OptionsSlot slot) {
        auto* page = static_cast<Page*>(sheet.Page(slot));
        sheet.ShowPage(page);
        QApplication::processEvents();
        return page;
    }
    static QStringList Column(QTreeWidget* list, int column) {
        QStringList texts;
        for (int row = 0; row < list->topLevelItemCount(); ++row) texts << list->topLevelItem(row)->text(column);
        return texts;
    }
    // A click on a cell, as the user makes it.
    static void ClickCell(QTreeWidget* list, int row, int column) {
        const QRect cell = list->visualItemRect(list->topLevelItem(row));
        const int left = list->header()->sectionViewportPosition(column);
        // Counts just the part of the column inside the viewport. With a left edge at 250, a
        // column 100 wide and a viewport of 300, the width is 50 and the click lands at 275; the
        // middle of the full column, 300, would be outside.
        const int width = std::min(list->columnWidth(column), list->viewport()->width() - left);
        const QPoint at(left + width / 2, cell.center().y());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    }

    CTranslator translator;
    ScopedTranslator scoped{translator};
    IsolatedSettings settings;
    FakeUserInterface ui;
    // Two messengers, ICQ with id 15 and Jabber with id 16, and a third plug-in with id 17 that is
    // no messenger.
    FakePluginList plugins = FakePluginList::TwoMessengers();
    ScriptedChooser chooser;
    // Refers to ui and so has to stay declared after it.
    OptionsServices services{ui};
    int ircDialogs = 0;
};

TEST_F(LaunchPagesTest, MessengerStatusesChosenInPlaceAndStoredInRowOrder) {
    for (const auto& [name, palette] : {std::pair{"light", LightPalette()}, std::pair{"dark", DarkPalette()}}) {
        SCOPED_TRACE(name);
        ScopedPalette scopedPalette(palette);
        // Calls recorded in the first round must not count in the second.
        plugins.stored.clear();
        auto sheet = Sheet();
        // A widget has the keyboard focus only in the active window, and the commit by loss of
        // focus depends on it.
        sheet->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
        auto* page = ShowPage<CCfg2PropertyPage>(*sheet, OptionsSlot::Connecting);
        QTreeWidget* list = page->Messengers();
        EXPECT_EQ(Column(list, 0), (QStringList{"ICQ", "Jabber"}));
        EXPECT_EQ(Column(list, 1), (QStringList{"Online", "Away"}));
        // The "-" means that no status is set when the user returns.
        EXPECT_EQ(Column(list, 2), (QStringList{"-", "Away"}));

        // Return column of the second row: "-" first, then the statuses.
        list->setCurrentItem(list->topLevelItem(1));
        ClickCell(list, 1, CCfg2PropertyPage::kStatusReturn);
        QComboBox* editor = page->StatusEditor();
        ASSERT_TRUE(editor);
        ASSERT_TRUE(editor->isVisible());
        // One row more than in the Connect column: the "-" followed by three statuses.
        EXPECT_EQ(editor->count(), 4);
        EXPECT_EQ(editor->itemText(0), "-");
        EXPECT_EQ(editor->currentText(), "Away");
        // The editor lies over the row it edits and is not a window of its own.
        EXPECT_TRUE(list->visualItemRect(list->topLevelItem(1)).intersects(editor->geometry()));
        const QImage grab = Grab(page);
        SaveImage(grab, std::string("editor-") + name);
        EXPECT_TRUE(ColorNear(ColorAt(grab, QPointF(2, 2)), palette.color(QPalette::Window)));
        editor->setCurrentIndex(0);
        // The focus leaving for another control commits the choice.
        page->AwayText()->setEnabled(true);
        // A disabled widget cannot take the focus, and the away text starts out disabled, so it is
        // enabled by hand first.
        page->AwayText()->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(page->AwayText()->hasFocus());
        EXPECT_FALSE(editor->isVisible());
        EXPECT_EQ(Column(list, 2), (QStringList{"-", "-"}));
        // Committing a choice counts as a change of the page.
        EXPECT_TRUE(sheet->ApplyButton()->isEnabled());

        // Connect column of the first row, committed by a click elsewhere in the list.
        list->setCurrentItem(list->topLevelItem(0));
        ClickCell(list, 0, CCfg2PropertyPage::kStatusConnect);
        ASSERT_TRUE(editor->isVisible());
        // The same combo box serves both columns and is filled again for each: here there is no
        // "-", so index 0 is already a status.
        EXPECT_EQ(editor->count(), 3);
        editor->setCurrentIndex(2);
        // The name column has no editor, so this click closes the open one without opening
        // another.
        ClickCell(list, 0, 0);
        EXPECT_FALSE(editor->isVisible());
        EXPECT_EQ(Column(list, 1), (QStringList{"Busy", "Away"}));

        // The pointer leaving the list with the drop-down closed commits too.
        ClickCell(list, 1, CCfg2PropertyPage::kStatusConnect);
        ASSERT_TRUE(editor->isVisible());
        editor->setCurrentIndex(0);
        QTest::mouseMove(list->viewport(), QPoint(5, 5));
        // Moving inside the list must not commit, or the editor would vanish under the user's
        // hand.
        EXPECT_TRUE(editor->isVisible());
        // The list of programs is another widget on the same page, so here the pointer has really
        // left the messengers.
        QTest::mouseMove(page->Programs()->viewport(), QPoint(5, 5));
        EXPECT_FALSE(editor->isVisible());
        EXPECT_EQ(Column(list, 1), (QStringList{"Busy", "Online"}));

        sheet->ApplyButton()->click();
        // Each record is the plug-in's id, the column (0 for connect, 1 for return) and the
        // status. In the return column "-" is row 0 and is stored as -1, one less than its row, so
        // that statuses keep the numbers they have in the connect column: Busy is 2 and Online is
        // 0.
        EXPECT_EQ(plugins.stored,
                  (std::vector<FakePluginList::Stored>{{15, 0, 2}, {15, 1, -1}, {16, 0, 0}, {16, 1, -1}}));
        // Restores the statuses the next round expects to find; this round has changed them.
        plugins = FakePluginList::TwoMessengers();
    }
}

TEST_F(LaunchPagesTest, NoActiveMessengerGivesAnEmptyListAndNoCall) {
    // Inactive plug-ins stay in the list of plug-ins but are not offered as messengers.
    for (auto& plugin : plugins.plugins) plugin.entry.active = false;
    auto sheet = Sheet();
    auto* page = ShowPage<CCfg2PropertyPage>(*sheet, OptionsSlot::Connecting);
    EXPECT_EQ(page->Messengers()->topLevelItemCount(), 0);
    // Gives the page a change to save, so that OK does write and the missing plug-in call means
    // something.
    page->Minimize()->click();
    sheet->OkButton()->click();
    EXPECT_TRUE(plugins.stored.empty());
    // The default 7 would show up if the value had not been written.
    EXPECT_EQ(CRegistrySettings::ReadDword("Settings", "ICQMinimize", 7), 1u);
}

TEST_F(LaunchPagesTest, PluginsPageBoxesDetailsAndSettings) {
    auto sheet = Sheet();
    // This page is shown before any plug-in is switched off, so that the end of the test can see
    // whether it refreshes when shown again.
    auto* connecting = ShowPage<CCfg2PropertyPage>(*sheet, OptionsSlot::Connecting);
    EXPECT_EQ(connecting->Messengers()->topLevelItemCount(), 2);
    auto* page = ShowPage<CCfg11PropertyPage>(*sheet, OptionsSlot::Plugins);
    QTreeWidget* list = page->Plugins();
    // All plug-ins are listed here, including the one that is not a messenger.
    EXPECT_EQ(Column(list, 0), (QStringList{"ICQ", "Jabber", "Server Tools"}));
    EXPECT_EQ(Column(list, 1), (QStringList{"1.2", "0.9", "2.0"}));
    EXPECT_EQ(list->headerItem()->text(2), "Author");
    // Nothing has been clicked yet, so there is no plug-in to describe or to configure.
    EXPECT_EQ(page->Title()->text(), "none");
    EXPECT_FALSE(page->Settings()->isEnabled());

    // The details keep the last clicked plug-in while another box is toggled.
    ClickCell(list, 0, 1);
    EXPECT_EQ(page->Title()->text(), "ICQ");
    EXPECT_EQ(page->Id()->text(), "15");
    EXPECT_EQ(page->Website()->text(), "https://icq.example/");
    EXPECT_EQ(page->Website()->URL(), "https://icq.example/");
    EXPECT_FALSE(page->Settings()->isEnabled());
    // Changes the box without a click, so the second row is toggled but not chosen.
    list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(page->Title()->text(), "ICQ");
    EXPECT_TRUE(sheet->ApplyButton()->isEnabled());

    // Only web addresses open: the other plug-in's ftp address is shown, not linked.
    page->ShowDetails(1);
    EXPECT_EQ(page->Website()->text(), "ftp://jabber.example/");
    EXPECT_EQ(page->Website()->URL(), "");
    EXPECT_FALSE(page->Website()->isEnabled());
    page->ShowDetails(2);
    EXPECT_EQ(page->Description()->text(), "Adds columns.");
    // A click on a disabled button would do nothing, so the test stops here rather than fail on
    // the next check.
    ASSERT_TRUE(page->Settings()->isEnabled());
    page->Settings()->click();
    // The plug-in is addressed by its id, 17, not by its row, 2.
    EXPECT_EQ(plugins.settingsOpened, std::vector<int>{17});
    page->Website()->OnClicked();
    EXPECT_TRUE(ui.urls.empty());

    // The user's own plug-in folder: off until the box asks for it.
    QCheckBox* userFolder = page->UserFolder();
    EXPECT_EQ(userFolder->text(), "Also load plug-ins from my data folder (at the next start)");
    EXPECT_FALSE(userFolder->isChecked());
    // Changes just the box; the setting follows with Apply below.
    userFolder->click();
    testsupport::SaveImage(testsupport::Grab(sheet.get()), "plugins");

    sheet->ApplyButton()->click();
    // Apply reports the state of all three plug-ins in row order, including the two whose boxes
    // did not change.
    EXPECT_EQ(plugins.activeCalls, (std::vector<std::pair<int, bool>>{{15, true}, {16, false}, {17, true}}));
    EXPECT_TRUE(CPluginHost::UserFolderWanted());
    // Shown again, the Connecting page lists only the messenger still active.
    ShowPage<CCfg2PropertyPage>(*sheet, OptionsSlot::Connecting);
    // The sheet was not built again, so the page has to read the list anew when it is shown.
    EXPECT_EQ(Column(connecting->Messengers(), 0), QStringList{"ICQ"});
}

TEST_F(LaunchPagesTest, ProductLinksComeFromSettingsAndAreDisabledWhileEmpty) {
    for (const char* url : {"", "https://qvox.example/plugins"}) {
        SCOPED_TRACE(url);
        // Written before the sheet is built, in both rounds, so the second replaces the address of
        // the first.
        CRegistrySettings::WriteString("Settings", "UrlPlugins", url);
        auto sheet = Sheet();
        auto* page = ShowPage<CCfg11PropertyPage>(*sheet, OptionsSlot::Plugins);
        EXPECT_EQ(page->MorePlugins()->URL(), url);
        // The first character of an empty text is the closing zero, so this expects an enabled
        // link for the second address and a disabled one for the first.
        EXPECT_EQ(page->MorePlugins()->isEnabled(), *url != 0);
        EXPECT_FALSE(page->Website()->isEnabled());  // no "UrlHomePage"
    }
}

TEST_F(LaunchPagesTest, ProgramListFlagsAddChangeDelete) {
    CExeAppList stored;
    ExeAppEntry waited;
    waited.file = "/usr/bin/voice";
    waited.parameters = "--quiet";
    // Two flags, shown as the letters "CW" in the first column. The second program has none and
    // shows an empty cell.
    waited.flags = ExeAppEntry::kOnConnect | ExeAppEntry::kWait;
    ExeAppEntry none;
    none.file = "/usr/bin/idle";
    stored.entries = {waited, none};
    CRegistrySettings::WriteExeAppList(stored);
    auto sheet = Sheet();
    auto* page = ShowPage<CCfg2PropertyPage>(*sheet, OptionsSlot::Connecting);
    QTreeWidget* list = page->Programs();
    EXPECT_EQ(Column(list, 0), (QStringList{"CW", ""}));
    // The cell is the file, a blank and the parameters, so a program without parameters ends in a
    // blank.
    EXPECT_EQ(Column(list, 1), (QStringList{"/usr/bin/voice --quiet", "/usr/bin/idle "}));

    std::vector<ExeAppEntry> asked;
    // Replaces the program dialog, which would otherwise wait for a user. It notes the entry it is
    // offered and returns a changed copy with the return flag added.
    page->editProgram = [&asked](const ExeAppEntry& entry) -> std::optional<ExeAppEntry> {
        asked.push_back(entry);
        ExeAppEntry edited = entry;
        edited.file = "/opt/new";
        edited.flags |= ExeAppEntry::kOnReturn;
        return edited;
    };
    // Change and Delete without a selection do nothing.
    list->clearSelection();
    // With no row selected there is no entry to offer, so the replaced dialog must not be called
    // and the page must not count as changed.
    page->ChangeProgram()->click();
    page->DeleteProgram()->click();
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(list->topLevelItemCount(), 2);
    EXPECT_FALSE(sheet->ApplyButton()->isEnabled());

    page->AddProgram()->click();
    ASSERT_EQ(asked.size(), 1u);
    // A new program starts with the connect flag set. The replacement adds the return flag, which
    // gives "CR".
    EXPECT_EQ(asked[0].flags, ExeAppEntry::kOnConnect);  // the dialog's defaults
    // Row 1 is the program without flags. After the change it has the return flag alone and shows
    // "R".
    list->topLevelItem(1)->setSelected(true);
    page->ChangeProgram()->click();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].file, "/usr/bin/idle");
    list->topLevelItem(0)->setSelected(true);
    page->DeleteProgram()->click();
    // Adding gave the rows CW, "" and CR, changing turned the middle one into R, and deleting the
    // first leaves R and CR.
    EXPECT_EQ(Column(list, 0), (QStringList{"R", "CR"}));
    sheet->OkButton()->click();
    CExeAppList back;
    // Reads the stored list back, so the test covers the way through the settings and not just the
    // page's own list.
    ASSERT_TRUE(CRegistrySettings::ReadExeAppList(back));
    ASSERT_EQ(back.entries.size(), 2u);
    EXPECT_EQ(back.entries[1].file, "/opt/new");
}

TEST_F(LaunchPagesTest, AwayTextDefaultAndCheatingDeathBrowse) {
    auto sheet = Sheet();
    auto* page = ShowPage<CCfg2PropertyPage>(*sheet, OptionsSlot::Connecting);
    // Both stay disabled until the box for changing the away text is checked.
    EXPECT_FALSE(page->AwayText()->isEnabled());
    EXPECT_FALSE(page->AwayDefault()->isEnabled());
    page->ChangeAwayText()->click();
    EXPECT_TRUE(page->AwayText()->isEnabled() && page->AwayDefault()->isEnabled());
    page->AwayText()->setPlainText("brb");
    // An edit not saved yet, to show that the Default button resets the away text and nothing
    // else.
    page->Minimize()->setChecked(true);
    page->AwayDefault()->click();
    EXPECT_TRUE(page->AwayText()->toPlainText().startsWith("------------------- QVOX Away Message"));
    EXPECT_TRUE(page->Minimize()->isChecked());

    chooser.answer = "/home/me/cd/cdeath.exe";
    page->CheatingDeathBrowse()->click();
    // The field takes a folder, so the file name is cut off the chosen path.
    EXPECT_EQ(page->CheatingDeathDir()->text(), "/home/me/cd");
    // A cancelled choice has to leave the folder from before.
    chooser.answer.reset();
    page->CheatingDeathBrowse()->click();
    EXPECT_EQ(page->CheatingDeathDir()->text(), "/home/me/cd");
    page->ConnectionExit()->setCurrentIndex(3);
    sheet->OkButton()->click();
    EXPECT_EQ(CRegistrySettings::ReadString("Settings", "CheatingDeathDir"), "/home/me/cd");
    // The row of the box is stored as its number. The default 9 is no expected value, so a missing
    // entry would be noticed.
    EXPECT_EQ(CRegistrySettings::ReadDword("Settings", "ConnectionExit", 9), 3u);
    // Stored as 1 because the test checked the box that unlocks the away text.
    EXPECT_EQ(CRegistrySettings::ReadDword("Settings", "ChangeICQMessage", 9), 1u);
    EXPECT_EQ(CRegistrySettings::ReadDword("Settings", "ICQMinimize", 9), 1u);
}

TEST_F(LaunchPagesTest, ProgramDialogRulesAndRunningPrograms) {
    ExeAppEntry entry;
    entry.flags = ExeAppEntry::kOnConnect;
    // A fixed list in place of the programs really running, with two paths that differ in case
    // alone and one name without a folder.
    const auto processes = [] {
        return std::vector<RunningProcess>{{{}, "/usr/bin/b"}, {{}, "/usr/bin/A"}, {{}, "/usr/bin/a"}, {{}, "x"}};
    };
    CExeAppDlg dialog(entry, &chooser, nullptr, processes);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), "Execute application...");
    QCheckBox* c = dialog.Flag(0);
    QCheckBox* w = dialog.Flag(2);
    QCheckBox* k = dialog.Flag(3);
    // All three can be used at first: the connect flag is set, and the other two do not exclude
    // each other until one of them is checked.
    EXPECT_TRUE(c->isChecked() && k->isEnabled() && w->isEnabled());
    w->click();
    EXPECT_TRUE(w->isChecked());
    // The boxes at index 2 and 3 exclude each other: checking one clears and disables the other,
    // and unchecking it enables the other again.
    EXPECT_FALSE(k->isChecked() || k->isEnabled());
    w->click();
    k->click();
    EXPECT_TRUE(k->isChecked());
    EXPECT_FALSE(w->isChecked() || w->isEnabled());
    c->click();
    // The box at index 3 also depends on the one at index 0. Clearing that one unchecks and
    // disables it, which in turn frees the box at index 2.
    EXPECT_FALSE(k->isChecked() || k->isEnabled());
    EXPECT_TRUE(w->isEnabled());
    c->click();
    // Leaves the boxes at index 0 and 2 checked, the state that Entry() should report below as
    // "CW".
    w->click();
    SaveImage(Grab(&dialog));

    // Typed before the list is filled, to show that filling it does not overwrite the user's text.
    dialog.File()->setEditText("/typed");
    dialog.FillRunning();
    QStringList items;
    for (int i = 0; i < dialog.File()->count(); ++i) items << dialog.File()->itemText(i);
    // Sorted without regard to case, with "/usr/bin/a" dropped as a repeat of "/usr/bin/A" and "x"
    // dropped because it has no folder.
    EXPECT_EQ(items, (QStringList{"/usr/bin/A", "/usr/bin/b"}));
    EXPECT_EQ(dialog.File()->currentText(), "/typed");
    chooser.answer = "/opt/game tool/run";
    // The button is found by its English caption, so this relies on the default language loaded by
    // the fixture.
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == "Browse...") button->click();
    dialog.Parameters()->setText("-v");
    dialog.Priority()->setCurrentIndex(4);
    dialog.RequiredRule()->setText("sv_x");
    // Entry() collects the values from the controls, so the dialog need not be closed with OK
    // first.
    const ExeAppEntry result = dialog.Entry();
    // The blank in the folder's name must not split the path into a file and parameters.
    EXPECT_EQ(result.file, "/opt/game tool/run");
    EXPECT_EQ(result.parameters, "-v");
    EXPECT_EQ(result.priority.GetKind(), CProcessPriority::Realtime);
    EXPECT_EQ(result.flags, ExeAppEntry::kOnConnect | ExeAppEntry::kWait);
    EXPECT_EQ(result.FlagLetters(), "CW");
    EXPECT_EQ(result.requiredRule, "sv_x");
}

TEST_F(LaunchPagesTest, MircChannelsEnableRuleAndDefaults) {
    auto sheet = Sheet();
    auto* page = ShowPage<CCfg4PropertyPage>(*sheet, OptionsSlot::Mirc);
    // Nothing is stored yet, so the page shows its default channels. They are visible but locked
    // until the channel type asks for them.
    EXPECT_EQ(page->Channels()->text(), "#channel1, #channel2");
    EXPECT_FALSE(page->Channels()->isEnabled());
    EXPECT_FALSE(page->MessageEdit(CCfg4PropertyPage::kAway)->isEnabled());
    // button() takes the id given in the group, and 1 is also the number stored as the channel
    // type below.
    page->ChannelType()->button(1)->click();
    EXPECT_TRUE(page->Channels()->isEnabled());
    page->MessageEnable(CCfg4PropertyPage::kAway)->click();
    page->MessageEnable(CCfg4PropertyPage::kReturn)->click();
    EXPECT_TRUE(page->MessageEdit(CCfg4PropertyPage::kAway)->isEnabled());
    EXPECT_TRUE(page->MessageDefault(CCfg4PropertyPage::kAway)->isEnabled());
    // The connect message was not enabled, so its Default button stays locked while the away
    // message's is free.
    EXPECT_FALSE(page->MessageDefault(CCfg4PropertyPage::kConnect)->isEnabled());
    page->NickEnable()->click();
    EXPECT_TRUE(page->Nick()->isEnabled());
    EXPECT_FALSE(page->ExtraConnect()->isEnabled());

    // A Default button keeps the other unsaved edits.
    page->MessageEdit(CCfg4PropertyPage::kAway)->setText("away edited");
    // The one text that the Default button below may replace. The away message and the nick are
    // edited as well, to show that they are left alone.
    page->MessageEdit(CCfg4PropertyPage::kReturn)->setText("return edited");
    page->Nick()->setText("Me^<GAMEACRONYM>");
    page->MessageDefault(CCfg4PropertyPage::kReturn)->click();
    EXPECT_EQ(page->MessageEdit(CCfg4PropertyPage::kReturn)->text(), "returned from playing <GAME> with QVOX");
    EXPECT_EQ(page->MessageEdit(CCfg4PropertyPage::kAway)->text(), "away edited");
    EXPECT_EQ(page->Nick()->text(), "Me^<GAMEACRONYM>");
    EXPECT_TRUE(page->ChannelType()->button(1)->isChecked());

    // Stops the test if the page has no such button, since the next line uses the pointer.
    ASSERT_TRUE(page->Connections());
    page->Connections()->click();
    EXPECT_EQ(ircDialogs, 1);
    sheet->ApplyButton()->click();
    // Shown with commas, stored with blanks: "#channel1, #channel2" becomes "#channel1 #channel2".
    EXPECT_EQ(CRegistrySettings::ReadString("Settings", "MIRCChannelList"), "#channel1 #channel2");
    EXPECT_EQ(CRegistrySettings::ReadString("Settings", "MIRCAwayMsg"), "away edited");
    EXPECT_EQ(CRegistrySettings::ReadDword("Settings", "MIRCChannelType", 9), 1u);
    EXPECT_EQ(CRegistrySettings::ReadDword("Settings", "MIRCReturnMsgEnable", 9), 1u);

    // In the field a backslash keeps a comma as part of a name, so "#a\,b, #c" is two channels and
    // is stored as "#a,b #c". The second pair is the empty list.
    for (const auto& [shown, stored] : {std::pair{"#a\\,b, #c", "#a,b #c"}, std::pair{"", ""}}) {
        page->Channels()->selectAll();
        // Typing an empty text would send no keys and leave the old one, so the field is cleared
        // first.
        QTest::keyClick(page->Channels(), Qt::Key_Backspace);
        QTest::keyClicks(page->Channels(), shown);
        sheet->ApplyButton()->click();
        // The default "unset" tells an empty stored list from a missing one.
        EXPECT_EQ(CRegistrySettings::ReadString("Settings", "MIRCChannelList", "unset"), stored);
    }
    // The old sheet is destroyed by this assignment and its pages with it, so page has to be
    // fetched again before it is used.
    sheet = Sheet();
    page = ShowPage<CCfg4PropertyPage>(*sheet, OptionsSlot::Mirc);
    // A stored empty list stays empty; the default channels must not come back.
    EXPECT_EQ(page->Channels()->text(), "");
}

// At a desktop font of 11 and 12 points, in English, German and French, the
// heads of the Connecting page's lists show their titles whole.
TEST_F(LaunchPagesTest, ListHeadsHoldTheirTitlesAtLargerFonts) {
    // 0x0407 and 0x040C are the Windows language identifiers for German and French. The casts give
    // all items one type, which the braced list needs.
    for (const uint16_t language : {CTranslator::kDefaultLanguage, uint16_t(0x0407), uint16_t(0x040C)}) {
        // Loaded before the sheet is built, so the column titles come out in this language.
        translator.LoadLanguage(language);
        for (const int points : {11, 12}) {
            SCOPED_TRACE(testing::Message() << std::hex << language << std::dec << " " << points << " pt");
            // Lasts for one round and has to be set before the sheet, which takes its column
            // widths from the font.
            ScopedFont font(QFont(QStringLiteral("DejaVu Sans"), points));
            auto sheet = Sheet();
            auto* page = ShowPage<CCfg2PropertyPage>(*sheet, OptionsSlot::Connecting);
            for (QTreeWidget* list : {page->Messengers(), page->Programs()}) {
                QHeaderView* header = list->header();
                const QImage grab = Grab(header);
                // Language, point size and control id together give each image its own name, so
                // none overwrites another.
                SaveImage(grab, std::to_string(language) + "-" + std::to_string(points) + "-" +
                                    std::to_string(ControlId(list)));
                for (int c = 0; c < header->count(); ++c) {
                    const QString title = list->headerItem()->text(c);
                    // The area of one title in the header's own coordinates, which are also those
                    // of the grab.
                    const QRect section(header->sectionViewportPosition(c), 0, header->sectionSize(c),
                                        header->height());
                    EXPECT_TRUE(ShowsWhole(grab, section, title, header->font(),
                                           header->palette().color(QPalette::ButtonText)))
                        << title.toStdString();
                }
            }
        }
    }
}

TEST_F(LaunchPagesTest, PagesLookTidyInBothPalettes) {
    // Without an address the link is disabled, and the contrast check at the end would look at a
    // link nobody can use.
    CRegistrySettings::WriteString("Settings", "UrlPlugins", "https://qvox.example/plugins");
    for (const auto& [name, palette] : {std::pair{"light", LightPalette()}, std::pair{"dark", DarkPalette()}}) {
        ScopedPalette scopedPalette(palette);
        auto sheet = Sheet();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        for (OptionsSlot slot : {OptionsSlot::Connecting, OptionsSlot::Mirc, OptionsSlot::Plugins}) {
            // The three slots hold different classes, so the loop uses the base class they share.
            COptionsPage* page = ShowPage<COptionsPage>(*sheet, slot);
            QApplication::processEvents();
            SCOPED_TRACE(std::string(name) + " " + std::to_string(page->PageId()));
            // Fills the details first, so the width check sees the texts of a real plug-in.
            if (slot == OptionsSlot::Plugins) static_cast<CCfg11PropertyPage*>(page)->ShowDetails(0);
            const QImage grab = Grab(sheet.get());
            SaveImage(grab, std::string(name) + "-" + std::to_string(page->PageId()));
            EXPECT_TRUE(ColorNear(ColorAt(grab, QPointF(2, sheet->height() - 2)), palette.color(QPalette::Window)));
            for (QWidget* control : page->findChildren<QWidget*>()) {
                const bool text = qobject_cast<QLabel*>(control) || qobject_cast<QAbstractButton*>(control);
                if (!text || !control->isVisible()) continue;
                // A control narrower than its size hint would show its text cut off. The message
                // names the control, as the loop runs over many.
                EXPECT_GE(control->width(), control->sizeHint().width()) << ControlText(control).toStdString();
            }
        }
        // The link reads on either window.
        auto* more = static_cast<CCfg11PropertyPage*>(sheet->Page(OptionsSlot::Plugins))->MorePlugins();
        // Lightness runs from 0 to 255, and the link must differ from the window by more than 60:
        // a link at 170 on a window at 240 passes with 70, one at 180 fails with exactly 60.
        EXPECT_GT(std::abs(more->palette().color(QPalette::WindowText).lightness() -
                           palette.color(QPalette::Window).lightness()),
                  60);
    }
}

}  // namespace
