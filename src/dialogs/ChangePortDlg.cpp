/*
 * Implements two dialogs that hand an edited value back to their caller. The port dialog parses
 * its field on each change, stores the ranges and shows them formatted again, so the user sees how
 * the text was understood. The value dialog keeps no copy and reads its field on request. Neither
 * undoes edits on Cancel, so callers have to check the dialog's result before taking the value.
 */
#include "dialogs/ChangePortDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "dialogs/PortRangeText.h"
#include "foundation/text/StringEx.h"

namespace {

// The explicit length keeps a zero byte inside the text from cutting it short.
QString Text(const std::string& utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

QDialogButtonBox* OkCancel(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

}  // namespace

CChangePortDlg::CChangePortDlg(QWidget* parent)
    : QDialog(parent), edit_(new QLineEdit(this)), echo_(new QLabel(this)) {
    setWindowTitle(Text(CStringEx::LoadTranslated(1224)));
    echo_->setTextFormat(Qt::PlainText);
    echo_->setMinimumWidth(edit_->fontMetrics().averageCharWidth() * 40);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edit_);
    layout->addWidget(echo_);
    layout->addWidget(OkCancel(this));
    connect(edit_, &QLineEdit::textChanged, this, &CChangePortDlg::OnTextChanged);
}

void CChangePortDlg::SetRanges(const std::vector<uint32_t>& ranges) {
    ranges_ = ranges;
    const QString text = Text(PortRangeText::Format(ranges_));
    // Without the blocker, setText would run OnTextChanged and replace ranges_ with the parsed
    // form of the text. Blocked, the caller's ranges come back exactly as given if nothing is
    // edited. The echo must therefore be set by hand below.
    const QSignalBlocker quiet(edit_);
    edit_->setText(text);
    echo_->setText(text);
}

void CChangePortDlg::OnTextChanged() {
    // Runs for each keystroke, so ranges_ also follows half-typed text.
    ranges_ = PortRangeText::Parse(edit_->text().toStdString());
    echo_->setText(Text(PortRangeText::Format(ranges_)));
}

CChangeValueDlg::CChangeValueDlg(QWidget* parent)
    : QDialog(parent), information_(new QLabel(this)), label_(new QLabel(tr("Value:"), this)), edit_(new QLineEdit(this)) {
    // The caller's texts are shown as they are, never as markup.
    information_->setTextFormat(Qt::PlainText);
    information_->setAlignment(Qt::AlignCenter);
    information_->setWordWrap(true);
    label_->setTextFormat(Qt::PlainText);
    label_->setBuddy(edit_);
    edit_->setMinimumWidth(edit_->fontMetrics().averageCharWidth() * 30);
    auto* layout = new QGridLayout(this);
    layout->addWidget(information_, 0, 0, 1, 2);
    layout->addWidget(label_, 1, 0);
    layout->addWidget(edit_, 1, 1);
    layout->addWidget(OkCancel(this), 2, 0, 1, 2);
}

void CChangeValueDlg::SetTexts(const std::string& caption, const std::string& information, const std::string& label,
                               const std::string& value) {
    setWindowTitle(Text(caption));
    information_->setText(Text(information));
    // A hidden label takes no room in the grid; a later call with a text shows it again.
    information_->setVisible(!information.empty());
    // An empty label keeps the present text, which after an earlier call may be that call's label.
    if (!label.empty()) label_->setText(Text(label));
    edit_->setText(Text(value));
}

std::string CChangeValueDlg::Value() const { return edit_->text().toStdString(); }
