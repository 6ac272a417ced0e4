/*
 * Checks the embedded language tables as data and then the texts that real widgets show once a
 * table is loaded. The first tests parse tables and compare them with English or with themselves.
 * The later ones hold a Language object, which loads one table and installs a Qt translator, and
 * then build widgets and compare their texts with that table. The Language object has to exist
 * before the widgets, as they fetch their texts while they are built, and Qt widgets need a
 * running QApplication.
 */
#include <QApplication>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

#include "foundation/text/Resources.h"
#include "foundation/text/StringTableCheck.h"
#include "foundation/text/Translator.h"
#include "support/UiTestSupport.h"
#include "ui/ControlIds.h"
#include "ui/QtTexts.h"
#include "ui/WindowTranslator.h"

using namespace testsupport;

namespace {
// Looks up the resource by language code, so "de" reads lang/de.txt. If it is absent the test is
// marked as failed and an empty table comes back, so the caller's own checks still run. The
// problems pointer goes to the parser as it is; one caller passes nullptr because it does not read
// the messages.
StringTable EmbeddedTable(const char* code, std::vector<std::string>* problems) {
    StringTable table;
    auto text = FindEmbeddedResource(std::string("lang/") + code + ".txt");
    // An ASSERT would not compile here, since it returns without a value and this function returns
    // a table. That is why the text is tested once more below.
    EXPECT_TRUE(text.has_value()) << code;
    if (text) ParseStringTable(*text, table, problems);
    return table;
}

StringTable Parse(const char* text) {
    StringTable table;
    ParseStringTable(text, table);
    return table;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

// Gathers the problems of all languages and fails once with the full list, so a single run shows
// everything that has to be changed in the tables.
TEST(StringTables, EveryLanguageMatchesEnglish) {
    std::vector<std::string> problems;
    const StringTable english = EmbeddedTable("en", &problems);
    for (const TranslatorLanguage& language : TranslatorLanguages()) {
        const std::string file = std::string(language.code) + ".txt";
        std::vector<std::string> parsing;
        const StringTable table = EmbeddedTable(language.code, &parsing);
        // Parser messages get the file name put in front here, while CheckStringTable is handed
        // the name and writes it into its messages itself.
        for (const std::string& problem : parsing) problems.push_back(file + ": " + problem);
        for (const std::string& problem : CheckStringTable(english, table, file)) problems.push_back(problem);
    }
    std::string all;
    for (const std::string& problem : problems) all += problem + "\n";
    EXPECT_TRUE(problems.empty()) << all;
    // Every Qt text and the two bar labels have their strings.
    for (const QtTextId& entry : QtTextIds()) EXPECT_TRUE(english.count(entry.id)) << entry.source;
    EXPECT_TRUE(english.count(11363) && english.count(61376));
}

// The notes quote a button and a page by name. The names are taken from the same table, so
// renaming either one in a language without changing its notes fails here.
TEST(StringTables, LogNotesNameTheButtonAndPageInTheirOwnWords) {
    constexpr uint16_t kNotes[] = {159, 61305};
    for (const TranslatorLanguage& language : TranslatorLanguages()) {
        SCOPED_TRACE(language.code);
        const StringTable table = EmbeddedTable(language.code, nullptr);
        // The at calls below need both ids. A missing one ends the whole test, the remaining
        // languages included.
        ASSERT_TRUE(table.count(61307) && table.count(61228));
        // "Get Log (Internet)": the button's words without the way the log takes.
        const std::string& button = table.at(61307);
        // Searching from the end cuts at the last bracket only. A text without " (" gives npos,
        // and substr then keeps all of it.
        const std::string buttonWords = button.substr(0, button.rfind(" ("));
        const std::string& page = table.at(61228);
        for (uint16_t id : kNotes) {
            const std::string& note = table.at(id);
            // The quotation marks are part of the search, so the name must stand in the note
            // whole: "Get Logs" would not pass for "Get Log".
            EXPECT_NE(note.find('"' + buttonWords + '"'), std::string::npos) << id << ": " << note;
            EXPECT_NE(note.find('"' + page + '"'), std::string::npos) << id << ": " << note;
        }
        EXPECT_EQ(table.at(61304).find("entern"), std::string::npos) << table.at(61304);
    }
}

TEST(StringTables, CheckNamesFileAndId) {
    // The doubled backslash reaches the parser as a backslash and a t, which it turns into a tab
    // inside the text. The single \t separates the id from its string.
    const StringTable english = Parse("5\tHello %s, %d\n6\tRefresh\\tF5\\tRefresh list\n7\t&File\n8\t100%% sure\n");
    // A correct translation may change every word. String 8 may even drop its %%, because that
    // takes no argument.
    EXPECT_TRUE(CheckStringTable(english, Parse("5\tHallo %s, %d\n6\tNeu\\tF5\\tListe\n7\t&Datei\n8\tganz\n"),
                                 "de.txt")
                    .empty());
    struct Case {
        const char* table;
        const char* problem;
    };
    // Each table breaks a single rule, so exactly one message is expected. In the second one %s
    // and %d have changed places, giving the kinds "is" for "si"; printf would then read a number
    // as a pointer.
    const Case cases[] = {
        {"6\tNeu\\tF5\\tListe\n7\t&Datei\n8\tx\n", "de.txt: string 5 is missing"},
        {"5\tHallo %d, %s\n6\tNeu\\tF5\\tListe\n7\t&Datei\n8\tx\n",
         "de.txt: string 5 takes arguments \"is\", English \"si\""},
        {"5\tHallo %s, %d\n6\tNeu\\tListe\n7\t&Datei\n8\tx\n",
         "de.txt: string 6 has 1 tabs and 0 line feeds, English 2 and 0"},
        {"5\tHallo %s, %d\n6\tNeu\\tF5\\tListe\n7\tDatei\n8\tx\n", "de.txt: string 7 has 0 \"&\", English 1"},
        {"5\tHallo %s, %d\n6\tNeu\\tF5\\tListe\n7\t&Datei\n8\tx\n9\textra\n", "de.txt: string 9 is not in English"},
    };
    for (const Case& c : cases) {
        const auto problems = CheckStringTable(english, Parse(c.table), "de.txt");
        // Must stop the test on a mismatch, since problems[0] is read next and does not exist in
        // an empty vector.
        ASSERT_EQ(problems.size(), 1u) << c.problem;
        EXPECT_EQ(problems[0], c.problem);
    }
    // %n makes printf write to memory through an argument. The string is refused as a whole, with
    // no second message about its argument kinds.
    const auto bad = CheckStringTable(english, Parse("5\tHallo %s, %n\n6\tNeu\\tF5\\tListe\n7\t&Datei\n8\tx\n"), "de.txt");
    EXPECT_EQ(bad, std::vector<std::string>{"de.txt: string 5 is not a usable printf format"});
}

namespace {
// The embedded tables in one language, with Qt's texts from them, for a test.
class Language {
public:
    // The table is loaded before the Qt translator is created and installed, so Qt's lookups find
    // the chosen language from the start.
    explicit Language(uint16_t id) : scoped_(translator_) {
        translator_.LoadLanguage(id);
        qtTexts_ = std::make_unique<CQtTextTranslator>();
        QCoreApplication::installTranslator(qtTexts_.get());
    }
    // Runs before the members are destroyed, so Qt lets go of the translator while it and its
    // table still exist. Installing it did not give Qt ownership.
    ~Language() { QCoreApplication::removeTranslator(qtTexts_.get()); }
    QString Text(int id) const { return Q(translator_.GetString(id)); }

private:
    // Members are destroyed in reverse order: the Qt translator first, then the scope, and last
    // the translator that the scope refers to. Keep this order.
    CTranslator translator_;
    ScopedTranslator scoped_;
    std::unique_ptr<CQtTextTranslator> qtTexts_;
};
}  // namespace

TEST(StringTables, QtTextsComeFromOurGermanTable) {
    Language german(0x0407);
    // Compares with a fixed word, because the checks below take both sides from the program and
    // could agree on untranslated texts.
    ASSERT_EQ(german.Text(2), QStringLiteral("Abbrechen"));

    QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("x"),
                    QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), german.Text(1));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), german.Text(2));
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), german.Text(62104));

    QLineEdit edit(QStringLiteral("text"));
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    // Qt writes the shortcut behind a tab in the action's text, so only the part before the tab is
    // compared.
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) texts << action->text().section(QLatin1Char('\t'), 0, 0);
    for (int id : {62200, 62201, 62202, 62203, 62204, 62205, 62206}) EXPECT_TRUE(texts.contains(german.Text(id))) << id;
    // Key names in the menu are the German ones ("Strg+Z").
    EXPECT_TRUE(menu->actions().first()->text().contains(german.Text(62400) + "+")) << menu->actions().first()->text().toStdString();

    QFontDialog dialog(QFont(), nullptr);
    // A native dialog would show the system's own texts and have no QLabel children to search.
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    EXPECT_EQ(dialog.windowTitle(), german.Text(62300));
    QStringList labels;
    for (QLabel* label : dialog.findChildren<QLabel*>()) labels << label->text();
    for (int id : {62301, 62302, 62303}) EXPECT_TRUE(labels.contains(german.Text(id))) << id;
    // NativeText uses translated key names, whereas PortableText would stay English in any
    // language.
    EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::Key_Delete).toString(QKeySequence::NativeText),
              german.Text(62400) + "+" + german.Text(62412));
}

TEST(StringTables, BarLabelsLineUpInEveryLanguage) {
    for (const TranslatorLanguage& language : TranslatorLanguages()) {
        SCOPED_TRACE(language.code);
        Language tables(language.id);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        // Builds one row with a label and a stretching edit. Nothing is deleted by hand: addWidget
        // hands the row to the window, and the row owns its label and edit.
        auto bar = [&](int id, const char* templateText) {
            auto* widget = new QWidget;
            auto* layout = new QHBoxLayout(widget);
            layout->setContentsMargins(4, 2, 4, 2);
            auto* label = new QLabel;
            SetControlId(label, id, QString::fromUtf8(templateText));
            layout->addWidget(label);
            layout->addWidget(new QLineEdit, 1);
            column->addWidget(widget);
            return std::pair{widget, label};
        };
        auto [listBar, listLabel] = bar(11363, "!Server list:");
        auto [addressBar, addressLabel] = bar(61376, "!IP/Port:");
        // The rows have separate layouts, so Qt alone would give each label its own width. Each
        // group ties a bar's label to the id of the other one, which is what the comparison of
        // right edges relies on.
        const ControlGroups listGroups = {{11363, 61376}}, addressGroups = {{61376, 11363}};
        TranslateWindow(listBar, 0, &listGroups);
        TranslateWindow(addressBar, 0, &addressGroups);
        window.resize(360, 80);
        window.show();
        // Lets pending show and layout events run, so the widths and positions read below are
        // final.
        QApplication::processEvents();

        EXPECT_EQ(listLabel->text(), tables.Text(11363));
        EXPECT_EQ(addressLabel->text(), tables.Text(61376));
        const int listRight = listLabel->mapTo(&window, QPoint(listLabel->width(), 0)).x();
        const int addressRight = addressLabel->mapTo(&window, QPoint(addressLabel->width(), 0)).x();
        EXPECT_EQ(listRight, addressRight);
        // Equal right edges could also come from cutting the longer text, so each label must be at
        // least as wide as it asks for.
        EXPECT_GE(listLabel->width(), listLabel->sizeHint().width());
        EXPECT_GE(addressLabel->width(), addressLabel->sizeHint().width());

        // In the picture both edits start at the same column.
        const QImage image = Grab(&window);
        SaveImage(image, language.code);
        // The edits are found by their background colour in a picture of each row, so both left
        // edges count from the row's own left side. One pixel of difference is allowed.
        const QColor base = window.palette().color(QPalette::Base);
        const int listEdit = ColorBounds(Grab(listBar), base, 2).left();
        const int addressEdit = ColorBounds(Grab(addressBar), base, 2).left();
        EXPECT_LE(std::abs(listEdit - addressEdit), 1);
    }
}
