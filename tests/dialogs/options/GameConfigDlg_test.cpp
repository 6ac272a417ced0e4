// The games page and the game settings dialog as windows, on an isolated
// settings file, a small game table and a game folder with maps: what the
// page lists, what the dialog shows and enables, what Apply, OK and Cancel
// write and in which order, the map scan, browsing, and the grabs.
#include "dialogs/options/GameConfigDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

#include "config/MapArchiveTestFiles.h"
#include "config/games/GameDef.h"
#include "dialogs/FileChooser.h"
#include "dialogs/options/GamesPage.h"
#include "dialogs/options/OptionsSheet.h"
#include "foundation/text/Translator.h"
#include "support/FakeUserInterface.h"
#include "support/IsolatedSettings.h"
#include "support/UiTestSupport.h"
#include "ui/ControlIds.h"
#include "ui/controls/PasswordEdit.h"

using namespace testsupport;

namespace {

// Windowed and Full screen hold each other's index, 2 and 1, so checking one unchecks the other;
// -1 stands for no such partner. The entry of null pointers ends the list and has to stay last.
const ParamListEntry kParamList[] = {
    {"Console", {"-console"}, -1, -1, nullptr},
    {"Windowed", {"-window"}, 2, -1, nullptr},
    {"Full screen", {"-full"}, 1, -1, nullptr},
    {nullptr, {nullptr}, -1, -1, nullptr},
};

constexpr int kHl = GameKind::HL, kQ3 = GameKind::Q3, kQ1 = GameKind::Q1;

// Records the order of the writes and passes them on to the game record.
class RecordingStore final : public options::GameSettingsStore {
public:
    // One word per setter call, in call order. An empty vector means that nothing was written
    // through the store.
    std::vector<std::string> calls;

    // Like the other overrides, this one notes the call and then calls the base class by its
    // qualified name. Without that second step the order would be recorded but the settings file
    // would stay unchanged, and the checks on stored values would fail.
    void SetGameDir(const CGameDef& game, std::string_view dir) override {
        calls.emplace_back("Dir");
        GameSettingsStore::SetGameDir(game, dir);
    }
    void SetExeFile(const CGameDef& game, std::string_view file) override {
        calls.emplace_back("EXEFile");
        GameSettingsStore::SetExeFile(game, file);
    }
    void SetParam(const CGameDef& game, std::string_view param) override {
        calls.emplace_back("Param");
        GameSettingsStore::SetParam(game, param);
    }
    void SetPriority(const CGameDef& game, int priority) override {
        calls.emplace_back("Priority");
        GameSettingsStore::SetPriority(game, priority);
    }
    void SetMapList(const CGameDef& game, const std::vector<std::string>& maps) override {
        calls.emplace_back("Maps");
        GameSettingsStore::SetMapList(game, maps);
    }
    void SetAccount(const CGameDef& game, std::string_view name, std::string_view password,
                    std::string_view player) override {
        calls.emplace_back("Account");
        GameSettingsStore::SetAccount(game, name, password, player);
    }
    // The one setter without a game: the value it writes is shared, not stored under a game's
    // prefix.
    void SetInGameQuery(bool on) override {
        calls.emplace_back("InGameQuery");
        GameSettingsStore::SetInGameQuery(on);
    }
};

// Stands in for the file window. An unset answer is a cancelled choice, and the last request is
// kept so that a test can look at its filters afterwards.
class FakeChooser final : public IOpenFileChooser {
public:
    std::optional<std::string> answer;
    Request request;
    std::optional<std::string> ChooseOpenFile(const Request& r) override {
        // Copied, since the caller's request need not outlive the call.
        request = r;
        return answer;
    }
};

// Gives every test the same two joinable games, one with a parameter list and no maps, the other
// with maps and an account but no parameter list, so that each part of the dialog is seen both
// enabled and disabled.
class GameConfigDlgTest : public ::testing::Test {
protected:
    GameConfigDlgTest() {
        translator.LoadLanguage(CTranslator::kDefaultLanguage);
        // The games are filled in on the table from StartNext() and take effect with
        // CommitGameTable(), so no dialog may be built before that call.
        auto next = CurrentGameTable().StartNext();
        CGameDef& hl = next->defs[kHl];
        hl.Name = "Half-Life";
        hl.DefaultFileName = "hl.exe";
        hl.ConnectType = ConnectType::HL;
        hl.ParamConnect[0] = "+connect";
        hl.ParamConnect[1] = "<CONNECTADDRPORT>";
        // Arena gets no list, so its check list is empty and disabled and its whole stored text
        // lands in the additional parameters.
        hl.ParamList = kParamList;
        hl.Flags = kGameConnect;
        CGameDef& q3 = next->defs[kQ3];
        q3.Name = "Arena";
        q3.DefaultFileName = "quake3.x86";
        q3.ConnectType = ConnectType::Parameter;
        q3.ParamAccount[0] = "+account";
        q3.ParamAccountValues = 3;  // name and password, no player
        // The map list type is what sets Arena apart for the Update button; Half-Life has none and
        // its button stays disabled.
        q3.MapListType = MapArchiveType::PK3;
        q3.MapListExtension = "bsp";
        q3.Flags = kGameConnect;
        // Has a name but not the kGameConnect flag, so the games page must leave it out and list
        // two games, not three.
        next->defs[kQ1].Name = "Not joinable";
        CommitGameTable(std::move(next));
        // The scan should turn "maps/q3dm1.bsp" inside baseq3/pak0.pk3 into "baseq3/q3dm1": the
        // folder of the archive, then the map's name without "maps/" and the extension.
        Put(gameDir / "baseq3" / "pak0.pk3", MakeZip({{"maps/q3dm1.bsp", ""}, {"maps/q3dm2.bsp", ""}}));
        // Set in the constructor's body because chooser is declared after services; by now both
        // are constructed.
        services.fileChooser = &chooser;
    }

    static void Put(const std::filesystem::path& file, const std::string& bytes) {
        // The temporary folder starts without "arena/baseq3", and writing a file does not create
        // its parent folders.
        std::filesystem::create_directories(file.parent_path());
        WriteFile(file, bytes);
    }
    // Replaces the text by key events, as a user would. setText() would not do, since QLineEdit
    // emits textEdited for typing but not for setText().
    static void Type(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    static QStringList Texts(const QListWidget* list) {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
        return texts;
    }
    // One character per row: "x.x" means that the first and third rows are checked and the second
    // is not.
    static QString Checks(const QListWidget* list) {
        QString checks;
        for (int i = 0; i < list->count(); ++i) checks += list->item(i)->checkState() == Qt::Checked ? 'x' : '.';
        return checks;
    }
    static std::string Setting(const std::string& name) { return CRegistrySettings::ReadString("Settings", name); }
    // The raw file, for checks that reading single values cannot make: that nothing at all
    // changed, or that a text appears nowhere in it.
    std::string SettingsBytes() const { return ReadFile(settings.SettingsFile()); }
    // Uses show() rather than exec(), so the test keeps control while the dialog is open. The
    // dialog has to be visible because isVisible() is false for the children of a hidden window.
    std::unique_ptr<CCfgGameDlg> Dialog(int kind) {
        auto dialog = std::make_unique<CCfgGameDlg>(kind, &chooser, nullptr, &store);
        dialog->show();
        return dialog;
    }

    // Members are built in this order and destroyed in reverse. scoped refers to translator,
    // gameDir lies under folder and services refers to ui, so each must stay below the one it
    // uses.
    CTranslator translator;
    ScopedTranslator scoped{translator};
    IsolatedSettings settings;
    ScopedGameTable table;
    TempDir folder;
    std::filesystem::path gameDir = folder / "arena";
    FakeUserInterface ui;
    OptionsServices services{ui};
    FakeChooser chooser;
    RecordingStore store;
};

TEST_F(GameConfigDlgTest, ShowsTheGameAndEnablesByItsConfiguration) {
    CRegistrySettings::WriteString("Settings", "Q3Param", "+set fs_game \"my mod\"");
    // Stored in another order than the list's, with "-dev" as a word the list does not know. The
    // dialog should check rows 0 and 2 and leave "-dev" as additional text.
    CRegistrySettings::WriteString("Settings", "HLParam", "-full -console -dev");
    CRegistrySettings::WriteDword("Settings", "HLPriority", 3);
    CRegistrySettings::WriteDword("Settings", "WONIDDBInGameQuery", 1);
    // A map that is not in the archive, so seeing it later proves that the dialog shows the stored
    // list and does not scan when it opens.
    CRegistrySettings::WriteString("Settings", "Q3Maps", "baseq3/old");
    g_GameDefs[kQ3].SetAccount("me", "s3cret", "");

    auto hl = Dialog(kHl);
    EXPECT_EQ(hl->windowTitle(), "Game Config: Half-Life");
    EXPECT_EQ(hl->File()->text(), "hl.exe");
    EXPECT_EQ(Texts(hl->Parameters()), (QStringList{"Console", "Windowed", "Full screen"}));
    EXPECT_EQ(Checks(hl->Parameters()), "x.x");
    EXPECT_TRUE(hl->Parameters()->isEnabled());
    EXPECT_EQ(hl->Additional()->text(), "-dev");
    // The checked entries come in list order, not in stored order: "-full -console -dev" turns
    // into "-console -full -dev". The connect template follows with its placeholder unfilled.
    EXPECT_EQ(hl->Preview()->toPlainText(), "hl.exe -console -full -dev +connect <CONNECTADDRPORT>");
    EXPECT_TRUE(hl->Preview()->isReadOnly());
    EXPECT_EQ(hl->Priority()->count(), 5);
    // The stored 3 is the row in the box, which counts from 0.
    EXPECT_EQ(hl->Priority()->currentText(), "High");
    EXPECT_TRUE(hl->InGameQuery()->isVisible());
    EXPECT_TRUE(hl->InGameQuery()->isChecked());
    EXPECT_EQ(hl->InGameQuery()->text(), "Enable in game WONID Database query (qvoxdb console command)");
    // Half-Life has neither a map list type nor account parameters, so the button and the three
    // account fields have nothing to work on.
    EXPECT_FALSE(hl->UpdateButton()->isEnabled());
    EXPECT_FALSE(hl->AccountName()->isEnabled());
    EXPECT_FALSE(hl->AccountPassword()->isEnabled());
    EXPECT_FALSE(hl->AccountPlayer()->isEnabled());
    // No address to send parameters to: no note.
    EXPECT_FALSE(hl->Note()->isVisible());
    EXPECT_FALSE(hl->ApplyButton()->isEnabled());
    // The grab needs a window that is really on the screen, so the test stops here if it never
    // gets there.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(hl.get()));
    SaveImage(Grab(hl.get()), "half-life");

    // Written after the Half-Life dialog was checked: that one had to hide the note, while this
    // one finds an address and shows it.
    CRegistrySettings::WriteString("Settings", "UrlFeedback", "params@example.org");
    auto q3 = Dialog(kQ3);
    EXPECT_FALSE(q3->InGameQuery()->isVisible());
    EXPECT_TRUE(q3->UpdateButton()->isEnabled());
    EXPECT_FALSE(q3->Parameters()->isEnabled());
    EXPECT_EQ(q3->Parameters()->count(), 0);
    // The quotes survive reading and joining, so "my mod" remains one parameter.
    EXPECT_EQ(q3->Additional()->text(), "+set fs_game \"my mod\"");
    // The account part stands in brackets, as an optional one. Arena has no connect template, so
    // the line ends with the blank that follows the parameters.
    EXPECT_EQ(q3->Preview()->toPlainText(), "quake3.x86 [+account] +set fs_game \"my mod\" ");
    EXPECT_EQ(Texts(q3->Maps()), QStringList{"baseq3/old"});
    EXPECT_TRUE(q3->AccountName()->isEnabled());
    EXPECT_TRUE(q3->AccountPassword()->isEnabled());
    // ParamAccountValues is 3, which leaves the player name out.
    EXPECT_FALSE(q3->AccountPlayer()->isEnabled());
    EXPECT_EQ(q3->AccountName()->text(), "me");
    // The password is only ever shown as masks.
    EXPECT_EQ(q3->AccountPassword()->echoMode(), QLineEdit::Password);
    // Password() gives the real text while displayText() gives what is painted, so the two must
    // differ.
    EXPECT_EQ(q3->AccountPassword()->Password(), "s3cret");
    EXPECT_NE(q3->AccountPassword()->displayText(), "s3cret");
    EXPECT_TRUE(q3->Note()->isVisible());
    EXPECT_TRUE(q3->Note()->text().contains("params@example.org"));
    EXPECT_EQ(q3->Priority()->currentText(), "Unchanged");
    // Opening and showing two dialogs must not write anything.
    EXPECT_TRUE(store.calls.empty());
}

TEST_F(GameConfigDlgTest, CaptionIsTranslated) {
    // 0x0407 is the Windows language identifier for German. It is loaded before the dialog is
    // built, so the captions come out translated while the game's own name stays as it is.
    translator.LoadLanguage(0x0407);
    auto dialog = Dialog(kQ3);
    EXPECT_EQ(dialog->windowTitle(), "Spielkonfiguration: Arena");
    EXPECT_EQ(dialog->Priority()->itemText(4), "Echtzeit");
    EXPECT_EQ(dialog->UpdateButton()->text(), "Aktualisieren");
}

TEST_F(GameConfigDlgTest, OkWithoutChangeWritesNothing) {
    CRegistrySettings::WriteString("Settings", "HLDir", "/games/hl");
    CRegistrySettings::WriteString("Settings", "HLParam", "-console");
    // Taken after the two values are stored and before the dialog exists. Comparing the whole file
    // also catches writes that do not go through the store.
    const std::string before = SettingsBytes();
    auto dialog = Dialog(kHl);
    dialog->OkButton()->click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // The dialog shows defaults that are not stored, such as "hl.exe"; an OK that wrote without
    // looking for changes would put them into the file.
    EXPECT_TRUE(store.calls.empty());
    EXPECT_EQ(SettingsBytes(), before);
}

TEST_F(GameConfigDlgTest, ApplyWritesInOrderAndCancelKeepsIt) {
    auto dialog = Dialog(kHl);
    Type(dialog->Dir(), "/games/hl");
    EXPECT_TRUE(dialog->ApplyButton()->isEnabled());
    // Checking Full screen unchecks Windowed; unchecking checks nothing.
    dialog->Parameters()->item(1)->setCheckState(Qt::Checked);
    dialog->Parameters()->item(2)->setCheckState(Qt::Checked);
    EXPECT_EQ(Checks(dialog->Parameters()), "..x");
    // From "..x" this goes to "...", then row 0 gives "x.." and row 1 gives "xx.", as Console has
    // no partner to uncheck.
    dialog->Parameters()->item(2)->setCheckState(Qt::Unchecked);
    dialog->Parameters()->item(0)->setCheckState(Qt::Checked);
    dialog->Parameters()->item(1)->setCheckState(Qt::Checked);
    EXPECT_EQ(Checks(dialog->Parameters()), "xx.");
    Type(dialog->Additional(), "+map \"de dust\"");
    // Nothing is applied yet, so the preview must follow the controls and not the stored settings.
    EXPECT_EQ(dialog->Preview()->toPlainText(),
              "hl.exe -console -window +map \"de dust\" +connect <CONNECTADDRPORT>");
    dialog->Priority()->setCurrentIndex(4);
    dialog->InGameQuery()->click();

    dialog->ApplyButton()->click();
    // One change is enough for the whole set to be written. The map list and the account were not
    // touched here and are in the sequence all the same.
    EXPECT_EQ(store.calls, (std::vector<std::string>{"Dir", "EXEFile", "Param", "Priority", "Maps", "Account",
                                                     "InGameQuery"}));
    EXPECT_FALSE(dialog->ApplyButton()->isEnabled());
    EXPECT_EQ(Setting("HLDir"), "/games/hl");
    EXPECT_EQ(Setting("HLEXEFile"), "hl.exe");
    EXPECT_EQ(Setting("HLParam"), "-console -window +map \"de dust\"");
    // The default 9 differs from the expected 4, so a value that was never written cannot pass for
    // a right one.
    EXPECT_EQ(CRegistrySettings::ReadDword("Settings", "HLPriority", 9), 4u);
    EXPECT_EQ(CRegistrySettings::ReadDword("Settings", "WONIDDBInGameQuery", 9), 1u);

    // A second Apply without a change writes nothing; Cancel keeps Apply's values.
    store.calls.clear();
    // The button is disabled after the first Apply, and click() on a disabled button does nothing.
    dialog->ApplyButton()->click();
    // Typing is a new change, so there is something for Cancel to drop.
    Type(dialog->Dir(), "/elsewhere");
    dialog->CancelButton()->click();
    EXPECT_TRUE(store.calls.empty());
    EXPECT_EQ(Setting("HLDir"), "/games/hl");
    // Read again: the same checks and words.
    auto again = Dialog(kHl);
    EXPECT_EQ(Checks(again->Parameters()), "xx.");
    EXPECT_EQ(again->Additional()->text(), "+map \"de dust\"");
    EXPECT_EQ(again->Priority()->currentIndex(), 4);
}

TEST_F(GameConfigDlgTest, UpdateScansTheTypedFolderAndTheAccountIsProtected) {
    auto dialog = Dialog(kQ3);
    EXPECT_EQ(dialog->Maps()->count(), 0);
    Type(dialog->Dir(), QString::fromStdString(gameDir.string()));
    // The folder is in the edit field but not in the settings, so the scan has to take it from the
    // field.
    dialog->UpdateButton()->click();
    EXPECT_EQ(Texts(dialog->Maps()), (QStringList{"baseq3/q3dm1", "baseq3/q3dm2"}));
    EXPECT_EQ(Setting("Q3Dir"), "");  // typed, not applied
    Type(dialog->AccountName(), "me");
    Type(dialog->AccountPassword(), "pa ss");
    dialog->OkButton()->click();
    // No "InGameQuery" at the end: Arena's dialog does not show that box and must not write its
    // value.
    EXPECT_EQ(store.calls, (std::vector<std::string>{"Dir", "EXEFile", "Param", "Priority", "Maps", "Account"}));
    EXPECT_EQ(Setting("Q3Dir"), gameDir.string());
    // The maps are stored as one text, separated by blanks.
    EXPECT_EQ(Setting("Q3Maps"), "baseq3/q3dm1 baseq3/q3dm2");
    platform::RegValue stored;
    // Read as a raw value to see its type: the password is kept as binary data and not as a
    // string.
    CRegistrySettings::OpenKey("Settings").QueryValue("Q3AccountPassword", stored);
    EXPECT_EQ(stored.type, platform::kRegBinary);
    EXPECT_EQ(SettingsBytes().find("pa ss"), std::string::npos);
    std::string name, password, player;
    // The game record must still give back the readable password, blank included.
    g_GameDefs[kQ3].GetAccount(name, password, player);
    EXPECT_EQ(name, "me");
    EXPECT_EQ(password, "pa ss");
    // Getting the default 7 back shows that the value does not exist.
    EXPECT_EQ(CRegistrySettings::ReadDword("Settings", "WONIDDBInGameQuery", 7), 7u);
}

TEST_F(GameConfigDlgTest, BrowseTakesFileAndFolder) {
    auto dialog = Dialog(kHl);
    // The chooser's answer is still unset, so the fields stay as they are and Apply stays
    // disabled. The request is recorded even so.
    dialog->BrowseButton()->click();  // cancelled
    EXPECT_FALSE(dialog->ApplyButton()->isEnabled());
    ASSERT_EQ(chooser.request.filters.size(), 3u);
    EXPECT_EQ(chooser.request.filters[0].label, "Half-Life EXE-Files");
    EXPECT_EQ(chooser.request.filters[0].pattern, "hl.exe");
    EXPECT_TRUE(chooser.request.filters[1].executables);
    EXPECT_EQ(chooser.request.filters[2].label, "All files");
    EXPECT_FALSE(chooser.request.filters[2].executables);

    chooser.answer = "/opt/games/hl/hl_linux";
    dialog->BrowseButton()->click();
    // The chosen path is split at its last slash: the folder goes to one field and the file name
    // to the other.
    EXPECT_EQ(dialog->Dir()->text(), "/opt/games/hl");
    EXPECT_EQ(dialog->File()->text(), "hl_linux");
    // Two blanks before "+connect", because the parameter text between them is empty.
    EXPECT_EQ(dialog->Preview()->toPlainText(), "hl_linux  +connect <CONNECTADDRPORT>");
    EXPECT_TRUE(dialog->ApplyButton()->isEnabled());
}

TEST_F(GameConfigDlgTest, PageListsJoinableGamesAndShowsTheNewFolder) {
    for (const auto& [name, palette] : {std::pair{"light", LightPalette()}, std::pair{"dark", DarkPalette()}}) {
        SCOPED_TRACE(name);
        // Set anew in each round, since the dialog's OK in the first round stores "/new/light".
        CRegistrySettings::WriteString("Settings", "Q3Dir", "/old/arena");
        // In place before the sheet is built and restored at the end of the round.
        ScopedPalette scopedPalette(palette);
        COptionsSheet sheet(StandardOptionsPages(), services, nullptr);
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        EXPECT_EQ(sheet.Tabs()->tabText(0), "Games");
        auto* page = static_cast<CCfg9PropertyPage*>(sheet.Page(OptionsSlot::Games));
        ASSERT_EQ(sheet.CurrentPage(), page);
        QTreeWidget* games = page->Games();
        ASSERT_EQ(games->topLevelItemCount(), 2);
        EXPECT_EQ(games->topLevelItem(0)->text(0), "Arena");
        EXPECT_EQ(games->topLevelItem(0)->text(1), "/old/arena");
        EXPECT_EQ(games->topLevelItem(1)->text(0), "Half-Life");
        EXPECT_FALSE(games->topLevelItem(0)->icon(0).isNull());
        EXPECT_EQ(games->headerItem()->text(0), "Game");
        const QImage grab = Grab(&sheet);
        SaveImage(grab, std::string("page-") + name);
        // A point near the lower left corner, where no control lies, so it shows the bare window
        // colour.
        EXPECT_TRUE(ColorNear(ColorAt(grab, QPointF(2, sheet.height() - 2)), palette.color(QPalette::Window)));

        // A double click opens the game's dialog; the folder typed there shows
        // once it closes.
        bool seen = false;
        // The double click below runs the dialog's own event loop and returns once it is closed,
        // so the checks are queued beforehand and run inside that loop. The name and the palette
        // are captured with initializers because C++17 lambdas cannot capture structured bindings
        // directly.
        QTimer::singleShot(0, [&, name = std::string(name), &palette = palette] {
            auto* dialog = qobject_cast<CCfgGameDlg*>(QApplication::activeModalWidget());
            // A failed assertion leaves just this lambda. seen then stays false and the test
            // reports that as well.
            ASSERT_NE(dialog, nullptr);
            seen = true;
            EXPECT_EQ(dialog->windowTitle(), "Game Config: Arena");
            QApplication::processEvents();
            const QImage dialogGrab = Grab(dialog);
            SaveImage(dialogGrab, "dialog-" + name);
            EXPECT_TRUE(ColorNear(ColorAt(dialogGrab, QPointF(2, dialog->height() - 2)),
                                  palette.color(QPalette::Window)));
            for (QWidget* control : dialog->findChildren<QWidget*>()) {
                const bool text = qobject_cast<QLabel*>(control) || qobject_cast<QAbstractButton*>(control);
                if (!text || !control->isVisible() || control == dialog->Note()) continue;
                // A label or button narrower than its size hint would have its text cut off. The
                // note is left out of this check.
                EXPECT_GE(control->width(), control->sizeHint().width()) << ControlText(control).toStdString();
            }
            Type(dialog->Dir(), "/new/" + QString::fromStdString(name));
            // Closes the dialog, which lets the waiting double click return.
            dialog->OkButton()->click();
        });
        const QRect row = games->visualItemRect(games->topLevelItem(0));
        // Mouse events go to the viewport, because visualItemRect() gives coordinates in it and
        // the tree's rows are painted there.
        QTest::mouseClick(games->viewport(), Qt::LeftButton, {}, row.center());
        QTest::mouseDClick(games->viewport(), Qt::LeftButton, {}, row.center());
        EXPECT_TRUE(seen);
        // The same sheet is still open, so the page itself has to refresh the row.
        EXPECT_EQ(games->topLevelItem(0)->text(1), "/new/" + QString::fromStdString(name));
    }
}

}  // namespace
