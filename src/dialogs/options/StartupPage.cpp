/*
 * Moves the start-up and update values between a StartupValues object and the page's controls.
 * ReadValues loads the object and fills the lists, ShowFields copies it to the controls,
 * TakeFields copies the controls back and Apply writes it. User edits go through Changed, which
 * also takes the fields at once, so the object follows the controls before anything is written. An
 * event filter on the page and its child widgets turns Ctrl+A into OfferAlpha.
 */
#include "dialogs/options/StartupPage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/ControlIds.h"

namespace {

enum : int {
    kSelectionGroupId = 11350,
    kSelectNoneId = 1051,
    kSelectLastId = 11099,
    kSelectThisId = 11100,
    kServerListId = 11103,
    kServerId = 11102,
    kUpdateGroupId = 11420,
    kUpdateCheckId = 11421,
    kVersionTypeId = 11104,
    kVersionTypeLabelId = 62940,
};

// Qt offers a key as ShortcutOverride before it sends the KeyPress, so both types have to match.
// Only the Control bit is tested: Ctrl+Shift+A matches too.
bool IsCtrlA(const QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    return key->key() == Qt::Key_A && (key->modifiers() & Qt::ControlModifier);
}

}  // namespace

CCfg5PropertyPage::CCfg5PropertyPage(const OptionsServices& services, QWidget* parent)
    : COptionsPage(kPageId, services, parent),
      selection_(new QButtonGroup(this)),
      serverList_(new QComboBox(this)),
      server_(Edit(kServerId)),
      updateCheck_(Check(kUpdateCheckId, "!Check for new version on startup")),
      versionType_(new QComboBox(this)) {
    QGroupBox* startGroup = Group(kSelectionGroupId, "!Selected server/server list on startup");
    auto* startLayout = new QVBoxLayout(startGroup);
    // The order matters: the loop index becomes the button's id, and that id is the number kept in
    // selLastServer. The third radio, for example, stands for 2, so a new choice belongs at the
    // end.
    const std::pair<int, const char*> radios[] = {{kSelectNoneId, "!None"},
                                                  {kSelectLastId, "!Last used server/server list"},
                                                  {kSelectThisId, "!This server/server list:"}};
    for (size_t i = 0; i < std::size(radios); ++i) {
        auto* radio = new QRadioButton(startGroup);
        SetControlId(radio, radios[i].first, QString::fromUtf8(radios[i].second));
        selection_->addButton(radio, int(i));
        startLayout->addWidget(radio);
    }
    SetControlId(serverList_, kServerListId);
    serverList_->setEditable(true);
    serverList_->setInsertPolicy(QComboBox::NoInsert);
    auto* target = new QFormLayout;
    target->setContentsMargins(20, 0, 0, 0);
    target->addRow(Label(kServerListId, "!Server list:", serverList_), serverList_);
    target->addRow(Label(kServerId, "!IP/Port:", server_), server_);
    startLayout->addLayout(target);

    QGroupBox* updateGroup = Group(kUpdateGroupId, "!Auto Update");
    SetControlId(versionType_, kVersionTypeId);
    auto* updateLayout = new QFormLayout(updateGroup);
    updateLayout->addRow(updateCheck_);
    updateLayout->addRow(Label(kVersionTypeLabelId, "!Version type", versionType_), versionType_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(startGroup);
    layout->addWidget(updateGroup);
    layout->addStretch();

    // These signals come from user actions only. ShowFields sets the same controls from code
    // without marking the page as modified.
    connect(selection_, &QButtonGroup::idClicked, this, &CCfg5PropertyPage::Changed);
    connect(serverList_, &QComboBox::activated, this, &CCfg5PropertyPage::Changed);
    connect(serverList_->lineEdit(), &QLineEdit::textEdited, this, &CCfg5PropertyPage::Changed);
    connect(server_, &QLineEdit::textEdited, this, &CCfg5PropertyPage::Changed);
    connect(updateCheck_, &QCheckBox::clicked, this, &CCfg5PropertyPage::Changed);
    connect(versionType_, &QComboBox::activated, this, &CCfg5PropertyPage::Changed);
}

void CCfg5PropertyPage::ReadValues() {
    // The names go in before ShowFields runs, because adding the first item to an empty editable
    // combo box also changes its edit text; ShowFields then puts the stored name there.
    if (services_.serverListNames)
        for (const std::string& name : services_.serverListNames()) serverList_->addItem(QString::fromStdString(name));
    values_.Read();
    for (const std::string& type : options::StartupValues::VersionTypes(values_.OffersAlpha()))
        versionType_->addItem(QString::fromStdString(type));
    ShowFields();
    // Ctrl+A reaches the page before any of its controls.
    installEventFilter(this);
    // The search is recursive and includes the line edit inside the server list, but it runs once:
    // a widget created later would not get the filter.
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

void CCfg5PropertyPage::ShowFields() {
    // A stored value outside 0 to 2 has no button, so no radio gets checked; TakeFields then sees
    // the id -1 and keeps the stored value.
    if (QAbstractButton* radio = selection_->button(int(values_.selLastServer))) radio->setChecked(true);
    serverList_->setEditText(QString::fromStdString(values_.selServerList));
    server_->setText(QString::fromStdString(values_.selServer));
    updateCheck_->setChecked(values_.autoUpdateCheck);
    // A type the list does not hold shows no selection and stays as stored.
    versionType_->setCurrentIndex(values_.autoUpdateType < uint32_t(versionType_->count())
                                      ? int(values_.autoUpdateType)
                                      : -1);
    versionType_->setEnabled(values_.TypeListEnabled());
}

bool CCfg5PropertyPage::TakeFields() {
    if (selection_->checkedId() >= 0) values_.selLastServer = uint32_t(selection_->checkedId());
    values_.selServerList = serverList_->currentText().toStdString();
    values_.selServer = server_->text().toStdString();
    values_.autoUpdateCheck = updateCheck_->isChecked();
    // With two types listed and 5 stored, the index is -1 and 5 survives both taking and writing.
    if (versionType_->currentIndex() >= 0) values_.autoUpdateType = uint32_t(versionType_->currentIndex());
    return true;
}

void CCfg5PropertyPage::Apply() { values_.Write(); }

void CCfg5PropertyPage::Changed() {
    MarkModified();
    // Taken first, so that TypeListEnabled answers for what the controls show now.
    TakeFields();
    versionType_->setEnabled(values_.TypeListEnabled());
}

// The fields are taken first because ShowFields overwrites every control, and edits not yet
// applied would be lost. The type is set after that, or TakeFields would put the old index back.
// With two types listed, "Alpha" becomes index 2; a list that already has three gets no second
// entry.
void CCfg5PropertyPage::OfferAlpha() {
    TakeFields();
    if (versionType_->count() < 3) versionType_->addItem(QStringLiteral("Alpha"));
    values_.autoUpdateType = 2;
    ShowFields();
    Changed();
}

bool CCfg5PropertyPage::eventFilter(QObject* watched, QEvent* event) {
    if (!IsCtrlA(event)) return COptionsPage::eventFilter(watched, event);
    // Claimed as a shortcut so it comes as a key press, handled then.
    event->accept();
    if (event->type() == QEvent::KeyPress) OfferAlpha();
    // Also for the key press, so a text field with the focus does not select its text on Ctrl+A.
    return true;
}
