/*
 * Lets the user edit the value of one server rule while its key stays fixed. The constructor
 * creates the controls, gives them their ids and default texts, and translates the dialog once all
 * of them exist. SetRule then fills both fields, and Value reads the edited one back.
 */
#include "dialogs/ChangeRuleDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/DialogParts.h"
#include "ui/ControlIds.h"
#include "ui/SafeText.h"
#include "ui/WindowTranslator.h"

namespace {

enum : int {
    kDialogId = 62825,
    kChangeId = 62826,
    kCancelId = 2,
    kNameId = 11075,
    kValueId = 11076,
    kKeyLabelId = 11285,
    kValueLabelId = 11286,
};

}  // namespace

CChangeRuleDlg::CChangeRuleDlg(QWidget* parent)
    : QDialog(parent), key_(new QLineEdit(this)), value_(new QLineEdit(this)) {
    SetControlId(this, kDialogId, QStringLiteral("!Change rule"));
    SetControlId(key_, kNameId);
    SetControlId(value_, kValueId);
    // The key can still be selected and copied.
    key_->setReadOnly(true);
    value_->setMinimumWidth(value_->fontMetrics().averageCharWidth() * 40);
    auto* form = new QFormLayout;
    form->addRow(MakeLabel(this, kKeyLabelId, "!Key:", key_), key_);
    form->addRow(MakeLabel(this, kValueLabelId, "!Value:", value_), value_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The standard OK button serves as the Change button, so it keeps the accept role connected
    // below.
    change_ = buttons->button(QDialogButtonBox::Ok);
    SetControlId(change_, kChangeId, QStringLiteral("!Change"));
    SetControlId(buttons->button(QDialogButtonBox::Cancel), kCancelId, QStringLiteral("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    TranslateDialog(this, kDialogId);
    // The key field was created first, so the focus is moved to the value explicitly.
    value_->setFocus();
}

void CChangeRuleDlg::SetRule(const std::string& key, const std::string& value) {
    key_->setText(ServerText(key));
    value_->setText(ServerText(value));
    // With everything selected, typing replaces the old value at once.
    value_->selectAll();
}

// Returns the field's content, so even an unedited value has passed through ServerText.
std::string CChangeRuleDlg::Value() const { return value_->text().toStdString(); }
