/*
 * Puts the program's own translations in place of Qt's built-in English. InstallQtTexts sets the
 * default locale and stacks up to two translators: Qt's qtbase file for the language, and in front
 * of it CQtTextTranslator, which looks a text up by context and source in the table and fetches
 * the string of its id. A text neither knows falls back to Qt's English. Calling it again takes
 * both out and builds the stack anew, as a change of language needs.
 */
#include "ui/QtTexts.h"

#include <QCoreApplication>
#include <QFontDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <cstring>
#include <map>

#include "foundation/events/DebugLog.h"
#include "foundation/text/LanguageFormat.h"
#include "foundation/text/Translator.h"

// Writing-system names, font families and style names in the font dialog,
// and the names of rare keys, keep Qt's English: they are names rather than
// sentences, and the font's own style names are not Qt's to translate.
const std::vector<QtTextId>& QtTextIds() {
    // Source texts are compared byte for byte, so ampersands and dots must match Qt's own
    // spelling. The two text-editing contexts share ids 62200 to 62206, so one string serves both.
    static const std::vector<QtTextId> ids = {
        {"QPlatformTheme", "OK", 1},
        {"QPlatformTheme", "Cancel", 2},
        {"QPlatformTheme", "Save", 62101},
        {"QPlatformTheme", "Save All", 62102},
        {"QPlatformTheme", "Open", 62103},
        {"QPlatformTheme", "&Yes", 62104},
        {"QPlatformTheme", "Yes to &All", 62105},
        {"QPlatformTheme", "&No", 62106},
        {"QPlatformTheme", "N&o to All", 62107},
        {"QPlatformTheme", "Abort", 62108},
        {"QPlatformTheme", "Retry", 62109},
        {"QPlatformTheme", "Ignore", 62110},
        {"QPlatformTheme", "Close", 62111},
        {"QPlatformTheme", "Discard", 62112},
        {"QPlatformTheme", "Help", 62113},
        {"QPlatformTheme", "Apply", 62114},
        {"QPlatformTheme", "Reset", 62115},
        {"QPlatformTheme", "Restore Defaults", 62116},
        {"QMessageBox", "Show Details...", 62120},
        {"QMessageBox", "Hide Details...", 62121},
        {"QLineEdit", "&Undo", 62200},
        {"QLineEdit", "&Redo", 62201},
        {"QLineEdit", "Cu&t", 62202},
        {"QLineEdit", "&Copy", 62203},
        {"QLineEdit", "&Paste", 62204},
        {"QLineEdit", "Delete", 62205},
        {"QLineEdit", "Select All", 62206},
        {"QWidgetTextControl", "&Undo", 62200},
        {"QWidgetTextControl", "&Redo", 62201},
        {"QWidgetTextControl", "Cu&t", 62202},
        {"QWidgetTextControl", "&Copy", 62203},
        {"QWidgetTextControl", "&Paste", 62204},
        {"QWidgetTextControl", "Delete", 62205},
        {"QWidgetTextControl", "Select All", 62206},
        {"QWidgetTextControl", "Copy &Link Location", 62207},
        {"QFontDialog", "Select Font", 62300},
        {"QFontDialog", "&Font", 62301},
        {"QFontDialog", "Font st&yle", 62302},
        {"QFontDialog", "&Size", 62303},
        {"QFontDialog", "Effects", 62304},
        {"QFontDialog", "Stri&keout", 62305},
        {"QFontDialog", "&Underline", 62306},
        {"QFontDialog", "Sample", 62307},
        {"QFontDialog", "Wr&iting System", 62308},
        {"QShortcut", "Ctrl", 62400},
        {"QShortcut", "Shift", 62401},
        {"QShortcut", "Alt", 62402},
        {"QShortcut", "Esc", 62405},
        {"QShortcut", "Tab", 62406},
        {"QShortcut", "Backspace", 62408},
        {"QShortcut", "Return", 62409},
        {"QShortcut", "Enter", 62410},
        {"QShortcut", "Ins", 62411},
        {"QShortcut", "Del", 62412},
        {"QShortcut", "Home", 62415},
        {"QShortcut", "End", 62416},
        {"QShortcut", "Left", 62417},
        {"QShortcut", "Up", 62418},
        {"QShortcut", "Right", 62419},
        {"QShortcut", "Down", 62420},
        {"QShortcut", "PgUp", 62421},
        {"QShortcut", "PgDown", 62422},
        {"QShortcut", "Space", 62423},
    };
    return ids;
}

QString CQtTextTranslator::translate(const char* context, const char* sourceText, const char*, int) const {
    if (!context || !sourceText) return QString();
    for (const QtTextId& entry : QtTextIds()) {
        if (std::strcmp(entry.context, context) != 0 || std::strcmp(entry.source, sourceText) != 0) continue;
        // Asked anew on each call and not kept, so the text follows the global translator:
        // "QLineEdit" with "&Copy" asks for 62203.
        const std::string text = CTranslator::Global().GetString(entry.id);
        // A null QString means not translated and lets Qt ask the next translator; an empty but
        // non-null one would show as a blank label.
        return text.empty() ? QString() : QString::fromStdString(text);
    }
    return QString();
}

namespace {
// Qt's own translations as Debian ships them ("qtbase_de.qm"), for the file
// chooser and the rest of Qt's texts that our tables do not cover.
QString QtTranslationsDir() {
    const QByteArray dir = qgetenv("QVOX_QT_TRANSLATIONS");
    return dir.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : QString::fromLocal8Bit(dir);
}
}  // namespace

bool InstallQtTexts(QCoreApplication& app) {
    // Both translators are children of the application. A QPointer turns null when its object is
    // deleted, so these statics do not dangle.
    static QPointer<QTranslator> qtBase;
    static QPointer<CQtTextTranslator> ours;
    // Ours is taken out although the object is kept, because the install at the end must put it in
    // front of a newly loaded Qt file.
    if (ours) app.removeTranslator(ours);
    if (qtBase) app.removeTranslator(qtBase);
    delete qtBase.data();
    const CTranslator& translator = CTranslator::Global();
    const QString code = QString::fromLatin1(LanguageCodeOf(translator));
    // Dates and sizes in Qt's dialogs follow the language too; the country
    // is the one the table is written for.
    static const std::map<QString, QString> kLocales = {
        {"cs", "cs_CZ"}, {"da", "da_DK"}, {"de", "de_DE"}, {"en", "en_US"}, {"fi", "fi_FI"},
        {"fr", "fr_FR"}, {"nl", "nl_NL"}, {"pl", "pl_PL"}, {"pt", "pt_PT"}, {"sv", "sv_SE"},
    };
    // "de" becomes "de_DE". A code outside the table goes to QLocale as it is, which then picks
    // the country.
    const auto locale = kLocales.find(code);
    QLocale::setDefault(QLocale(locale == kLocales.end() ? code : locale->second));
    // Stays true for the default language, which loads no file.
    bool loaded = true;
    if (TableLanguageOf(translator) != CTranslator::kDefaultLanguage) {
        qtBase = new QTranslator(&app);
        // For "de" the name is "qtbase_de", and load adds the .qm ending. After a failure the
        // object stays uninstalled until the next call deletes it, and our own texts are still
        // installed.
        loaded = qtBase->load(QStringLiteral("qtbase_") + code, QtTranslationsDir());
        if (loaded)
            app.installTranslator(qtBase);
        else
            ConsoleTrace("Qt's own texts stay English: no qtbase_%s.qm in %s\n", code.toLatin1().constData(),
                         QtTranslationsDir().toLocal8Bit().constData());
    }
    // Last, so it is asked first: our tables win where both have a text.
    if (!ours) ours = new CQtTextTranslator(&app);
    app.installTranslator(ours);
    return loaded;
}

std::optional<QFont> ChooseFont(QWidget* parent, const QFont& initial, bool fixedPitchOnly) {
    // Qt's own dialog takes its labels through the translators above; a native one would bring its
    // own.
    QFontDialog::FontDialogOptions options = QFontDialog::DontUseNativeDialog;
    if (fixedPitchOnly) options |= QFontDialog::MonospacedFonts;
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, initial, parent, QString(), options);
    // A cancelled dialog returns the initial font, so ok alone tells cancelling from choosing the
    // same font again.
    if (!ok) return std::nullopt;
    return font;
}
