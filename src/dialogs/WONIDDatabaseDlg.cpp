/*
 * Puts WONIDEditorModel on screen and turns user actions into calls on it. A control's signal
 * changes the model first; ShowRows, ShowSelection and ShowFields then copy the model's state back
 * to the controls, so the widgets hold no data of their own. While code moves the list's
 * selection, busy_ is set, which stops OnListSelection from taking that for a user's choice. Menu
 * commands go through the map filled in BuildCommands, and those on files share FileCommand, which
 * shows the error text a model method returns. Edits stay in the model's copy until OnApply writes
 * it to services_.global.
 */
#include "dialogs/WONIDDatabaseDlg.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelection>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "dialogs/DialogParts.h"
#include "foundation/text/StringEx.h"
#include "model/UserInterface.h"
#include "program/AppCommands.h"
#include "rcon/playerdb/WONIDDatabase.h"
#include "ui/ControlIds.h"
#include "ui/WindowTranslator.h"
#include "ui/list/ColorListView.h"
#include "ui/list/HeadedColumns.h"
#include "views/MainMenu.h"

namespace {

// The kStr values are string ids for CStringEx::LoadTranslated; the others are ids given to the
// controls and labels.
enum : int {
    kApplyId = 1002,
    kListId = 11127,
    kIdId = 11128,
    kAddId = 11129,
    kCommentId = 11130,
    kNamesId = 11131,
    kIdLabelId = 11132,
    kCommentLabelId = 11133,
    kNamesLabelId = 11134,
    kTypeLabelId = 11135,
    kTypeId = 11136,
    kKindId = 11137,
    kBannedId = 11143,
    kFindTextId = 11167,
    kMatchCaseId = 11169,
    kUpId = 11170,
    kDownId = 11171,
    kFindLabelId = 11361,
    kDirectionId = 11362,
    kWholeNameId = 11468,
    kStrNumber = 61270,
    kStrGlobalId = 61244,
    kStrType = 61352,
    kStrNames = 61353,
    kStrComment = 61340,
    kStrDataFile = 61354,
    kStrDatabaseFile = 61355,
    kStrConfigFile = 61356,
    kStrDatabaseTextFile = 61357,
    kStrMySQLDump = 61358,
    kStrAllFiles = 61217,
};

using Dlg = CWONIDDatabaseDlg;
constexpr const char* kFile = "!ID_WONIDDLG_FILE=61387 &File";
constexpr const char* kView = "!ID_WONIDDLG_VIEW=61388 View";
constexpr const char* kFind = "!ID_WONIDDLG_FIND=61389 Find";
constexpr CommandOwner kOwn = CommandOwner::Window;
// Each nonzero command id here has its handler added in BuildCommands, so a new item needs a
// change in both places. The two rows ending in true are the view filters, whose handlers also
// come with a function reporting whether the filter is on.
const MainMenuItem kMenu[] = {
    {kFile, Dlg::kCmdDelete, "!&Delete", {}, kOwn},
    {kFile, 0, "", {}, kOwn},
    {kFile, Dlg::kCmdOpen, "!&Open...", {}, kOwn},
    {kFile, Dlg::kCmdInsert, "!&Insert...", {}, kOwn},
    {kFile, Dlg::kCmdSave, "!&Save...", {}, kOwn},
    {kFile, 0, "", {}, kOwn},
    {kFile, Dlg::kCmdOpenText, "!Open (text file)...", {}, kOwn},
    {kFile, Dlg::kCmdInsertText, "!Insert (text file)...", {}, kOwn},
    {kFile, Dlg::kCmdSaveText, "!Save (text file)...", {}, kOwn},
    {kFile, 0, "", {}, kOwn},
    {kFile, Dlg::kCmdImportBannedCfg, "!&Import banned.cfg...", {}, kOwn},
    {kFile, Dlg::kCmdExportBannedCfg, "!&Export banned.cfg...", {}, kOwn},
    {kFile, Dlg::kCmdExportSQL, "!Export qvox_woniddb.sql (MySQL Dump File)...", {}, kOwn},
    {kView, Dlg::kCmdHideAutoAdded, "!Hide &Auto Added", {}, kOwn, true},
    {kView, Dlg::kCmdHideNoNames, "!Hide entries with no &names", {}, kOwn, true},
    {kFind, Dlg::kCmdFind, "!&Find...", {Qt::CTRL | Qt::Key_F}, kOwn},
    {kFind, Dlg::kCmdFindNext, "!Find &Next", {Qt::Key_F3}, kOwn},
};

// The kinds an ID can be typed as: kinds 1 to 5.
constexpr int kTypedKinds = 5;

// The list's cells, drawn from the model's rows.
class WONIDListRows final : public CColorListDataMembers {
public:
    // The rows keep only a reference and ask the model at each call, so after an edit that leaves
    // the row count alone a repaint is enough to show the new text.
    explicit WONIDListRows(const WONIDEditorModel& model) : model_(model) {}
    std::string GetItemText(int item, int cell) const override { return model_.CellText(item, cell); }
    uint8_t GetCellIntensity(int, int) const override { return 100; }
    ColorRef GetCellTextColor(int item, int cell) const override { return model_.CellTextColor(item, cell); }

private:
    const WONIDEditorModel& model_;
};

core::FileFilter Filter(unsigned stringId, const char* pattern) {
    return {CStringEx::LoadTranslated(stringId), pattern};
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

// QLineEdit::setText moves the cursor to the end. ShowFields runs after every keystroke in the
// edits, so writing back an equal text would throw the cursor out of the middle of a word.
void SetTextKeepingCursor(QLineEdit* edit, const std::string& text) {
    const QString shown = Q(text);
    if (edit->text() != shown) edit->setText(shown);
}

}  // namespace

// ---- Find ------------------------------------------------------------------

CWONIDDatabaseFindDlg::CWONIDDatabaseFindDlg(QWidget* parent)
    : QDialog(parent),
      text_(MakeControl<QLineEdit>(this, kFindTextId)),
      up_(MakeControl<QRadioButton>(this, kUpId, "!&Up")),
      down_(MakeControl<QRadioButton>(this, kDownId, "!&Down")),
      matchCase_(MakeControl<QCheckBox>(this, kMatchCaseId, "!Match &case")),
      wholeName_(MakeControl<QCheckBox>(this, kWholeNameId, "!Match &whole name only")) {
    SetControlId(this, kDialogId, QStringLiteral("!Find"));
    auto* textRow = new QHBoxLayout;
    textRow->addWidget(MakeLabel(this, kFindLabelId, "!Fi&nd what:", text_));
    textRow->addWidget(text_, 1);
    auto* direction = MakeControl<QGroupBox>(this, kDirectionId, "!Direction");
    auto* directionLayout = new QHBoxLayout(direction);
    directionLayout->addWidget(up_);
    directionLayout->addWidget(down_);
    auto* options = new QVBoxLayout;
    options->addWidget(wholeName_);
    options->addWidget(matchCase_);
    auto* lower = new QHBoxLayout;
    lower->addLayout(options);
    lower->addWidget(direction);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(textRow);
    layout->addLayout(lower);
    layout->addWidget(MakeOkCancel(this));
    // The layout holds the dialog at its size hint, so the user can't resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    TranslateDialog(this, kDialogId);
}

// The controls are refilled from options at each showing, so changes made before a Cancel are gone
// the next time the dialog opens.
void CWONIDDatabaseFindDlg::showEvent(QShowEvent* event) {
    text_->setText(Q(options.text));
    (options.down ? down_ : up_)->setChecked(true);
    matchCase_->setChecked(options.matchCase);
    wholeName_->setChecked(options.wholeName);
    text_->setFocus();
    QDialog::showEvent(event);
}

// The only place where options takes over the controls' values. It runs before exec() returns, so
// OnFind can search with the new values at once.
void CWONIDDatabaseFindDlg::accept() {
    options.text = text_->text().toStdString();
    options.down = down_->isChecked();
    options.matchCase = matchCase_->isChecked();
    options.wholeName = wholeName_->isChecked();
    QDialog::accept();
}

// ---- the editor --------------------------------------------------------------

CWONIDDatabaseDlg::CWONIDDatabaseDlg(Services services, QWidget* parent)
    : QDialog(parent),
      services_(std::move(services)),
      model_(services_.global),
      router_(new CCommandRouter(this)),
      menuBar_(new QMenuBar(this)),
      list_(new CColorListView(this, std::make_unique<WONIDListRows>(model_))),
      kind_(MakeControl<QComboBox>(this, kKindId)),
      id_(MakeControl<QLineEdit>(this, kIdId)),
      add_(MakeControl<QPushButton>(this, kAddId, "!Add")),
      type_(MakeControl<QComboBox>(this, kTypeId)),
      banned_(MakeControl<QCheckBox>(this, kBannedId, "!Banned")),
      names_(MakeControl<QLineEdit>(this, kNamesId)),
      comment_(MakeControl<QLineEdit>(this, kCommentId)),
      apply_(MakeControl<QPushButton>(this, kApplyId, "!Apply")),
      find_(new CWONIDDatabaseFindDlg(this)) {
    // The initialisers have already built model_ from services_.global, so services_ must stay
    // declared ahead of model_ in the class.
    SetControlId(this, kDialogId, QStringLiteral("!Global Player ID Database Editor"));
    setSizeGripEnabled(true);
    SetControlId(list_, kListId);
    list_->SetShowSelectionAlways(true);
    // Column 0 is an empty one, hidden below; the visible columns start at 1. A header click
    // passes its column index unchanged to ClickColumn, so these indexes must agree with the
    // model's kCol constants.
    list_->InsertColumn(0, "", kFormatRight, 0);
    list_->InsertColumn(1, CStringEx::LoadTranslated(kStrNumber), kFormatRight, 50);
    list_->InsertColumn(2, CStringEx::LoadTranslated(kStrGlobalId), kFormatRight, 100);
    list_->InsertColumn(3, CStringEx::LoadTranslated(kStrType), kFormatLeft, 70);
    list_->InsertColumn(4, CStringEx::LoadTranslated(kStrNames), kFormatLeft, 150);
    list_->InsertColumn(5, CStringEx::LoadTranslated(kStrComment), kFormatLeft, 150);
    list_->setColumnHidden(0, true);
    list_->header()->setSectionsClickable(true);
    list_->setMinimumSize(520, list_->fontMetrics().height() * 12);
    list_->Members().SetOwnerDataCount(0);

    // Kinds start at 1 but combo indexes at 0, so index 2 stands for kind 3. The model adds the 1
    // back in TypedId.
    for (int kind = 1; kind <= kTypedKinds; ++kind) kind_->addItem(QString::fromLatin1(CGlobalPlayerID::GetTypeName(kind)));
    // Items go in by rising type value, so the combo index is the WONIDEntryType itself and
    // ChangeType can use it directly.
    for (int type = 0; type < kWONIDTypeCount; ++type)
        type_->addItem(QString::fromStdString(WONIDTypeText(WONIDEntryType(type))));
    // The third state shows a group whose rows differ. Qt would step a click from unchecked to
    // partly checked, but the clicked handler asks the model for the new state and ShowFields then
    // sets the box to it.
    banned_->setTristate(true);
    // Push buttons in a QDialog are auto-default, so without these two lines Enter could press
    // Apply or Add instead of OK.
    apply_->setAutoDefault(false);
    add_->setAutoDefault(false);

    // Everything below the list moves down with the window's bottom edge;
    // the edits take the width.
    auto* fields = new QGridLayout;
    fields->addWidget(MakeLabel(this, kIdLabelId, "!Global ID:", id_), 0, 0);
    auto* idRow = new QHBoxLayout;
    idRow->addWidget(kind_);
    idRow->addWidget(id_, 1);
    idRow->addWidget(add_);
    idRow->addSpacing(12);
    idRow->addWidget(MakeLabel(this, kTypeLabelId, "!Type:", type_));
    idRow->addWidget(type_);
    idRow->addWidget(banned_);
    fields->addLayout(idRow, 0, 1);
    fields->addWidget(MakeLabel(this, kNamesLabelId, "!Names:", names_), 1, 0);
    fields->addWidget(names_, 1, 1);
    fields->addWidget(MakeLabel(this, kCommentLabelId, "!Comment:", comment_), 2, 0);
    fields->addWidget(comment_, 2, 1);
    fields->setColumnStretch(1, 1);
    auto* buttons = MakeOkCancel(this);
    buttons->addButton(apply_, QDialogButtonBox::ApplyRole);
    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar_);
    layout->addWidget(list_, 1);
    layout->addLayout(fields);
    layout->addWidget(buttons);

    BuildCommands();
    TranslateDialog(this, kDialogId);

    // textEdited, activated and clicked come from the user and not from setText, setCurrentIndex
    // or setCheckState. ShowFields can therefore write to these controls from inside their own
    // handlers without starting a loop.
    connect(id_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_.GetFields().idText = text.toStdString();
        model_.UpdateSelection();
        ShowSelection();
        ShowFields();
    });
    connect(kind_, &QComboBox::activated, this, [this](int index) {
        model_.GetFields().idKindIndex = index;
        model_.UpdateSelection();
        ShowSelection();
        ShowFields();
    });
    // A comment or name edit repaints the list without ShowRows: the model does not rebuild its
    // rows for these edits, so the edited row keeps its place while the user types, even if the
    // list is sorted by that column.
    connect(comment_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (model_.ChangeComment(text.toStdString())) list_->viewport()->update();
        ShowFields();
    });
    connect(names_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (model_.ChangeNames(text.toStdString())) list_->viewport()->update();
        ShowFields();
    });
    // A new type can move a row in the sort order, or drop it from the list when auto added
    // entries are hidden, so the rows are shown afresh.
    connect(type_, &QComboBox::activated, this, [this](int index) {
        model_.ChangeType(index);
        ShowRows();
        ShowFields();
    });
    connect(banned_, &QCheckBox::clicked, this, [this] {
        model_.ClickBanned();
        ShowRows();
        ShowFields();
    });
    connect(add_, &QPushButton::clicked, this, [this] {
        model_.Add();
        ShowRows();
        ScrollToSelection();
        ShowFields();
    });
    connect(apply_, &QPushButton::clicked, this, &CWONIDDatabaseDlg::OnApply);
    // sectionClicked gives the logical index, which stays the same wherever the column is
    // displayed.
    connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        model_.ClickColumn(column);
        ShowRows();
    });
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CWONIDDatabaseDlg::OnListSelection);

    // Rebuild must come first, since UpdateSelection looks for marked entries among the rows it
    // lays out.
    model_.Rebuild();
    model_.UpdateSelection();
    ShowRows();
    ShowFields();
}

// BuildCommands registered commands_ as this window's target. The registration is taken back here,
// in the destructor's body, because the members are destroyed right after it.
CWONIDDatabaseDlg::~CWONIDDatabaseDlg() { SetCommandTarget(this, nullptr); }

void CWONIDDatabaseDlg::BuildCommands() {
    // Passed along with each command made by file below, so these are closed in secure mode.
    // Delete, the view filters and the Find commands are added without it.
    const auto open = [] { return !core::CAppCommands::SecureMode(); };
    const auto refresh = [this] {
        ShowRows();
        ShowFields();
    };
    const core::FileFilter all = Filter(kStrAllFiles, "*.*");
    const std::vector<core::FileFilter> databases{Filter(kStrDatabaseFile, "*.db?"), all};
    const std::vector<core::FileFilter> texts{Filter(kStrDatabaseTextFile, "*.db?.txt"), all};
    const std::vector<core::FileFilter> bannedCfg{{"banned.cfg", "banned.cfg"}, Filter(kStrConfigFile, "*.cfg"), all};
    // The archive version is part of the extension: were it 3, saving would offer "*.db3" with the
    // suffix "db3". Opening uses "*.db?" instead, which takes any single character there.
    const std::string version = std::to_string(kWONIDArchiveVersion);
    // The handler outlives this call, so [=, this] copies the filters, the suffix and run into it.
    // The pointer from suffix.c_str() then points into the handler's own string.
    const auto file = [this, open](int id, std::vector<core::FileFilter> filters, bool save, std::string suffix,
                                   std::function<std::string(const std::string&)> run) {
        commands_.Add(
            id, [=, this] { FileCommand(filters, save, suffix.c_str(), run); }, open);
    };
    commands_.Add(kCmdDelete, [this, refresh] {
        model_.Delete();
        refresh();
    });
    file(kCmdOpen, databases, false, {}, [this](const std::string& path) { return model_.Open(path, false); });
    file(kCmdInsert, databases, false, {}, [this](const std::string& path) { return model_.Open(path, true); });
    file(kCmdSave, {Filter(kStrDatabaseFile, ("*.db" + version).c_str()), all}, true, "db" + version,
         [this](const std::string& path) { return model_.Save(path); });
    file(kCmdOpenText, texts, false, {}, [this](const std::string& path) { return model_.OpenText(path, false); });
    file(kCmdInsertText, texts, false, {}, [this](const std::string& path) { return model_.OpenText(path, true); });
    file(kCmdSaveText, {Filter(kStrDatabaseTextFile, ("*.db" + version + ".txt").c_str()), all}, true,
         "db" + version + ".txt", [this](const std::string& path) { return model_.SaveText(path); });
    file(kCmdImportBannedCfg, bannedCfg, false, {},
         [this](const std::string& path) { return model_.ImportBannedCfg(path); });
    file(kCmdExportBannedCfg, bannedCfg, true, {},
         [this](const std::string& path) { return model_.ExportBannedCfg(path); });
    file(kCmdExportSQL, {Filter(kStrMySQLDump, "*.sql"), all}, true, "sql",
         [this](const std::string& path) { return model_.ExportSQL(path); });
    // The last function reports the filter's present state; toggling goes through the model, which
    // is the one place that state is kept.
    commands_.Add(
        kCmdHideAutoAdded,
        [this, refresh] {
            model_.ToggleHideAutoAdded();
            refresh();
        },
        {}, [this] { return model_.HideAutoAdded(); });
    commands_.Add(
        kCmdHideNoNames,
        [this, refresh] {
            model_.ToggleHideNoNames();
            refresh();
        },
        {}, [this] { return model_.HideNoNames(); });
    commands_.Add(kCmdFind, [this] { OnFind(); });
    commands_.Add(kCmdFindNext, [this] { OnFindNext(); });
    // The map is complete before it becomes the target and before the menu is built, so the first
    // UpdateActions finds every handler.
    SetCommandTarget(this, &commands_);
    BuildMenuBar(menuBar_, *router_, kMenu);
    router_->UpdateActions();

    (new CKeyTable(list_))->Add(QKeySequence(Qt::Key_Delete), kCmdDelete);
    // The hidden import: no menu item, and no secure-mode rule.
    auto* hiddenImport = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_X), list_);
    // With WidgetShortcut the keys work only while the list itself has the focus, not from the
    // edits below it.
    hiddenImport->setContext(Qt::WidgetShortcut);
    connect(hiddenImport, &QShortcut::activated, this, [this] {
        FileCommand({Filter(kStrDataFile, "*.dat"), Filter(kStrAllFiles, "*.*")}, false, "",
                    [this](const std::string& path) { return model_.ImportPlayerFile(path); });
    });
}

void CWONIDDatabaseDlg::FileCommand(std::vector<core::FileFilter> filters, bool save, const char* suffix,
                                    const std::function<std::string(const std::string&)>& run) {
    // The two flags are opposites: the first is set for reading a file, the second for writing
    // one.
    const IOpenFileChooser::Request request{std::move(filters), {}, !save, save, suffix};
    const std::optional<std::string> path = ChooseOpenFile(services_.files, this, request);
    // No path means the chooser was dismissed; neither the model nor the controls are touched.
    if (!path) return;
    // run is a model method returning an empty string on success. The rows and fields are shown
    // again in both cases.
    const std::string error = run(*path);
    if (!error.empty()) services_.ui.ShowMessage(error, windowTitle().toStdString(), core::MessageIcon::Error);
    ShowRows();
    ShowFields();
}

// Changing the row count can disturb the list's selection, so busy_ covers the whole update. The
// number column is sized by a row of zeros: 250 rows give "000", and an empty list still gives "0"
// because the count is raised to 1.
void CWONIDDatabaseDlg::ShowRows() {
    busy_ = true;
    list_->Members().SetOwnerDataCount(model_.RowCount());
    // The number's column holds the highest number whole.
    CHeadedColumns::Of(list_->header()).SetForm(1, QString(QString::number(std::max(model_.RowCount(), 1)).size(), u'0'));
    list_->viewport()->update();
    ShowSelection();
    busy_ = false;
}

void CWONIDDatabaseDlg::ShowSelection() {
    // The former value is put back at the end, not false, because ShowRows calls this while it is
    // holding busy_ itself.
    const bool wasBusy = busy_;
    busy_ = true;
    QItemSelection selection;
    const int lastColumn = list_->model()->columnCount() - 1;
    const std::vector<int> rows = model_.SelectedRows();
    // SelectedRows is in rising order, so neighbours can be joined into ranges: rows 2, 3, 4 and 7
    // become 2 to 4 and 7 to 7. A large selection thus needs few ranges instead of one for each
    // row.
    for (size_t i = 0; i < rows.size();) {
        size_t end = i + 1;
        while (end < rows.size() && rows[end] == rows[end - 1] + 1) ++end;
        selection.select(list_->model()->index(rows[i], 0), list_->model()->index(rows[end - 1], lastColumn));
        i = end;
    }
    // One call replaces the old selection with all the ranges. The current index is then moved
    // with NoUpdate, which leaves that selection as it is, to column 1 because column 0 is hidden.
    list_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (!rows.empty())
        list_->selectionModel()->setCurrentIndex(list_->model()->index(rows.front(), 1), QItemSelectionModel::NoUpdate);
    ScrollToSelection();
    busy_ = wasBusy;
}

void CWONIDDatabaseDlg::ScrollToSelection() {
    const std::vector<int> rows = model_.SelectedRows();
    if (rows.empty()) return;
    // The last row is scrolled to before the first, so the first is in view at the end, and the
    // last as well when both fit.
    list_->scrollTo(list_->model()->index(rows.back(), 1));
    list_->scrollTo(list_->model()->index(rows.front(), 1));
}

void CWONIDDatabaseDlg::ShowFields() {
    WONIDEditorModel::Fields& f = model_.GetFields();
    const WONIDEditorModel::Enabled& enabled = model_.GetEnabled();
    SetTextKeepingCursor(id_, f.idText);
    // The combo offers only the typed kinds. An entry of kind 6 has index 5, which shows as no
    // choice; the model's field keeps the 5, so TypedId still works with the right kind.
    kind_->setCurrentIndex(f.idKindIndex < kTypedKinds ? f.idKindIndex : -1);
    SetTextKeepingCursor(names_, f.namesText);
    SetTextKeepingCursor(comment_, f.commentText);
    // typeIndex is -1 when the selected rows differ in type, and the combo then shows nothing.
    type_->setCurrentIndex(f.typeIndex);
    // 2 stands for a mixed group, any other nonzero value for banned.
    banned_->setCheckState(f.bannedState == 2 ? Qt::PartiallyChecked : f.bannedState ? Qt::Checked : Qt::Unchecked);
    names_->setEnabled(enabled.names);
    comment_->setEnabled(enabled.comment);
    add_->setEnabled(enabled.add);
    apply_->setEnabled(model_.CanApply());
}

void CWONIDDatabaseDlg::OnListSelection() {
    // Selection changes made by ShowRows and ShowSelection end here; passing them on would make
    // the model take its own output as a new choice.
    if (busy_) return;
    std::vector<int> rows;
    list_->GetSelectedItems(rows);
    busy_ = true;
    // SelectRows lets the list decide: it marks these rows and fills the fields from them.
    // ShowSelection isn't needed, as the list already shows what the user picked.
    model_.SelectRows(rows);
    ShowFields();
    busy_ = false;
}

void CWONIDDatabaseDlg::OnFind() {
    if (find_->exec() == QDialog::Accepted) OnFindNext();
}

void CWONIDDatabaseDlg::OnFindNext() {
    // Without a match the model is unchanged, so the selection and fields stay. The options are
    // those last accepted in the Find dialog, so F3 works without opening it again.
    if (!model_.FindNext(find_->options)) return;
    ShowSelection();
    ShowFields();
}

void CWONIDDatabaseDlg::OnApply() {
    // The whole working copy replaces the database's contents. The callback comes after the copy,
    // so whatever it repaints reads the new data.
    model_.Apply(services_.global);
    if (services_.applied) services_.applied();
    ShowFields();
}

// OK applies even when the Apply button is disabled. Cancel goes through reject(), which isn't
// overridden, so the edits vanish with the dialog.
void CWONIDDatabaseDlg::accept() {
    OnApply();
    QDialog::accept();
}

// Scrolling done before the dialog is shown, as by DoModalForID, works with a list that hasn't got
// its final height, so it is repeated here.
void CWONIDDatabaseDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ScrollToSelection();
}

// An invalid id leaves the fields and selection alone. A valid one is treated as if typed: kind 3
// becomes index 2, and UpdateSelection looks for the entry. If there is none, the id stays in the
// field with Add enabled.
void CWONIDDatabaseDlg::ShowID(const CGlobalPlayerID& id) {
    if (!id.IsValid()) return;
    WONIDEditorModel::Fields& f = model_.GetFields();
    f.idText = id.ToString();
    f.idKindIndex = id.GetKind() - 1;
    model_.UpdateSelection();
    ShowSelection();
    ShowFields();
}

int CWONIDDatabaseDlg::DoModalForID(const CGlobalPlayerID& id) {
    ShowID(id);
    return exec();
}

int RunWONIDDatabaseEditor(QWidget* owner, core::IUserInterface& ui, IOpenFileChooser* files,
                           const CGlobalPlayerID& id) {
    // owner may be null; the callback then has nothing to repaint.
    QWidget* window = owner ? owner->window() : nullptr;
    CWONIDDatabaseDlg::Services services{g_WONIDDatabase, ui, files, {}};
    services.applied = [window] {
        if (!window) return;
        // findChildren searches the whole tree below the window, so nested lists are reached too.
        // The viewport is updated because an item view paints its items there.
        for (QAbstractItemView* view : window->findChildren<QAbstractItemView*>()) view->viewport()->update();
    };
    CWONIDDatabaseDlg dialog(std::move(services), owner);
    return dialog.DoModalForID(id);
}
