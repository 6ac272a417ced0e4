#pragma once
// Qt's own texts (standard buttons, the edit context menu, the font dialog,
// key names) from the program's string tables, through a QTranslator that
// answers Qt's (context, source) pairs by string id.
#include <QFont>
#include <QTranslator>
#include <cstdint>
#include <optional>
#include <vector>

class QCoreApplication;
class QWidget;

struct QtTextId {
    const char* context;
    const char* source;
    uint16_t id;
};
// The Qt texts the program translates, each with its string id.
const std::vector<QtTextId>& QtTextIds();

class CQtTextTranslator final : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    // The current language's string of a known pair; null (Qt keeps its
    // English text) for the rest.
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
};

// Gives app the texts of the translator's current language: Qt's own
// translations of it (when the system has them) with a CQtTextTranslator on
// top, and that language's number format as the default locale. Called again
// after the language changed, it replaces what it installed before. False
// when Qt's own translations of the language are missing.
bool InstallQtTexts(QCoreApplication& app);

// Qt's font dialog, never the desktop's, so its texts are ours. nullopt when
// the user cancelled.
std::optional<QFont> ChooseFont(QWidget* parent, const QFont& initial, bool fixedPitchOnly);
