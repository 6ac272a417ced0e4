/*
 * Builds the find dialog, fills it from earlier searches and passes each search to the text window
 * it was opened on. The constructor works in a fixed order: controls and ids, layout, translated
 * texts, starting values, then the signals. OnFindNext asks the window to search and closes the
 * dialog on a match. Both ways of closing end in done, which hands the settings back to the window
 * and stores them.
 */
#include "ui/text/FindTextDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/TextConvert.h"
#include "foundation/text/Translator.h"
#include "ui/ControlIds.h"
#include "ui/text/CrystalTextWnd.h"
#include "ui/text/TextFind.h"
#include "ui/WindowTranslator.h"

namespace {

constexpr int kFindNextCommand = textcmd::kFindNext;
constexpr int kCancelId = 2;

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// wnd becomes both the parent and the window searched; it must not be null, as its state is read
// here.
CFindTextDlg::CFindTextDlg(CCrystalTextWnd* wnd) : QDialog(wnd), wnd_(wnd) {
    SetControlId(this, kDialogId, QStringLiteral("!Find"));
    auto* label = new QLabel(this);
    SetControlId(label, kWhatId, QStringLiteral("!Fi&nd what:"));
    what_ = new QLineEdit(this);
    SetControlId(what_, kWhatId);
    label->setBuddy(what_);
    wholeWord_ = new QCheckBox(this);
    SetControlId(wholeWord_, kWholeWordId, QStringLiteral("!Match &whole word only"));
    matchCase_ = new QCheckBox(this);
    SetControlId(matchCase_, kMatchCaseId, QStringLiteral("!Match &case"));
    auto* direction = new QGroupBox(this);
    SetControlId(direction, kDirectionId, QStringLiteral("!Direction"));
    up_ = new QRadioButton(direction);
    SetControlId(up_, kUpId, QStringLiteral("!&Up"));
    down_ = new QRadioButton(direction);
    SetControlId(down_, kDownId, QStringLiteral("!&Down"));
    find_ = new QPushButton(this);
    find_->setDefault(true);
    auto* cancel = new QPushButton(this);
    SetControlId(cancel, kCancelId, QStringLiteral("Cancel"));

    auto* directionLayout = new QHBoxLayout(direction);
    directionLayout->addWidget(up_);
    directionLayout->addWidget(down_);
    auto* grid = new QGridLayout;
    grid->addWidget(label, 0, 0);
    grid->addWidget(what_, 0, 1, 1, 2);
    grid->addWidget(wholeWord_, 1, 0, 1, 2);
    grid->addWidget(matchCase_, 2, 0, 1, 2);
    grid->addWidget(direction, 1, 2, 2, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(find_);
    buttons->addWidget(cancel);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    // Runs after the ids above are set and before find_ gets its text, since find_ has no id of
    // its own.
    TranslateDialog(this, kDialogId);
    // The find button is the dialog's OK button in behaviour (Enter) but
    // shows what it does: the menu text of "Find Next".
    find_->setText(SplitCommandText(Q(CTranslator::Global().GetString(kFindNextCommand))).menuText.section(QLatin1Char('\t'), 0, 0));

    const TextViewState& state = wnd_->State();
    const TextViewState::Search& last = state.LastSearch();
    std::string text;
    uint32_t flags = 0;
    // The stored settings are read only while the window has no search of its own. They hold no
    // direction, so such a dialog opens with Down chosen.
    if (last.made) {
        text = last.text;
        flags = last.flags;
    } else {
        if (CRegistrySettings::ReadDword(kSection, "MatchCase", 0)) flags |= kFindMatchCase;
        if (CRegistrySettings::ReadDword(kSection, "WholeWord", 0)) flags |= kFindWholeWord;
        text = CRegistrySettings::ReadString(kSection, "FindWhat");
    }
    const auto [selStart, selEnd] = state.Selection();
    if (!state.SelectionEmpty() && selStart.y == selEnd.y) text = DisplayTextToUtf8(wnd_->GetSelectedText());
    what_->setText(Q(text));
    matchCase_->setChecked(flags & kFindMatchCase);
    wholeWord_->setChecked(flags & kFindWholeWord);
    (flags & kFindUp ? up_ : down_)->setChecked(true);

    auto updateFind = [this] { find_->setEnabled(!what_->text().isEmpty()); };
    // Called once by hand, because the text was set before the signal is connected.
    updateFind();
    connect(what_, &QLineEdit::textChanged, this, updateFind);
    connect(find_, &QPushButton::clicked, this, [this] { OnFindNext(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    wnd_->SetFindDialogOpen(true);
}

std::string CFindTextDlg::What() const { return what_->text().toStdString(); }

// down_ is not read: radio buttons with the same parent exclude each other, so an unchecked up_
// means down.
uint32_t CFindTextDlg::Flags() const {
    return (matchCase_->isChecked() ? kFindMatchCase : 0) | (wholeWord_->isChecked() ? kFindWholeWord : 0) |
           (up_->isChecked() ? kFindUp : 0);
}

void CFindTextDlg::OnFindNext() {
    const std::string what = What();
    if (what.empty()) return;
    const uint32_t flags = Flags();
    // The first try starts where the window says, which depends on the direction now chosen. After
    // a failure start_ is used for as long as the dialog is open.
    if (wnd_->Find(what, started_ ? start_ : wnd_->SearchStart(flags), flags)) {
        accept();
        return;
    }
    start_ = TextPos{};
    started_ = true;
}

// QDialog's accept and reject both come through here, so a cancelled dialog saves its settings
// too.
void CFindTextDlg::done(int result) {
    const std::string what = What();
    const uint32_t flags = Flags();
    wnd_->SetFindDialogOpen(false);
    // An empty text is no search: find next stays as it was.
    if (!what.empty()) wnd_->State().LastSearch() = TextViewState::Search{true, what, flags};
    CRegistrySettings::WriteDword(kSection, "MatchCase", (flags & kFindMatchCase) ? 1 : 0);
    CRegistrySettings::WriteDword(kSection, "WholeWord", (flags & kFindWholeWord) ? 1 : 0);
    CRegistrySettings::WriteString(kSection, "FindWhat", what);
    // Comes last, as it closes the dialog and lets exec return; by then the window already has the
    // new search.
    QDialog::done(result);
}
