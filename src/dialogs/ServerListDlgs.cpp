/*
 * Builds two input dialogs for server lists and hands back what was typed. The new-list dialog
 * returns its two texts as they stand, read from the fields when asked. The multi-insert dialog
 * parses its whole text again at each change, so its server vector matches the text at any moment
 * and OK needs no further step.
 */
#include "dialogs/ServerListDlgs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/DialogParts.h"
#include "foundation/text/StringEx.h"
#include "ui/ControlIds.h"
#include "ui/WindowTranslator.h"

namespace {

enum : int {
    kFileNameLabel = 11647,
    kFileName = 1059,
    kExtension = 1060,
    kNameLabel = 11348,
    kName = 1061,
    kServers = 11404,
    kStrServerListName = 61218,
};

}  // namespace

// ---- new list --------------------------------------------------------------

CNewServerListDlg::CNewServerListDlg(std::string_view extension, QWidget* parent)
    : QDialog(parent), fileName_(new QLineEdit(this)), extension_(new QLabel(this)), name_(new QLineEdit(this)) {
    SetControlId(this, kDialogId, QStringLiteral("!New server list"));
    SetControlId(fileName_, kFileName);
    SetControlId(extension_, kExtension);
    SetControlId(name_, kName);
    // Keeps the extension from being read as markup.
    extension_->setTextFormat(Qt::PlainText);
    extension_->setText(QString::fromUtf8(extension.data(), qsizetype(extension.size())));
    fileName_->setText(QStringLiteral("new"));
    name_->setText(QString::fromStdString(CStringEx::LoadTranslated(kStrServerListName)));
    name_->setMinimumWidth(name_->fontMetrics().averageCharWidth() * 32);

    auto* file = new QHBoxLayout;
    file->addWidget(fileName_, 1);
    file->addWidget(extension_);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(MakeLabel(this, kFileNameLabel, "!File name:", fileName_), file);
    form->addRow(MakeLabel(this, kNameLabel, "!Name:", name_), name_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(MakeOkCancel(this));
    TranslateDialog(this, kDialogId);
    // The suggested "new" is selected and focused, so the first key typed replaces it.
    fileName_->selectAll();
    fileName_->setFocus();
}

std::string CNewServerListDlg::FileName() const { return fileName_->text().toStdString(); }
std::string CNewServerListDlg::DisplayName() const { return name_->text().toStdString(); }

// ---- multi insert ----------------------------------------------------------

CMultiServerInsertDlg::CMultiServerInsertDlg(QWidget* parent) : QDialog(parent), edit_(new QPlainTextEdit(this)) {
    SetControlId(this, kDialogId, QStringLiteral("!Multi Server Insert"));
    SetControlId(edit_, kServers);
    edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Without wrapping, each row on screen is one line of the text, which is the unit ParseLines
    // works on.
    edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit_->setMinimumSize(edit_->fontMetrics().averageCharWidth() * 48, edit_->fontMetrics().lineSpacing() * 12);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edit_, 1);
    layout->addWidget(MakeOkCancel(this));
    TranslateDialog(this, kDialogId);
    // The vector is replaced, not added to, so a line edited or removed leaves no old entry
    // behind; clearing the text empties it.
    connect(edit_, &QPlainTextEdit::textChanged, this,
            [this] { servers_ = ParseLines(edit_->toPlainText().toStdString()); });
}

// Lines that do not parse are dropped without a message: of three lines with a bad second one, the
// first and third come back, in that order. Equal lines are not merged, so a server pasted twice
// is returned twice.
std::vector<CServerURL> CMultiServerInsertDlg::ParseLines(std::string_view text) {
    StringList lines;
    CStringArrayEx::SplitLines(lines, text);
    std::vector<CServerURL> servers;
    for (const std::string& line : lines) {
        // A fresh object per line, so nothing from a failed parse carries over into the next one.
        CServerURL url;
        if (url.Parse(line, CServerURL::kTypedDefaultPort, true)) servers.push_back(std::move(url));
    }
    return servers;
}
