/*
 * Edits the settings of one game: its folder and file, start parameters, maps, priority and
 * account. The edit_ object holds the working values; ShowFields, FillParameters and FillMaps copy
 * them to the controls, and TakeFields copies the text fields and choices back. Handlers that use
 * or redraw edit_ call TakeFields first, so that typed text is not lost. Every user change goes
 * through Changed, which enables the Apply button, and OK stores through the same Apply before
 * closing.
 */
#include "dialogs/options/GameConfigDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/games/GameDef.h"
#include "dialogs/DialogParts.h"
#include "dialogs/FileChooser.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/StringEx.h"
#include "ui/ControlIds.h"
#include "ui/WindowTranslator.h"
#include "ui/controls/PasswordEdit.h"

namespace {

// Several ids serve twice, for a field and for its label or group box: kMapsId goes to both the
// map list and the group around it.
enum : int {
    kDirGroupId = 11146,
    kDirLabelId = 63160,
    kBrowseId = 11147,
    kFileId = 11152,
    kMapsId = 11155,
    kUpdateId = 11149,
    kParamId = 11145,
    kAddParamId = 11151,
    kShowParamId = 11150,
    kNoteId = 11378,
    kPriorityId = 11186,
    kSpecialId = 11156,
    kAccountId = 11154,
    kAccountNameLabelId = 63161,
    kAccountPasswordId = 11157,
    kAccountPlayerId = 11158,
    kApplyId = 11153,
};
// The priority texts have consecutive ids, so entry i of the combo box is kPriorityTexts + i.
enum : unsigned { kPriorityTexts = 11675, kSpecialText = 61215 };
constexpr int kPriorityCount = 5;

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

QPushButton* MakeButton(QWidget* parent, int id, const char* text) {
    auto* button = MakeControl<QPushButton>(parent, id, text);
    // Buttons in a dialog are auto-default at first, which could make Enter press Browse or Update
    // instead of OK.
    button->setAutoDefault(false);
    return button;
}

// A list view in list mode: items run down, then into the next column.
QListWidget* MakeColumnList(QWidget* parent, int id) {
    auto* list = MakeControl<QListWidget>(parent, id);
    list->setFlow(QListView::TopToBottom);
    list->setWrapping(true);
    // Without this the columns would keep their first layout when the list is resized.
    list->setResizeMode(QListView::Adjust);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    return list;
}

}  // namespace

// A chooser or store that is not passed in is created and owned here. Members are initialised in
// the order of their declaration, so ownStore_ and ownChooser_ must be declared before edit_ and
// chooser_. A chooser passed in must outlive the dialog, which keeps only the pointer.
CCfgGameDlg::CCfgGameDlg(int kind, IOpenFileChooser* chooser, QWidget* parent, options::GameSettingsStore* store)
    : QDialog(parent),
      ownStore_(store ? nullptr : std::make_unique<options::GameSettingsStore>()),
      ownChooser_(chooser ? nullptr : std::make_unique<CQtOpenFileChooser>(this)),
      chooser_(chooser ? chooser : ownChooser_.get()),
      edit_(kind, store ? *store : *ownStore_),
      dir_(MakeControl<QLineEdit>(this, kDirGroupId)),
      file_(MakeControl<QLineEdit>(this, kFileId)),
      browse_(MakeButton(this, kBrowseId, "!Browse...")),
      maps_(MakeColumnList(this, kMapsId)),
      update_(MakeButton(this, kUpdateId, "!Update")),
      params_(MakeColumnList(this, kParamId)),
      additional_(MakeControl<QLineEdit>(this, kAddParamId)),
      preview_(MakeControl<QPlainTextEdit>(this, kShowParamId)),
      note_(MakeControl<QLabel>(this, kNoteId)),
      priority_(MakeControl<QComboBox>(this, kPriorityId)),
      special_(MakeControl<QCheckBox>(this, kSpecialId)),
      accountName_(MakeControl<QLineEdit>(this, kAccountId)),
      accountPassword_(MakeControl<CPasswordEdit>(this, kAccountPasswordId)),
      accountPlayer_(MakeControl<QLineEdit>(this, kAccountPlayerId)) {
    SetControlId(this, kDialogId, QStringLiteral("!Game Config: %s"));
    preview_->setReadOnly(true);
    preview_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Room for three lines of text with frame and margins: a line spacing of 16, a frame of 1 and
    // a margin of 4 give 48 + 2 + 8 = 58 pixels.
    preview_->setFixedHeight(preview_->fontMetrics().lineSpacing() * 3 + 2 * preview_->frameWidth() +
                             int(preview_->document()->documentMargin() * 2));
    // The note includes a text from the settings; as plain text, any markup in it is shown
    // literally and not interpreted.
    note_->setTextFormat(Qt::PlainText);
    note_->setWordWrap(true);
    maps_->setMinimumWidth(maps_->fontMetrics().averageCharWidth() * 30);
    params_->setMinimumWidth(params_->fontMetrics().averageCharWidth() * 50);

    QGroupBox* dirGroup = MakeControl<QGroupBox>(this, kDirGroupId, "!Directory");
    auto* dirLayout = new QGridLayout(dirGroup);
    dirLayout->addWidget(MakeLabel(this, kDirLabelId, "!Dir:", dir_), 0, 0);
    dirLayout->addWidget(dir_, 0, 1);
    dirLayout->addWidget(browse_, 0, 2);
    dirLayout->addWidget(MakeLabel(this, kFileId, "!File:", file_), 1, 0);
    dirLayout->addWidget(file_, 1, 1, 1, 2);

    QGroupBox* mapsGroup = MakeControl<QGroupBox>(this, kMapsId, "!Maps");
    auto* mapsLayout = new QVBoxLayout(mapsGroup);
    mapsLayout->addWidget(maps_);
    mapsLayout->addWidget(update_, 0, Qt::AlignRight);

    QGroupBox* accountGroup = MakeControl<QGroupBox>(this, kAccountId, "!Account");
    auto* accountLayout = new QFormLayout(accountGroup);
    accountLayout->addRow(MakeLabel(this, kAccountNameLabelId, "!Name:", accountName_), accountName_);
    accountLayout->addRow(MakeLabel(this, kAccountPasswordId, "!Password:", accountPassword_), accountPassword_);
    accountLayout->addRow(MakeLabel(this, kAccountPlayerId, "!Player:", accountPlayer_), accountPlayer_);

    auto* paramLayout = new QVBoxLayout;
    paramLayout->addWidget(params_, 1);
    paramLayout->addWidget(MakeLabel(this, kAddParamId, "!Additional parameters:", additional_));
    paramLayout->addWidget(additional_);
    paramLayout->addWidget(MakeLabel(this, kShowParamId, "!Parameters:", preview_));
    paramLayout->addWidget(preview_);
    paramLayout->addWidget(note_);
    auto* priorityRow = new QHBoxLayout;
    priorityRow->addWidget(MakeLabel(this, kPriorityId, "!Priority:", priority_));
    priorityRow->addWidget(priority_);
    priorityRow->addStretch();
    paramLayout->addLayout(priorityRow);
    paramLayout->addWidget(special_);

    auto* buttons = MakeOkCancel(this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    cancel_ = buttons->button(QDialogButtonBox::Cancel);
    apply_ = buttons->addButton(QDialogButtonBox::Apply);
    SetControlId(apply_, kApplyId, QStringLiteral("!Apply"));

    auto* layout = new QGridLayout(this);
    layout->addWidget(dirGroup, 0, 0, 1, 2);
    layout->addLayout(paramLayout, 1, 0, 2, 1);
    layout->addWidget(mapsGroup, 1, 1);
    layout->addWidget(accountGroup, 2, 1);
    layout->addWidget(buttons, 3, 0, 1, 2);
    layout->setColumnStretch(0, 3);
    layout->setColumnStretch(1, 2);
    layout->setRowStretch(1, 1);

    TranslateDialog(this, kDialogId);
    const CGameDef& game = edit_.Game();
    // Set after TranslateDialog, so that the title with the game's name is the one that stays. A
    // game without a name gives an empty string instead of a null pointer.
    setWindowTitle(Text(CStringEx::FormatTranslated(kDialogId, game.Name ? game.Name : "")));
    for (int i = 0; i < kPriorityCount; ++i) priority_->addItem(Text(CStringEx::LoadTranslated(kPriorityTexts + i)));
    special_->setText(Text(CStringEx::LoadTranslated(kSpecialText)));
    // When hidden, the box still carries the value ShowFields gave it, so TakeFields returns it
    // unchanged.
    special_->setVisible(edit_.HasInGameQuery());
    // The address users send parameters to is the product's; without one
    // there is nothing to invite to.
    const std::string feedback = CRegistrySettings::ReadString(kGameSettingsSection, "UrlFeedback");
    note_->setText(Text(CStringEx::FormatTranslated(kNoteId, feedback.c_str())));
    note_->setVisible(!feedback.empty());

    const options::GameSettingsEdit::AccountUse account = edit_.Account();
    accountName_->setEnabled(account.name);
    accountPassword_->setEnabled(account.password);
    accountPlayer_->setEnabled(account.player);
    params_->setEnabled(edit_.parameters.HasList());
    update_->setEnabled(edit_.CanScanMaps());
    FillParameters();
    ShowFields();
    FillMaps();
    ShowPreview();
    apply_->setEnabled(false);

    // textEdited, clicked and activated come only from the user, so filling the controls from code
    // does not count as a change. The parameter list's itemChanged has no such limit, which is why
    // FillParameters blocks it.
    for (QLineEdit* edit : {dir_, accountName_, static_cast<QLineEdit*>(accountPassword_), accountPlayer_})
        connect(edit, &QLineEdit::textEdited, this, &CCfgGameDlg::Changed);
    // These two also feed the preview, so the new text must reach edit_ before the preview is
    // drawn again.
    for (QLineEdit* edit : {file_, additional_})
        connect(edit, &QLineEdit::textEdited, this, [this] {
            TakeFields();
            ShowPreview();
            Changed();
        });
    connect(special_, &QCheckBox::clicked, this, &CCfgGameDlg::Changed);
    connect(priority_, &QComboBox::activated, this, &CCfgGameDlg::Changed);
    connect(params_, &QListWidget::itemChanged, this,
            [this](QListWidgetItem* item) { ParameterClicked(params_->row(item)); });
    connect(browse_, &QPushButton::clicked, this, &CCfgGameDlg::Browse);
    connect(update_, &QPushButton::clicked, this, &CCfgGameDlg::UpdateMaps);
    connect(apply_, &QPushButton::clicked, this, &CCfgGameDlg::Apply);
}

CCfgGameDlg::~CCfgGameDlg() = default;

void CCfgGameDlg::ShowFields() {
    const options::GameSettingsFields& fields = edit_.fields;
    dir_->setText(Text(fields.dir));
    file_->setText(Text(fields.file));
    additional_->setText(Text(edit_.parameters.Additional()));
    priority_->setCurrentIndex(fields.priority);
    special_->setChecked(fields.inGameQuery);
    accountName_->setText(Text(fields.accountName));
    accountPassword_->SetPassword(fields.accountPassword);
    accountPlayer_->setText(Text(fields.accountPlayer));
}

// Parameter check marks and maps are not collected here: ParameterClicked and UpdateMaps put those
// into edit_ themselves. A combo box without a selection reports -1, which is stored as 0.
void CCfgGameDlg::TakeFields() {
    options::GameSettingsFields& fields = edit_.fields;
    fields.dir = dir_->text().toStdString();
    fields.file = file_->text().toStdString();
    edit_.parameters.SetAdditional(additional_->text().toStdString());
    fields.priority = std::max(priority_->currentIndex(), 0);
    fields.inGameQuery = special_->isChecked();
    fields.accountName = accountName_->text().toStdString();
    fields.accountPassword = accountPassword_->Password();
    fields.accountPlayer = accountPlayer_->text().toStdString();
}

void CCfgGameDlg::FillParameters() {
    // Setting flags or check marks emits itemChanged, which would run ParameterClicked as if the
    // user had clicked. Only the widget's own signals are blocked; its model still updates the
    // view.
    const QSignalBlocker quiet(params_);
    const std::vector<options::ParameterItem>& items = edit_.parameters.Items();
    // Rows are rebuilt only when their number differs. ParameterClicked gets here from a signal
    // about one of these rows, and clearing the list would delete that item while it is still in
    // use. With an equal count the names are taken as unchanged.
    if (params_->count() != int(items.size())) {
        params_->clear();
        for (const options::ParameterItem& item : items) {
            auto* row = new QListWidgetItem(Text(item.name), params_);
            row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        }
    }
    // All marks are set again from edit_, not just the clicked one, so the list shows whatever
    // SetChecked left there. A new row shows no check box until its state is set.
    for (size_t i = 0; i < items.size(); ++i)
        params_->item(int(i))->setCheckState(items[i].checked ? Qt::Checked : Qt::Unchecked);
}

void CCfgGameDlg::FillMaps() {
    maps_->clear();
    for (const std::string& map : edit_.fields.maps) maps_->addItem(Text(map));
}

void CCfgGameDlg::ShowPreview() { preview_->setPlainText(Text(edit_.Preview())); }

void CCfgGameDlg::Changed() {
    edit_.MarkModified();
    apply_->setEnabled(true);
}

void CCfgGameDlg::ParameterClicked(int row) {
    // row() gives -1 for an item that is not in the list, and that would turn into a huge index
    // below.
    if (row < 0) return;
    edit_.parameters.SetChecked(size_t(row), params_->item(row)->checkState() == Qt::Checked);
    FillParameters();
    TakeFields();
    ShowPreview();
    Changed();
}

void CCfgGameDlg::Browse() {
    IOpenFileChooser::Request request;
    request.filters = edit_.BrowseFilters();
    request.startFolder = dir_->text().toStdString();
    const std::optional<std::string> path = chooser_->ChooseOpenFile(request);
    if (!path) return;
    // The order matters. Taking the fields first keeps unsaved typing, since ShowFields then
    // rewrites every field; taking them after TakeExecutable would overwrite its result with the
    // old text. A cancelled choice has already returned and changes nothing.
    TakeFields();
    edit_.TakeExecutable(*path);
    ShowFields();
    ShowPreview();
    Changed();
}

// The fields are taken first so that the scan works with what is typed now, not with what was last
// applied. The dialog counts as changed even if the scan finds the same maps.
void CCfgGameDlg::UpdateMaps() {
    TakeFields();
    edit_.ScanMaps();
    Changed();
    FillMaps();
}

// The dialog stays open, and the button is disabled until the next call of Changed.
void CCfgGameDlg::Apply() {
    TakeFields();
    edit_.Apply();
    apply_->setEnabled(false);
}

// OK stores even when the Apply button is disabled. Closing by Cancel does not pass through here,
// but it does not take back an earlier Apply either.
void CCfgGameDlg::accept() {
    Apply();
    QDialog::accept();
}
