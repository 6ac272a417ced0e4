/*
 * Edits one program entry in a modal form and hands back the result as a new entry. The
 * constructor copies the given entry into the controls, and Entry builds a fresh one from them, so
 * the caller's entry is never changed. ApplyRule keeps the W and K boxes consistent after clicks,
 * while the file box asks for the running programs each time its list opens.
 */
#include "dialogs/options/ExeAppDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/DialogParts.h"
#include "dialogs/FileChooser.h"
#include "foundation/text/StringEx.h"
#include "ui/ControlIds.h"
#include "ui/WindowTranslator.h"

namespace {

enum : int {
    kFileId = 11118,
    kFileLabelId = 11306,
    kBrowseId = 11119,
    kParametersId = 11117,
    kParametersLabelId = 11307,
    kPriorityId = 11187,
    kPriorityLabelId = 11308,
    kRequiredRuleId = 11124,
    kRequiredRuleLabelId = 11309,
};

// In flag bit order C, R, W, K, T.
constexpr std::pair<int, const char*> kFlagBoxes[] = {
    {11120, "!(C) Execute file on connect"},
    {11121, "!(R) Execute file on return"},
    {11122, "!(W) Suspends QVOX until execution is complete"},
    {11123, "!(K) Kill process on return"},
    {11525, "!(T) Kill all processes on connect"},
};

}  // namespace

// The callback must run before the base class opens the list, or the popup would show the items of
// the previous time. Without a callback this is a plain combo box.
void CRefillingComboBox::showPopup() {
    if (beforePopup) beforePopup();
    QComboBox::showPopup();
}

CExeAppDlg::CExeAppDlg(const ExeAppEntry& entry, IOpenFileChooser* chooser, QWidget* parent, ProcessLister processes)
    : QDialog(parent),
      chooser_(chooser),
      processes_(processes ? std::move(processes) :
                             [] {
                                 std::vector<RunningProcess> list;
                                 GetProcessList(list);
                                 return list;
                             }),
      file_(new CRefillingComboBox(this)),
      parameters_(new QLineEdit(this)),
      priority_(new QComboBox(this)),
      requiredRule_(new QLineEdit(this)) {
    SetControlId(this, kDialogId, QStringLiteral("!Execute application..."));
    SetControlId(file_, kFileId);
    file_->setEditable(true);
    // By default, pressing Enter in an editable combo box adds the typed text to the list, which
    // is meant for running programs only.
    file_->setInsertPolicy(QComboBox::NoInsert);
    file_->setMinimumWidth(file_->fontMetrics().averageCharWidth() * 48);
    file_->beforePopup = [this] { FillRunning(); };
    auto* browse = new QPushButton(this);
    SetControlId(browse, kBrowseId, QStringLiteral("!Browse..."));
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(file_, 1);
    fileRow->addWidget(browse);
    SetControlId(parameters_, kParametersId);
    SetControlId(priority_, kPriorityId);
    // The priorities in the order of their strings: unchanged, idle, normal, high, realtime.
    for (unsigned id = 11675; id <= 11679; ++id) priority_->addItem(QString::fromStdString(CStringEx::LoadTranslated(id)));
    SetControlId(requiredRule_, kRequiredRuleId);

    auto* form = new QFormLayout;
    form->addRow(MakeLabel(this, kFileLabelId, "!Executable file:", file_), fileRow);
    form->addRow(MakeLabel(this, kParametersLabelId, "!Parameter:", parameters_), parameters_);
    form->addRow(MakeLabel(this, kPriorityLabelId, "!Priority:", priority_), priority_);
    auto* checks = new QVBoxLayout;
    for (size_t bit = 0; bit < flags_.size(); ++bit) {
        flags_[bit] = new QCheckBox(this);
        SetControlId(flags_[bit], kFlagBoxes[bit].first, QString::fromUtf8(kFlagBoxes[bit].second));
        checks->addWidget(flags_[bit]);
        // T takes no part in the rule, so its clicks need no follow-up.
        if (bit != 4) connect(flags_[bit], &QCheckBox::clicked, this, &CExeAppDlg::ApplyRule);
    }
    form->addRow(checks);
    form->addRow(MakeLabel(this, kRequiredRuleLabelId, "!Required Rule:", requiredRule_), requiredRule_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(MakeOkCancel(this));
    connect(browse, &QPushButton::clicked, this, &CExeAppDlg::Browse);

    file_->setEditText(QString::fromStdString(entry.file));
    parameters_->setText(QString::fromStdString(entry.parameters));
    priority_->setCurrentIndex(entry.priority.IsValid() ? entry.priority.GetKind() : 0);
    // FromFlags already applies the rule, so an entry with a forbidden combination opens
    // corrected.
    const options::ExeAppChecks values = options::ExeAppChecks::FromFlags(entry.flags);
    const bool checked[] = {values.onConnect, values.onReturn, values.wait, values.killOnReturn,
                            values.killAllOnConnect};
    for (size_t bit = 0; bit < flags_.size(); ++bit) flags_[bit]->setChecked(checked[bit]);
    requiredRule_->setText(QString::fromStdString(entry.requiredRule));
    TranslateDialog(this, kDialogId);
    // setChecked does not emit clicked, so the enabled states have to be set once by hand.
    ApplyRule();
}

// Unticking C while K is ticked clears and disables K and enables W. Ticking C again enables K but
// does not bring its tick back. The setChecked calls emit no clicked, so this does not call
// itself.
void CExeAppDlg::ApplyRule() {
    options::ExeAppChecks checks;
    checks.onConnect = flags_[0]->isChecked();
    checks.onReturn = flags_[1]->isChecked();
    checks.wait = flags_[2]->isChecked();
    checks.killOnReturn = flags_[3]->isChecked();
    checks.ApplyRule();
    flags_[2]->setChecked(checks.wait);
    flags_[2]->setEnabled(checks.waitEnabled);
    flags_[3]->setChecked(checks.killOnReturn);
    flags_[3]->setEnabled(checks.killEnabled);
}

// Clearing the combo box empties its edit field, and adding items to an empty one selects the
// first. The typed text is therefore saved before and put back last.
void CExeAppDlg::FillRunning() {
    const QString typed = file_->currentText();
    file_->clear();
    QStringList paths;
    for (const std::string& path : options::RunningExecutables(processes_())) paths << QString::fromStdString(path);
    paths.sort(Qt::CaseInsensitive);
    file_->addItems(paths);
    file_->setEditText(typed);
}

void CExeAppDlg::Browse() {
    IOpenFileChooser::Request request;
    // Linux programs have no pattern: the first filter lists what may run.
    request.filters = {{CStringEx::LoadTranslated(kStrExeFiles), "*", true},
                       {CStringEx::LoadTranslated(kStrAllFiles), "*.*"}};
    if (const std::optional<std::string> path = ChooseOpenFile(chooser_, this, request))
        file_->setEditText(QString::fromStdString(*path));
}

ExeAppEntry CExeAppDlg::Entry() const {
    ExeAppEntry entry;
    entry.file = file_->currentText().toStdString();
    entry.parameters = parameters_->text().toStdString();
    entry.priority.SetKind(priority_->currentIndex() < 0 ? 0 : priority_->currentIndex());
    // The position in flags_ is the bit number: C and K, at 0 and 3, add 1 and 8. This holds only
    // while kFlagBoxes keeps the bit order.
    for (size_t bit = 0; bit < flags_.size(); ++bit)
        if (flags_[bit]->isChecked()) entry.flags |= uint8_t(1u << bit);
    entry.requiredRule = requiredRule_->text().toStdString();
    return entry;
}
