/*
 * Edits the stored properties of one server in a dialog with two tabs. Each page owns a values
 * object made from the controller and the server's key: Init loads it when the page is first
 * shown, Show copies it into the widgets, and the user's edits are written back into it as they
 * happen. OK then has each page apply its values, which a page never opened skips. The widgets are
 * thus only a view, and code that changes the values must refresh them itself.
 */
#include "dialogs/ServerPropertiesDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>

#include "dialogs/DialogParts.h"
#include "foundation/text/StringEx.h"
#include "ui/ControlIds.h"
#include "ui/SafeText.h"
#include "ui/WindowTranslator.h"
#include "ui/controls/PasswordEdit.h"
#include "ui/list/HeadedColumns.h"

namespace {

constexpr unsigned kStrAuto = 64563;

enum : int {
    // Main page
    kAddressLabel = 11325,
    kAddress = 11179,
    kServerNameLabel = 11326,
    kServerName = 11180,
    kPasswordLabel = 11327,
    kPassword = 11173,
    kAdminLabel = 11628,
    kAdminKey = 11174,
    kAdminPassword = 11175,
    kReservedSlotsLabel = 11329,
    kReservedSlots = 11176,
    kCommentLabel = 11330,
    kComment = 11177,
    kExtraParametersLabel = 11331,
    kExtraParameters = 11178,
    // Rcon page
    kMultiRconGroup = 11332,
    kRconPasswordLabel = 11333,
    kRconPassword = 11181,
    kMultiRcon = 11182,
    kPairList = 11183,
    kNewPasswordLabel = 11334,
    kNewPassword = 11186,
    kNewIdLabel = 11335,
    kNewId = 11184,
    kAdd = 11185,
    kWarning = 11336,
    kHalfLifeGroup = 11370,
    kOldProtocol = 11371,
    kBattlefieldGroup = 11372,
    kUserLabel = 11537,
    kUser = 11187,
    kPortLabel = 11338,
    kPort = 11188,
    // column titles
    kStrColumnId = 61243,
    kStrColumnPassword = 61350,
};

constexpr int kColumnWidth = 100;

QString Text(const std::string& bytes) { return ServerText(bytes); }
std::string Bytes(const QString& text) { return text.toUtf8().toStdString(); }
QString Table(unsigned id) { return QString::fromStdString(CStringEx::LoadTranslated(id)); }

// The parent passed in owns the field. A secret one is a CPasswordEdit, used through the same
// QLineEdit pointer, so Bind and the layouts treat both alike.
QLineEdit* Edit(QWidget* parent, int id, bool secret = false) {
    QLineEdit* edit = secret ? new CPasswordEdit(parent) : new QLineEdit(parent);
    SetControlId(edit, id);
    return edit;
}

QCheckBox* CheckBox(QWidget* parent, int id, const char* text) {
    auto* box = new QCheckBox(parent);
    SetControlId(box, id, QString::fromUtf8(text));
    return box;
}

// A field the user edits writes its text into value; text set by the page
// does not, so bytes that are not UTF-8 stay as they were until edited.
void Bind(QLineEdit* edit, std::string& value, const std::function<void()>& changed = {}) {
    // textEdited is emitted for the user's typing but not for setText. value is held by reference
    // and must live as long as the field can be edited; the pages pass members of their own
    // values_. changed is copied, and runs after the write so that it sees the new text.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [&value, changed](const QString& text) {
        value = Bytes(text);
        if (changed) changed();
    });
}

}  // namespace

// ---- Main ------------------------------------------------------------------

CServerMainPage::CServerMainPage(CServerController& controller, const CEndpoint& key, QWidget* parent)
    : QWidget(parent),
      values_(controller, key),
      address_(Edit(this, kAddress)),
      serverName_(Edit(this, kServerName)),
      password_(Edit(this, kPassword, true)),
      adminKey_(Edit(this, kAdminKey)),
      adminPassword_(Edit(this, kAdminPassword, true)),
      reservedSlots_(new QComboBox(this)),
      comment_(Edit(this, kComment)),
      extraParameters_(Edit(this, kExtraParameters)) {
    SetControlId(this, kPageId, QStringLiteral("!Main"));
    SetTranslatesItself(this);
    // These two fields are for display only, which is why they get no Bind below.
    address_->setReadOnly(true);
    serverName_->setReadOnly(true);
    SetControlId(reservedSlots_, kReservedSlots);
    reservedSlots_->addItem(Table(kStrAuto));
    // Item 0 is the automatic choice and the numbers start behind it, so item 1 reads "0" and item
    // 5 reads "4". The loop runs to kReservedSlotItems - 1 because that first item counts too.
    // values_ keeps the item's index, not the number shown.
    for (int count = 0; count < ServerMainPageValues::kReservedSlotItems - 1; ++count)
        reservedSlots_->addItem(QString::number(count));
    reservedSlots_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* admin = new QHBoxLayout;
    admin->addWidget(adminKey_);
    admin->addWidget(adminPassword_);
    auto* form = new QFormLayout(this);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(MakeLabel(this, kAddressLabel, "!Address:", address_), address_);
    form->addRow(MakeLabel(this, kServerNameLabel, "!Server name:", serverName_), serverName_);
    form->addRow(MakeLabel(this, kPasswordLabel, "!Password:", password_), password_);
    form->addRow(MakeLabel(this, kAdminLabel, "!AdminMod / ClanMod PW:", adminKey_), admin);
    form->addRow(MakeLabel(this, kReservedSlotsLabel, "!Reserved Slots:", reservedSlots_), reservedSlots_);
    form->addRow(MakeLabel(this, kCommentLabel, "!Comment:", comment_), comment_);
    form->addRow(MakeLabel(this, kExtraParametersLabel, "!Additional Parameters:", extraParameters_), extraParameters_);
    TranslateDialog(this, kPageId);

    Bind(password_, values_.password);
    Bind(adminKey_, values_.adminKey);
    Bind(adminPassword_, values_.adminPassword);
    Bind(comment_, values_.comment);
    Bind(extraParameters_, values_.extraParameters);
    // activated reports only the user's choice, so the setCurrentIndex in Show writes nothing
    // back.
    connect(reservedSlots_, &QComboBox::activated, this, [this](int index) { values_.reservedSlotsIndex = index; });
}

// Runs its body once, however often the tab is shown. Loading again on a later visit would
// overwrite edits not yet applied.
void CServerMainPage::Init() {
    if (initialised_) return;
    initialised_ = true;
    values_.Load();
    Show();
}

// Copies the values into the widgets without triggering any write back, so bytes that the display
// cannot render exactly survive unless the user edits that field.
void CServerMainPage::Show() {
    address_->setText(Text(values_.address));
    serverName_->setText(Text(values_.serverName));
    password_->setText(Text(values_.password));
    adminKey_->setText(Text(values_.adminKey));
    adminPassword_->setText(Text(values_.adminPassword));
    reservedSlots_->setCurrentIndex(values_.reservedSlotsIndex);
    comment_->setText(Text(values_.comment));
    extraParameters_->setText(Text(values_.extraParameters));
}

void CServerMainPage::Apply() {
    // A page never opened has not loaded its values, and applying them would store that unloaded
    // state over the server's settings.
    if (initialised_) values_.Apply();
}

// ---- Rcon ------------------------------------------------------------------

CServerRconPage::CServerRconPage(CServerController& controller, const CEndpoint& key, QWidget* parent)
    : QWidget(parent),
      values_(controller, key),
      rconPassword_(Edit(this, kRconPassword, true)),
      multiRcon_(CheckBox(this, kMultiRcon, "!Enable Multi Rcon support")),
      pairs_(new QTreeWidget(this)),
      newPassword_(Edit(this, kNewPassword, true)),
      newId_(Edit(this, kNewId)),
      add_(new QPushButton(this)),
      oldProtocol_(CheckBox(this, kOldProtocol, "!Use old Rcon-Protocol")),
      user_(Edit(this, kUser)),
      port_(Edit(this, kPort)) {
    SetControlId(this, kPageId, QStringLiteral("!Rcon"));
    SetTranslatesItself(this);
    SetControlId(add_, kAdd, QStringLiteral("!Add"));
    SetControlId(pairs_, kPairList);
    pairs_->setColumnCount(2);
    pairs_->setRootIsDecorated(false);
    pairs_->setSelectionMode(QAbstractItemView::SingleSelection);
    pairs_->setSelectionBehavior(QAbstractItemView::SelectRows);
    pairs_->setAllColumnsShowFocus(true);
    pairs_->header()->setSectionsMovable(false);
    // Brings the list's key presses to eventFilter, where Delete removes a pair.
    pairs_->installEventFilter(this);
    pairs_->setMinimumHeight(pairs_->fontMetrics().lineSpacing() * 7);

    auto* top = new QFormLayout;
    top->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    top->addRow(MakeLabel(this, kRconPasswordLabel, "!Password:", rconPassword_), rconPassword_);

    auto* multi = new QGroupBox(this);
    SetControlId(multi, kMultiRconGroup, QStringLiteral("!Multi Rcon Support"));
    auto* newPair = new QHBoxLayout;
    newPair->addWidget(MakeLabel(multi, kNewPasswordLabel, "!PW:", newPassword_));
    newPair->addWidget(newPassword_, 1);
    newPair->addWidget(MakeLabel(multi, kNewIdLabel, "!ID:", newId_));
    newPair->addWidget(newId_, 1);
    newPair->addWidget(add_);
    auto* warning = new QLabel(multi);
    SetControlId(warning, kWarning,
                 QStringLiteral("!WARNING: Don't add too many (2-3) rcon passwords on HL servers because you could "
                                "get banned as a result testing the right password."));
    warning->setWordWrap(true);
    // The fields were created as children of the page; putting them in this layout moves them into
    // the group box. The same happens for the two groups below.
    auto* multiLayout = new QVBoxLayout(multi);
    multiLayout->addWidget(multiRcon_);
    multiLayout->addWidget(pairs_, 1);
    multiLayout->addLayout(newPair);
    multiLayout->addWidget(warning);

    auto* halfLife = new QGroupBox(this);
    SetControlId(halfLife, kHalfLifeGroup, QStringLiteral("!Half-Life"));
    auto* halfLifeLayout = new QVBoxLayout(halfLife);
    halfLifeLayout->addWidget(oldProtocol_);
    halfLifeLayout->addStretch();
    auto* battlefield = new QGroupBox(this);
    SetControlId(battlefield, kBattlefieldGroup, QStringLiteral("!Battlefield 1942"));
    auto* battlefieldLayout = new QFormLayout(battlefield);
    battlefieldLayout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    battlefieldLayout->addRow(MakeLabel(battlefield, kUserLabel, "!User:", user_), user_);
    battlefieldLayout->addRow(MakeLabel(battlefield, kPortLabel, "!Port:", port_), port_);
    auto* games = new QHBoxLayout;
    games->addWidget(halfLife, 1);
    games->addWidget(battlefield, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(multi, 1);
    layout->addLayout(games);
    TranslateDialog(this, kPageId);
    pairs_->setHeaderLabels({Table(kStrColumnId), Table(kStrColumnPassword)});
    for (int column : {0, 1}) SetHeadedColumnWidth(pairs_->header(), column, kColumnWidth);

    // Whether the pair controls and Add can be used is worked out from the values, so the fields
    // that may affect this ask again after each edit. User and port are bound without it.
    const auto changed = [this] { UpdateEnabled(); };
    Bind(rconPassword_, values_.rconPassword, changed);
    Bind(newPassword_, values_.newPassword, changed);
    Bind(newId_, values_.newId, changed);
    Bind(user_, values_.user);
    Bind(port_, values_.port);
    // clicked, unlike toggled, is not emitted by setChecked, so Show can set the box without
    // writing to the values.
    connect(multiRcon_, &QCheckBox::clicked, this, [this](bool checked) {
        values_.multiRcon = checked;
        UpdateEnabled();
    });
    connect(oldProtocol_, &QCheckBox::clicked, this, [this](bool checked) { values_.oldProtocol = checked; });
    connect(add_, &QPushButton::clicked, this, [this] {
        // A refused pair leaves the list and the buttons as they were.
        if (!values_.Add()) return;
        FillPairs();
        UpdateEnabled();
    });
    connect(pairs_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // The item's position is passed as the index of the pair. That holds because FillPairs
        // adds the pairs in order and the tree is not sorted; turning sorting on would pick the
        // wrong pair here and in eventFilter.
        if (!values_.Choose(pairs_->indexOfTopLevelItem(item))) return;
        // Choose changes the values only, so the field is refreshed by hand. setText does not run
        // the bound callback either, hence the explicit UpdateEnabled after it.
        rconPassword_->setText(Text(values_.rconPassword));
        UpdateEnabled();
    });
    // Gives the controls a state that fits the values before they are loaded; Show sets it again
    // after Init.
    UpdateEnabled();
}

// Loads once only, like the main page, so that switching tabs keeps pairs added or removed but not
// yet applied.
void CServerRconPage::Init() {
    if (initialised_) return;
    initialised_ = true;
    values_.Load();
    Show();
}

void CServerRconPage::Show() {
    rconPassword_->setText(Text(values_.rconPassword));
    multiRcon_->setChecked(values_.multiRcon);
    newPassword_->setText(Text(values_.newPassword));
    newId_->setText(Text(values_.newId));
    oldProtocol_->setChecked(values_.oldProtocol);
    user_->setText(Text(values_.user));
    port_->setText(Text(values_.port));
    // Needed here because none of the setters above runs the callbacks that would otherwise update
    // the controls.
    UpdateEnabled();
    FillPairs();
}

// Builds the list anew from the values, which also drops the current row. Passwords appear as one
// asterisk per character, so "abc" shows as "***"; the real text stays in values_.pairs and must
// be taken from there, never from the tree.
void CServerRconPage::FillPairs() {
    pairs_->clear();
    for (const MultiRconPassword& pair : values_.pairs) {
        const QString password = Text(pair.password);
        pairs_->addTopLevelItem(new QTreeWidgetItem({Text(pair.id), QString(password.size(), QLatin1Char('*'))}));
    }
}

// The list and the two input fields share one condition, while Add has its own. The rcon password
// and the check box are left alone, so the user can always reach what these conditions may depend
// on.
void CServerRconPage::UpdateEnabled() {
    const bool pairs = values_.PairsEnabled();
    pairs_->setEnabled(pairs);
    newPassword_->setEnabled(pairs);
    newId_->setEnabled(pairs);
    add_->setEnabled(values_.AddEnabled());
}

bool CServerRconPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pairs_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        const QModelIndex mark = pairs_->currentIndex();
        // The row is the pair's index, as in the double click. An invalid mark means no current
        // row, and then nothing is deleted.
        if (mark.isValid() && values_.Delete(mark.row())) {
            FillPairs();
            UpdateEnabled();
        }
        // The key is consumed even if no pair was removed, so the tree never handles Delete
        // itself. Other keys and events go on to the base class.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CServerRconPage::Apply() {
    // As on the main page, values that were never loaded are not stored.
    if (initialised_) values_.Apply();
}

// ---- the sheet -------------------------------------------------------------

CServerPropertiesSheet::CServerPropertiesSheet(CServerController& controller, const CEndpoint& key, Page start,
                                               QWidget* parent)
    : QDialog(parent),
      tabs_(new QTabWidget(this)),
      // Built as windows, so that each translates its title; the tabs take them.
      main_(new CServerMainPage(controller, key)),
      rcon_(new CServerRconPage(controller, key)) {
    SetControlId(this, kCaptionId, QStringLiteral("!Server Properties"));
    // The order of the tabs has to match kMainPage and kRconPage, since the sheet uses these as
    // tab indexes both for the start page and in InitPage.
    tabs_->addTab(main_, main_->windowTitle());
    tabs_->addTab(rcon_, rcon_->windowTitle());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(MakeOkCancel(this));
    TranslateDialog(this, kCaptionId);

    tabs_->setCurrentIndex(start);
    // Called directly because setCurrentIndex emits nothing if start is already the current tab,
    // as the first one is after addTab. The signal is connected afterwards and serves the later
    // switches.
    InitPage(start);
    connect(tabs_, &QTabWidget::currentChanged, this, &CServerPropertiesSheet::InitPage);
}

// Runs at every switch of tabs and relies on Init ignoring repeated calls. An index that is
// neither page, such as -1 for no tab, does nothing.
void CServerPropertiesSheet::InitPage(int index) {
    if (index == kMainPage) main_->Init();
    if (index == kRconPage) rcon_->Init();
}

// Edits leave the pages only here, before the dialog closes. Both pages are asked whichever tab is
// in front, so changes made on the hidden one are stored too.
void CServerPropertiesSheet::accept() {
    main_->Apply();
    rcon_->Apply();
    QDialog::accept();
}
