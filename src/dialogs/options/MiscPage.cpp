/*
 * Shows a set of switches, a number and a language list, and moves their contents to and from a
 * values struct. Switches and struct members are paired by position through a table of member
 * pointers, so loading and taking them are plain loops. ReadValues fills the controls, TakeFields
 * checks the number and copies the controls back, and Apply writes the struct, relying on
 * TakeFields having run just before. A newly picked language does not change the running windows;
 * Apply only tells the user when it comes.
 */
#include "dialogs/options/MiscPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "foundation/text/LanguageFormat.h"
#include "foundation/text/Translator.h"
#include "model/UserInterface.h"
#include "ui/ControlIds.h"

namespace {

enum : int {
    kListGroupId = 11256,
    kAutoUpdateId = 1454,
    kRateId = 11061,
    kRateLabelId = 11257,
    kRateUnitId = 11258,
    kBeepId = 1350,
    kWonIdAppendId = 11474,
    kManualAddId = 11568,
    kTrayId = 11569,
    kListOrderId = 11570,
    kSecureModeId = 11572,
    kLanguageGroupId = 11270,
    kLanguageId = 11105,
    kStrWholeNumber = 62941,
    kStrNextStart = 64308,
    kStrAppName = 100,
};

using options::MiscValues;
// The order must match that of flags_ in the constructor: entry 1 here is beepEnterServer and
// flags_[1] is the kBeepId box. The loops run to flags_.size(), so a box added there without a
// member here would read past the end of this table.
constexpr bool MiscValues::*kFlags[] = {&MiscValues::serverAutoUpdate, &MiscValues::beepEnterServer,
                                        &MiscValues::wonIdAutoAppend,  &MiscValues::manualAddMode,
                                        &MiscValues::minimizeTray,     &MiscValues::noListOrderOnCapture,
                                        &MiscValues::secureMode};
// The position of the beep switch in both kFlags and flags_; move it along if the order changes.
constexpr size_t kBeep = 1;

}  // namespace

CCfg3PropertyPage::CCfg3PropertyPage(const OptionsServices& services, QWidget* parent)
    : COptionsPage(kPageId, services, parent), rate_(NumberEdit(kRateId)), language_(new QComboBox(this)) {
    flags_ = {Check(kAutoUpdateId, "!Auto update all server in server list if it is visible"),
              Check(kBeepId, "!Beep if someone enters the server"),
              Check(kWonIdAppendId, "!Automatically add player name with known WONID to WONID DB"),
              Check(kManualAddId, "!Enable manual server add mode"),
              Check(kTrayId, "!Minimize to system tray"),
              Check(kListOrderId, "!Only change server list order if mouse cursor is out of server list"),
              Check(kSecureModeId, "!Secure Mode: disable the server list and database file commands")};
    QGroupBox* listGroup = Group(kListGroupId, "!Server list");
    auto* listLayout = new QVBoxLayout(listGroup);
    listLayout->addWidget(flags_[0]);
    listLayout->addLayout(
        NumberRow(Label(kRateLabelId, "!Update Rate", rate_), rate_, Label(kRateUnitId, "!servers per minute.")));

    SetControlId(language_, kLanguageId);
    QGroupBox* languageGroup = Group(kLanguageGroupId, "!Language");
    auto* languageLayout = new QHBoxLayout(languageGroup);
    languageLayout->addWidget(language_);
    languageLayout->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(listGroup);
    // Starts at 1 because flags_[0] already sits in the server list group; adding it here would
    // move it out of there.
    for (size_t i = 1; i < flags_.size(); ++i) layout->addWidget(flags_[i]);
    layout->addWidget(languageGroup);
    layout->addStretch();

    for (QCheckBox* flag : flags_) MarkOnChange(flag);
    // clicked comes from the user and not from setChecked, so loading the values makes no sound.
    // It sounds on switching off as well as on.
    connect(flags_[kBeep], &QCheckBox::clicked, this, [this] { services_.ui.Beep(); });
    MarkOnChange(rate_);
    MarkOnChange(language_);
}

void CCfg3PropertyPage::ReadValues() {
    values_.Read();
    const CTranslator& translator = CTranslator::Global();
    const std::vector<IdNamePair>& languages = translator.GetLanguages();
    language_->clear();
    // The items keep the translator's order because LanguageIndex is given this same list and its
    // answer is used as the row. The id goes along as item data for TakeFields to read.
    for (const IdNamePair& language : languages)
        language_->addItem(QString::fromStdString(language.name), QVariant(uint(language.id)));
    // Until a language is chosen the one in use shows, without being stored.
    shownLanguage_ = values_.LanguageIndex(languages, TableLanguageOf(translator));
    language_->setCurrentIndex(shownLanguage_);
    rate_->setText(QString::number(values_.serverAutoUpdateRate));
    for (size_t i = 0; i < flags_.size(); ++i) flags_[i]->setChecked(values_.*kFlags[i]);
}

// The rate is checked before anything is stored, so a refused page leaves values_ as it was.
bool CCfg3PropertyPage::TakeFields() {
    const std::optional<uint32_t> rate = options::ParseWholeNumber(rate_->text().toStdString());
    if (!rate) return RefuseNumber(rate_, kStrWholeNumber);
    values_.serverAutoUpdateRate = *rate;
    for (size_t i = 0; i < flags_.size(); ++i) values_.*kFlags[i] = flags_[i]->isChecked();
    // Drops the choice of an earlier Apply, which would otherwise be taken for a new one.
    values_.chosenLanguage.reset();
    // With no language stored (0) and row 2 preselected, leaving row 2 records nothing, while
    // picking row 3 records its id. Once a language is stored, the selected row is recorded each
    // time, so going back to row 2 counts as well.
    if (language_->currentIndex() >= 0 && (values_.language != 0 || language_->currentIndex() != shownLanguage_))
        values_.chosenLanguage = uint16_t(language_->currentData().toUInt());
    return true;
}

void CCfg3PropertyPage::Apply() {
    values_.Write();
    const std::optional<uint16_t> chosen = values_.chosenLanguage;
    // The choice is remembered in values_.language below, so a second Apply with the same language
    // ends here and does not repeat the notice.
    if (!chosen || *chosen == values_.language) return;
    values_.language = *chosen;
    // Going back to the language already in use needs no notice, as the next start looks like this
    // one.
    if (*chosen == TableLanguageOf(CTranslator::Global())) return;
    // The windows are built in one language; the new one comes with the next
    // start. Said in both languages, so the user can read it either way.
    std::string notice = CTranslator::Global().GetString(kStrNextStart);
    if (notice.empty()) notice = "The new language is used from the next start of QVOX.";
    // A translator of its own loads the new language, so the global one goes on serving the open
    // windows in theirs.
    CTranslator next;
    next.LoadLanguage(*chosen);
    const std::string inNext = next.GetString(kStrNextStart);
    // The second text is left out when the new language lacks it or has the same wording, so the
    // notice is not shown doubled.
    if (!inNext.empty() && inNext != notice) notice += "\n\n" + inNext;
    services_.ui.ShowMessage(notice, CTranslator::Global().GetString(kStrAppName), core::MessageIcon::Information);
}
