/*
 * Gives the pages their common base: controls made with their ids, reporting of changes, refusal
 * of bad numbers, and translation and loading that happen once. The sheet calls Translate while it
 * is being built and Init when a tab first shows, which loads the values through the derived
 * page's ReadValues. User edits come out as Modified, on which the sheet enables its Apply button.
 * The factory at the end turns registered builders into pages.
 */
#include "dialogs/options/OptionsPage.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTreeView>

#include "dialogs/options/SheetState.h"
#include "foundation/text/Translator.h"
#include "ui/ControlIds.h"
#include "ui/WindowTranslator.h"

// Only a reference to services is kept, so the caller's object must outlive the page.
COptionsPage::COptionsPage(int pageId, const OptionsServices& services, QWidget* parent)
    : QWidget(parent), services_(services), pageId_(pageId) {
    SetControlId(this, pageId);
    SetTranslatesItself(this);
}

void COptionsPage::Translate() {
    if (translated_) return;
    translated_ = true;
    TranslateWindow(this, 0);
}

// Returning to a tab calls this again; without the flag ReadValues would overwrite edits not yet
// applied. Reading cannot move to the constructor, where the derived page's ReadValues is not yet
// reachable.
void COptionsPage::Init() {
    if (initialised_) return;
    initialised_ = true;
    Translate();
    ReadValues();
}

QCheckBox* COptionsPage::Check(int id, const char* text) {
    auto* check = new QCheckBox(this);
    SetControlId(check, id, QString::fromUtf8(text));
    return check;
}

QLabel* COptionsPage::Label(int id, const char* text, QWidget* buddy) {
    auto* label = new QLabel(this);
    SetControlId(label, id, QString::fromUtf8(text));
    if (buddy) label->setBuddy(buddy);
    return label;
}

QString COptionsPage::TextOf(unsigned stringId, const char* english) {
    const std::string text = CTranslator::Global().GetString(stringId);
    return QString::fromUtf8(text.empty() ? english : text.c_str());
}

QLabel* COptionsPage::TextLabel(unsigned stringId, const char* english, QWidget* buddy) {
    QLabel* label = Label(0, "", buddy);
    label->setText(TextOf(stringId, english));
    return label;
}

QGroupBox* COptionsPage::Group(int id, const char* text) {
    auto* group = new QGroupBox(this);
    SetControlId(group, id, QString::fromUtf8(text));
    return group;
}

QLineEdit* COptionsPage::Edit(int id) {
    auto* edit = new QLineEdit(this);
    SetControlId(edit, id);
    return edit;
}

// Limits the width to about ten characters, not the number of characters typed.
QLineEdit* COptionsPage::NumberEdit(int id) {
    QLineEdit* edit = Edit(id);
    edit->setMaximumWidth(edit->fontMetrics().averageCharWidth() * 10);
    return edit;
}

QHBoxLayout* COptionsPage::NumberRow(QLabel* label, QLineEdit* edit, QLabel* unit) {
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(edit);
    if (unit) row->addWidget(unit);
    row->addStretch();
    return row;
}

void COptionsPage::MarkOnChange(QCheckBox* check) {
    connect(check, &QCheckBox::clicked, this, &COptionsPage::MarkModified);
}

void COptionsPage::MarkOnChange(QLineEdit* edit) {
    connect(edit, &QLineEdit::textEdited, this, &COptionsPage::MarkModified);
}

// activated does not report typing in an editable box, hence the second connection. lineEdit() is
// null unless the box is editable, so make it editable before calling this.
void COptionsPage::MarkOnChange(QComboBox* combo) {
    connect(combo, &QComboBox::activated, this, &COptionsPage::MarkModified);
    if (combo->lineEdit()) connect(combo->lineEdit(), &QLineEdit::textEdited, this, &COptionsPage::MarkModified);
}

// Refusing goes out first so that the sheet has switched to this page before the message appears
// and the edit takes the focus. The result lets TakeFields return this call directly.
bool COptionsPage::RefuseNumber(QLineEdit* edit, unsigned textId) {
    emit Refusing();
    options::ShowMessageBox(services_.ui, textId);
    edit->setFocus();
    edit->selectAll();
    return false;
}

// The old width is read first because resizing replaces it. A column made 120 wide stays 120 for
// contents of 80 and grows to 150 for contents of 150.
void COptionsPage::WidenToContents(QTreeView* list, int column) {
    const int least = list->columnWidth(column);
    list->resizeColumnToContents(column);
    list->setColumnWidth(column, std::max(least, list->columnWidth(column)));
}

// The map is sorted by slot, so Misc comes last even if registered first. The builders get no
// parent to pass on, so the caller must give each page an owner.
std::vector<std::pair<OptionsSlot, COptionsPage*>> COptionsPageFactory::Build(const OptionsServices& services) const {
    std::vector<std::pair<OptionsSlot, COptionsPage*>> pages;
    for (const auto& [slot, builder] : builders_) pages.emplace_back(slot, builder(services));
    return pages;
}
