/*
 * Builds both password dialogs from the same helpers: labelled password fields in a form with OK
 * and Cancel below. The prompt only hands back what was typed and leaves the check to its caller.
 * The change dialog passes its three fields to its rules object on OK and closes only when that
 * returns 0. Each constructor creates all its controls with ids and English texts before it calls
 * TranslateDialog.
 */
#include "dialogs/options/PasswordDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/options/SheetState.h"
#include "ui/ControlIds.h"
#include "ui/WindowTranslator.h"
#include "ui/controls/PasswordEdit.h"

namespace {

// 11403 serves two fields, the prompt's only one and the new password's, each in a dialog of its
// own. In the change dialog a label has the same id as its field.
enum : int {
    kPasswordDialogId = 1314,
    kSettingsPasswordDialogId = 1313,
    kPasswordLabelId = 11419,
    kPasswordEditId = 11403,
    kOldId = 11401,
    kNewId = 11403,
    kConfirmId = 11405,
    kOkId = 1,
    kCancelId = 2,
};

CPasswordEdit* NewPasswordEdit(QWidget* parent, int id) {
    auto* edit = new CPasswordEdit(parent);
    SetControlId(edit, id);
    edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * 24);
    return edit;
}

QLabel* Label(QWidget* parent, int id, const char* text, QWidget* buddy) {
    auto* label = new QLabel(parent);
    SetControlId(label, id, QString::fromUtf8(text));
    label->setBuddy(buddy);
    return label;
}

// The form above OK and Cancel.
void Finish(QDialog* dialog, QFormLayout* form) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    SetControlId(buttons->button(QDialogButtonBox::Ok), kOkId, QStringLiteral("OK"));
    SetControlId(buttons->button(QDialogButtonBox::Cancel), kCancelId, QStringLiteral("Cancel"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(dialog);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // Ties the dialog to the layout's preferred size: the user can't resize it, and it follows
    // when translated texts need more room.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace

CPasswordDlg::CPasswordDlg(QWidget* parent) : QDialog(parent), edit_(NewPasswordEdit(this, kPasswordEditId)) {
    SetControlId(this, kPasswordDialogId, QStringLiteral("!Password"));
    auto* form = new QFormLayout;
    // The label's own id: the edit's string is the change dialog's label.
    form->addRow(Label(this, kPasswordLabelId, "!Password:", edit_), edit_);
    Finish(this, form);
    TranslateDialog(this, kPasswordDialogId);
    edit_->setFocus();
}

std::string CPasswordDlg::Password() const { return edit_->Password(); }

CSettingsPasswordDlg::CSettingsPasswordDlg(core::IUserInterface& ui, QWidget* parent)
    : QDialog(parent),
      ui_(ui),
      old_(NewPasswordEdit(this, kOldId)),
      new_(NewPasswordEdit(this, kNewId)),
      confirm_(NewPasswordEdit(this, kConfirmId)) {
    SetControlId(this, kSettingsPasswordDialogId, QStringLiteral("!Change Settings Password"));
    auto* form = new QFormLayout;
    form->addRow(Label(this, kOldId, "!Old Password:", old_), old_);
    form->addRow(Label(this, kNewId, "!New Password:", new_), new_);
    form->addRow(Label(this, kConfirmId, "!Confirm New Password:", confirm_), confirm_);
    Finish(this, form);
    TranslateDialog(this, kSettingsPasswordDialogId);
    // rules_ has been constructed by now, so it knows whether a password is set. If none is, the
    // old field is disabled and typing starts in the new one.
    old_->setEnabled(rules_.OldPasswordEnabled());
    (rules_.OldPasswordEnabled() ? old_ : new_)->setFocus();
}

// Finish connects OK to QDialog::accept, which is virtual, so the click arrives here. A result
// other than 0 is the id of the message to show, and returning without the base call keeps the
// dialog open.
void CSettingsPasswordDlg::accept() {
    const unsigned refused = rules_.Change(old_->Password(), new_->Password(), confirm_->Password());
    if (refused == 0) {
        QDialog::accept();
        return;
    }
    options::ShowMessageBox(ui_, refused);
    for (CPasswordEdit* edit : {old_, new_, confirm_}) edit->clear();
    (old_->isEnabled() ? old_ : new_)->setFocus();
}
