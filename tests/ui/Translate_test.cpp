/*
 * Checks how strings reach widgets and menus: a control or action carries a numeric id and a
 * template text, and a leading "!" in that template marks it for translation. The tests tag small
 * dialogs, bars and menus through SetControlId, run the translate calls and compare the shown
 * texts, return counts and console warnings. Those calls are not handed a translator, so a
 * ScopedTranslator has to be in place first. Most expected texts come from the German table, with
 * the English one as fallback.
 */
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFontDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <map>

#include "foundation/text/Resources.h"
#include "foundation/text/StringTableCheck.h"
#include "foundation/text/Translator.h"
#include "support/ConsoleCapture.h"
#include "support/UiTestSupport.h"
#include "ui/ControlIds.h"
#include "ui/QtTexts.h"
#include "ui/WindowTranslator.h"

using namespace testsupport;

namespace {
// A test language: German strings over a small English table.
const std::map<std::string, std::string> kTestTables = {
    {"en",
     "1\tOK\n2\tCancel\n100\tServer list:\n101\tIP/Port:\n102\tShort\n103\tTiny\n300\tTitle\n61378\t&File\n"
     "200\tRefresh\\tF5\\tRefresh server list...\\nRefresh server list\n201\tView Connect Log\n"
     "202\tOpen\\tOpens a list\n400\tAll files\n"},
    {"de",
     "1\tGut\n2\tAbbruch\n100\tServerliste:\n102\tKurz\n103\tWinzig\n61378\t&Datei\n"
     "200\tAktualisieren\\tF5\\tServerliste aktualisieren...\\nServerliste aktualisieren\n"
     "201\tVerbindungsprotokoll anzeigen\n202\tÖffnen\\tÖffnet eine Liste\n400\tAlle Dateien\n"},
};

// The loader returns nullopt for a language that has no table. 0x0407 is the Windows language id
// of German (Germany), so the "de" strings win and ids found only in "en", such as 101 and 300,
// fall back to English.
CTranslator TestTranslator() {
    CTranslator translator([](std::string_view code) -> std::optional<std::string> {
        auto it = kTestTables.find(std::string(code));
        if (it == kTestTables.end()) return std::nullopt;
        return it->second;
    });
    translator.LoadLanguage(0x0407);
    return translator;
}

}  // namespace

TEST(TranslateWindow, ControlsFollowTheRules) {
    CTranslator translator = TestTranslator();
    ScopedTranslator scoped(translator);
    ConsoleCapture console;

    struct Case {
        int id;
        const char* templateText;
        const char* shown;
        bool nested;  // inside a group box
    };
    const Case cases[] = {
        {1, "Close", "Gut", false},          // OK buttons always show string 1
        {1, "Connect", "Gut", true},
        {2, "Abort", "Abbruch", false},
        {0, "!Zero", "!Zero", false},        // ids 0 and -1 never
        {-1, "!Static", "!Static", true},
        {100, "", "", false},                // empty texts never
        {100, "!Server list:", "Serverliste:", true},
        {101, "!IP/Port:", "IP/Port:", false},  // English when German lacks it
        {7, "!Missing", "Missing", true},     // no string: the mark goes, with a warning
        {100, "Server list:", "Server list:", false},  // not marked
    };
    QDialog dialog;
    // String 300 exists only in the English table, so the expected title "Title" also proves the
    // fallback for window titles.
    SetControlId(&dialog, 300, QStringLiteral("!Dialog"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* group = new QGroupBox;
    auto* groupLayout = new QVBoxLayout(group);
    layout->addWidget(group);
    std::vector<QPushButton*> controls;
    for (const Case& c : cases) {
        auto* button = new QPushButton;
        // SetControlId shows the template as the button's text as well as storing it, so rows that
        // must not be translated can be compared with their template.
        SetControlId(button, c.id, QString::fromUtf8(c.templateText));
        (c.nested ? groupLayout : layout)->addWidget(button);
        controls.push_back(button);
    }
    // A page that translates itself is left alone, and so are its children.
    auto* page = new QWidget;
    // The label inside has a valid mark and id 100, so without this call on its parent it would
    // turn into "Serverliste:".
    SetTranslatesItself(page);
    auto* pageLabel = new QLabel(page);
    SetControlId(pageLabel, 100, QStringLiteral("!Page"));
    layout->addWidget(page);

    // The six are both buttons with id 1, the one with id 2, the marked 100 and 101, and id 7. The
    // last counts although it has no string, because its mark is still taken off.
    EXPECT_EQ(TranslateDialog(&dialog, 300), 7);  // the title and six controls
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Title"));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(controls[i]->text(), QString::fromUtf8(cases[i].shown)) << cases[i].templateText;
    EXPECT_EQ(pageLabel->text(), QStringLiteral("!Page"));
    // Exactly one warning is expected: falling back to English for 101 and 300 is silent, and so
    // are the skipped ids, empty texts and unmarked texts.
    EXPECT_EQ(console.Text(), "Warning: Can't find string 7\n");

    // Translating again gives the same texts (templates are kept).
    EXPECT_EQ(TranslateDialog(&dialog, 300), 7);
    // Index 6 is the marked row with id 100. Its shown text no longer has a "!", so the second
    // pass can only work from the stored template.
    EXPECT_EQ(controls[6]->text(), QStringLiteral("Serverliste:"));

    // Texts set at run time without a mark.
    auto* runtime = new QLabel(QStringLiteral("All files"));
    layout->addWidget(runtime);
    // The label has no id. It is found because its text equals the English string 400, and it then
    // gets the German string of the same id.
    EXPECT_EQ(TranslateChildTexts(&dialog, 400), 1);
    EXPECT_EQ(runtime->text(), QStringLiteral("Alle Dateien"));
    // String 101 is missing in German, so the English and the translated text are equal and
    // nothing is counted, though a button does show "IP/Port:".
    EXPECT_EQ(TranslateChildTexts(&dialog, 101), 0);  // same text in both languages
}

TEST(TranslateWindow, MissingOkStringKeepsTheButtonText) {
    // Without string 1 an unmarked OK button keeps its whole text; only a
    // leading "!" is ever dropped.
    CTranslator translator([](std::string_view code) -> std::optional<std::string> {
        // The only table holds string 5, so looking up 1 and 2 fails in every language.
        if (code == "en") return std::string("5\tfive\n");
        return std::nullopt;
    });
    translator.LoadLanguage(0x0409);
    ScopedTranslator scoped(translator);
    ConsoleCapture console;
    QPushButton close, marked;
    SetControlId(&close, 1, QStringLiteral("Close"));
    SetControlId(&marked, 2, QStringLiteral("!Abort"));
    // The result is true even though string 1 is missing and the text stays as it was.
    EXPECT_TRUE(TranslateControl(nullptr, &close, nullptr, 1, nullptr));
    EXPECT_TRUE(TranslateControl(nullptr, &marked, nullptr, 2, nullptr));
    EXPECT_EQ(close.text(), QStringLiteral("Close"));
    EXPECT_EQ(marked.text(), QStringLiteral("Abort"));
    EXPECT_EQ(console.Text(), "Warning: Can't find string 1\nWarning: Can't find string 2\n");
}

namespace {
// One row with a label and an edit that takes all spare width, so the edit's left edge shows how
// wide the label is. The layout makes both children of the widget, which deletes them.
struct Bar {
    QWidget widget;
    QLabel* label = new QLabel;
    QLineEdit* edit = new QLineEdit;
    Bar(int id, const QString& templateText) {
        auto* layout = new QHBoxLayout(&widget);
        layout->addWidget(label);
        layout->addWidget(edit, 1);
        SetControlId(label, id, templateText);
        widget.resize(400, 40);
    }
    // Activating the layout applies pending size changes at once; without it the geometry could be
    // stale, as no event loop runs here.
    int EditLeft() {
        widget.layout()->activate();
        return edit->geometry().left();
    }
};
}  // namespace

TEST(TranslateWindow, GroupLabelsShareTheWidestText) {
    CTranslator translator = TestTranslator();
    ScopedTranslator scoped(translator);

    // Every translation of the group is shorter than the template: the label
    // shrinks and its neighbour moves left by as much.
    Bar bar(102, QStringLiteral("!A much longer template text than any translation"));
    const int before = bar.EditLeft();
    const ControlGroups groups = {{102, 103}};
    int delta = 0;
    EXPECT_EQ(TranslateWindow(&bar.widget, 0, &groups, &delta), 1);
    EXPECT_LT(delta, 0);
    // The delta is signed: if the edit's left edge went from 300 to 60, it would be -240.
    EXPECT_EQ(bar.EditLeft() - before, delta);
    EXPECT_EQ(bar.label->text(), QStringLiteral("Kurz"));

    // The same id in two groups is fitted once per group.
    Bar twice(102, QStringLiteral("!A much longer template text than any translation"));
    const ControlGroups both = {{102, 103}, {103, 102}};
    int twiceDelta = 0;
    TranslateWindow(&twice.widget, 0, &both, &twiceDelta);
    // The delta adds up over the groups, so the same shrink is counted twice, while the label's
    // own minimum width ends up the same as with one group.
    EXPECT_EQ(twiceDelta, 2 * delta);
    EXPECT_EQ(twice.label->minimumWidth(), bar.label->minimumWidth());
}

TEST(TranslateMenu, PopupAndCommandRules) {
    CTranslator translator = TestTranslator();
    ScopedTranslator scoped(translator);

    QMenu bar;
    // Popups have id 0, so their string id has to come from the title itself: "!NAME=61378 text"
    // asks for string 61378. A title that breaks this form stays whole, including its "!".
    auto popup = [&](const QString& title) {
        QMenu* menu = bar.addMenu(QString());
        SetControlId(menu->menuAction(), 0, title);
        return menu;
    };
    QMenu* file = popup(QStringLiteral("!ID_FILE_POPUP=61378 &File"));
    QMenu* import = popup(QStringLiteral("!Import\tImports a server list"));
    QMenu* tooBig = popup(QStringLiteral("!ID_BIG=99999 Big"));
    QMenu* notDigits = popup(QStringLiteral("!ID_BAD=61378x Bad"));
    QMenu* noBlank = popup(QStringLiteral("!ID_FILE_POPUP=61378"));
    auto command = [&](QMenu* menu, int id, const QString& text) {
        QAction* action = menu->addAction(QString());
        SetControlId(action, id, text);
        return action;
    };
    QAction* refresh = command(file, 200, QStringLiteral("!Refresh"));
    // These states are set before translating to show that only the texts change.
    refresh->setCheckable(true);
    refresh->setChecked(true);
    refresh->setEnabled(false);
    QAction* log = command(file, 201, QStringLiteral("!View Connect Log"));
    QAction* open = command(file, 202, QStringLiteral("!Open"));
    // There is no string 203. Unlike a control, a command without a string keeps its "!" in the
    // text.
    QAction* reload = command(file, 203, QStringLiteral("!Reload Config Files"));
    QAction* plain = command(file, 202, QStringLiteral("Open"));
    file->addSeparator();
    QMenu* sub = file->addMenu(QString());
    SetControlId(sub->menuAction(), 0, QStringLiteral("!ID_SUB=61378 Sub"));

    TranslateMenu(&bar);
    EXPECT_EQ(file->title(), QStringLiteral("&Datei"));
    EXPECT_EQ(sub->title(), QStringLiteral("&Datei"));  // sub-menus first
    EXPECT_EQ(import->title(), QStringLiteral("!Import\tImports a server list"));
    EXPECT_EQ(tooBig->title(), QStringLiteral("!ID_BIG=99999 Big"));
    EXPECT_EQ(notDigits->title(), QStringLiteral("!ID_BAD=61378x Bad"));
    EXPECT_EQ(noBlank->title(), QStringLiteral("!ID_FILE_POPUP=61378"));
    // String 200 splits into three parts: "Aktualisieren", a tab and "F5" stay as the menu text,
    // the part after the next tab is the status tip, and the part after the line break is the tool
    // tip.
    EXPECT_EQ(refresh->text(), QStringLiteral("Aktualisieren\tF5"));
    EXPECT_EQ(refresh->statusTip(), QStringLiteral("Serverliste aktualisieren..."));
    EXPECT_EQ(refresh->toolTip(), QStringLiteral("Serverliste aktualisieren"));
    EXPECT_TRUE(refresh->isChecked());
    EXPECT_FALSE(refresh->isEnabled());
    EXPECT_EQ(ControlId(refresh), 200);
    EXPECT_EQ(log->text(), QStringLiteral("Verbindungsprotokoll anzeigen"));
    // String 202 has a single tab, and what follows it becomes the status tip, not a key shown in
    // the menu.
    EXPECT_EQ(open->text(), QStringLiteral("Öffnen"));
    EXPECT_EQ(open->statusTip(), QStringLiteral("Öffnet eine Liste"));
    EXPECT_EQ(reload->text(), QStringLiteral("!Reload Config Files"));
    EXPECT_EQ(plain->text(), QStringLiteral("Open"));

    // Menus translate before they show.
    QMenu later;
    QAction* again = command(&later, 201, QStringLiteral("!View Connect Log"));
    TranslateMenuOnShow(&later);
    // Emitting the signal by hand does what opening the menu would do, without showing a window.
    emit later.aboutToShow();
    EXPECT_EQ(again->text(), QStringLiteral("Verbindungsprotokoll anzeigen"));
}
