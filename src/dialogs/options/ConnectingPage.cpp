/*
 * Edits what happens on connecting to a server: messenger status and away text, programs to run,
 * Cheating-Death and what to do afterwards. Plain settings live in values_, moved to the widgets
 * by ShowFields and back by TakeFields, while messenger choices live in rows_. One combo box is
 * laid over a clicked status cell, and CommitStatus is the single place that closes it and stores
 * its choice. Apply writes rows_ to the plug-ins and values_ to the settings, so TakeFields has to
 * run before it.
 */
#include "dialogs/options/ConnectingPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "dialogs/DialogParts.h"
#include "dialogs/FileChooser.h"
#include "dialogs/options/ExeAppDlg.h"
#include "foundation/text/StringEx.h"
#include "launch/PluginList.h"
#include "ui/ControlIds.h"

namespace {

enum : int {
    kMessengerGroupId = 11398,
    kMessengersId = 11397,
    kMinimizeId = 11051,
    kChangeAwayId = 11048,
    kAwayDefaultId = 1071,
    kAwayTextId = 1008,
    kProgramsGroupId = 11385,
    kProgramsId = 11113,
    kAddId = 11114,
    kChangeId = 11115,
    kDeleteId = 11116,
    kCheatingDeathGroupId = 11386,
    kCdStartId = 11125,
    kCdDirId = 1007,
    kCdDirLabelId = 11387,
    kCdBrowseId = 1108,
    kCdCloseId = 11126,
    kExitId = 1044,
    kExitLabelId = 11349,
};
constexpr unsigned kStrFlagsColumn = 61374;
constexpr unsigned kStrFileColumn = 61375;
// The order matters: the position in the combo box is the number stored in connectionExit, so the
// first choice is 0 and the last is 3.
constexpr unsigned kStrExitChoices[] = {11680, 11681, 11682, 11683};
constexpr const char* kCheatingDeathFile = "cdeath.exe";

QString Translated(unsigned id) { return QString::fromStdString(CStringEx::LoadTranslated(id)); }
constexpr unsigned kStrConnectColumn = 64313, kStrReturnColumn = 64314;

QPushButton* Button(QWidget* parent, int id, const char* text) {
    auto* button = new QPushButton(parent);
    SetControlId(button, id, QString::fromUtf8(text));
    return button;
}

}  // namespace

CCfg2PropertyPage::CCfg2PropertyPage(const OptionsServices& services, QWidget* parent)
    : COptionsPage(kPageId, services, parent),
      messengers_(MakeReportList(this, kMessengersId,
                                 {Translated(kMessengersId), Translated(kStrConnectColumn), Translated(kStrReturnColumn)},
                                 {116, 100, 100}, 6)),
      minimize_(Check(kMinimizeId, "!Minimize on connecting")),
      changeAway_(Check(kChangeAwayId, "!Change away message")),
      awayText_(new QPlainTextEdit(this)),
      awayDefault_(Button(this, kAwayDefaultId, "!Default")),
      programs_(MakeReportList(this, kProgramsId, {Translated(kStrFlagsColumn), Translated(kStrFileColumn)}, {50, 264},
                               6)),
      add_(Button(this, kAddId, "!Add...")),
      change_(Button(this, kChangeId, "!Change...")),
      delete_(Button(this, kDeleteId, "!Delete")),
      cdStart_(Check(kCdStartId, "!Start Cheating-Death if required")),
      cdDir_(Edit(kCdDirId)),
      cdBrowse_(Button(this, kCdBrowseId, "!Browse...")),
      cdClose_(Check(kCdCloseId, "!Close Cheating-Death if VSM is active")),
      exit_(new QComboBox(this)) {
    SetControlId(awayText_, kAwayTextId);
    // Tab moves on to the next control instead of being typed into the message.
    awayText_->setTabChangesFocus(true);
    // Room for three lines plus the frame and a margin. With a line spacing of 16 and a frame of 1
    // this gives 48 + 2 + 8 = 58 pixels.
    awayText_->setFixedHeight(awayText_->fontMetrics().lineSpacing() * 3 + 2 * awayText_->frameWidth() + 8);
    SetControlId(exit_, kExitId);
    for (unsigned id : kStrExitChoices) exit_->addItem(Translated(id));

    QGroupBox* messengerGroup = Group(kMessengerGroupId, "!Instant Messenger");
    auto* awayRow = new QHBoxLayout;
    awayRow->addWidget(minimize_);
    awayRow->addWidget(changeAway_);
    awayRow->addStretch();
    awayRow->addWidget(awayDefault_);
    auto* messengerLayout = new QVBoxLayout(messengerGroup);
    messengerLayout->addWidget(messengers_);
    messengerLayout->addLayout(awayRow);
    messengerLayout->addWidget(awayText_);

    QGroupBox* programsGroup = Group(kProgramsGroupId, "!Execute applications");
    auto* programButtons = new QVBoxLayout;
    for (QPushButton* button : {add_, change_, delete_}) programButtons->addWidget(button);
    programButtons->addStretch();
    auto* programsLayout = new QHBoxLayout(programsGroup);
    programsLayout->addWidget(programs_, 1);
    programsLayout->addLayout(programButtons);

    QGroupBox* cdGroup = Group(kCheatingDeathGroupId, "!Cheating-Death");
    auto* cdDirRow = new QHBoxLayout;
    cdDirRow->addWidget(Label(kCdDirLabelId, "!Dir:", cdDir_));
    cdDirRow->addWidget(cdDir_, 1);
    cdDirRow->addWidget(cdBrowse_);
    auto* cdLayout = new QVBoxLayout(cdGroup);
    cdLayout->addWidget(cdStart_);
    cdLayout->addLayout(cdDirRow);
    cdLayout->addWidget(cdClose_);

    auto* exitRow = new QHBoxLayout;
    exitRow->addWidget(Label(kExitLabelId, "!On Connection:", exit_));
    exitRow->addWidget(exit_);
    exitRow->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(messengerGroup);
    layout->addWidget(programsGroup);
    layout->addWidget(cdGroup);
    layout->addLayout(exitRow);
    layout->addStretch();

    // Held in a function object so that the dialog can be replaced; an empty result means the user
    // cancelled.
    editProgram = [this](const ExeAppEntry& entry) -> std::optional<ExeAppEntry> {
        CExeAppDlg dialog(entry, services_.fileChooser, this);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.Entry();
    };

    for (QCheckBox* check : {minimize_, cdStart_, cdClose_}) MarkOnChange(check);
    MarkOnChange(cdDir_);
    MarkOnChange(exit_);
    connect(awayText_, &QPlainTextEdit::textChanged, this, [this] {
        // textChanged is also raised by setPlainText in ShowFields. Requiring an initialised page
        // and the focus keeps filling the box from counting as an edit.
        if (IsInitialised() && awayText_->hasFocus()) MarkModified();
    });
    connect(changeAway_, &QCheckBox::clicked, this, [this] {
        EnableAwayText();
        MarkModified();
    });
    connect(awayDefault_, &QPushButton::clicked, this, [this] {
        // The other fields are taken first, because ShowFields rewrites them all from values_ and
        // would otherwise undo edits not yet taken.
        TakeFields();
        values_.icqMessage = options::ConnectingValues::DefaultAwayText();
        ShowFields();
        MarkModified();
    });
    connect(add_, &QPushButton::clicked, this, [this] { ProgramCommand(true); });
    connect(change_, &QPushButton::clicked, this, [this] { ProgramCommand(false); });
    connect(delete_, &QPushButton::clicked, this, &CCfg2PropertyPage::DeleteSelectedProgram);
    connect(cdBrowse_, &QPushButton::clicked, this, &CCfg2PropertyPage::BrowseCheatingDeath);

    // The status editor closes on another click, a selection change, the
    // focus leaving for another widget and the pointer leaving the list.
    connect(messengers_, &QTreeWidget::clicked, this, &CCfg2PropertyPage::ListClicked);
    // A click on another row changes the selection first, which commits the open editor;
    // ListClicked then opens it on the new cell.
    connect(messengers_, &QTreeWidget::itemSelectionChanged, this, &CCfg2PropertyPage::CommitStatus);
    // The signal belongs to the whole application, so FocusChanged has to sort out which moves
    // concern the editor.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { FocusChanged(now); });
}

void CCfg2PropertyPage::ReadValues() {
    values_.Read();
    BuildMessengers();
    // The sheet may show the page before or after it reads its values.
    rowsShown_ = !isVisible();
    ShowFields();
}

void CCfg2PropertyPage::showEvent(QShowEvent* event) {
    COptionsPage::showEvent(event);
    // Before the first ReadValues there are no values to show, and ReadValues builds the list
    // itself.
    if (!IsInitialised()) return;
    // The plug-ins may have changed on another page: the list is asked anew
    // and choices not yet applied are dropped.
    if (!rowsShown_) BuildMessengers();
    // The flag saves one rebuild. If the values were read while the page was hidden, the first
    // show keeps those rows and clears the flag, and the second show builds them again. If they
    // were read while it was visible, the next show already rebuilds.
    rowsShown_ = false;
}

void CCfg2PropertyPage::ShowFields() {
    // A stored value outside the choices selects nothing: with four choices, 2 selects the third
    // and 7 gives -1. The comparison is unsigned, so a huge value cannot turn into a negative
    // index.
    exit_->setCurrentIndex(values_.connectionExit < uint32_t(exit_->count()) ? int(values_.connectionExit) : -1);
    minimize_->setChecked(values_.icqMinimize);
    changeAway_->setChecked(values_.changeICQMessage);
    awayText_->setPlainText(QString::fromStdString(values_.icqMessage));
    cdStart_->setChecked(values_.cheatingDeathStart);
    cdDir_->setText(QString::fromStdString(values_.cheatingDeathDir));
    cdClose_->setChecked(values_.cheatingDeathVSMClose);
    // setChecked does not raise clicked, so the away text has to be enabled or disabled here.
    EnableAwayText();
    FillPrograms();
}

bool CCfg2PropertyPage::TakeFields() {
    // With nothing selected the stored value is kept, so an unknown number such as 7 survives a
    // round trip through the page. Programs and messenger choices are not taken here, because
    // their handlers change values_ and rows_ directly.
    if (exit_->currentIndex() >= 0) values_.connectionExit = uint32_t(exit_->currentIndex());
    values_.icqMinimize = minimize_->isChecked();
    values_.changeICQMessage = changeAway_->isChecked();
    values_.icqMessage = awayText_->toPlainText().toStdString();
    values_.cheatingDeathStart = cdStart_->isChecked();
    values_.cheatingDeathDir = cdDir_->text().toStdString();
    values_.cheatingDeathVSMClose = cdClose_->isChecked();
    return true;
}

void CCfg2PropertyPage::Apply() {
    // A status still open in the editor counts as chosen, so it must reach rows_ before rows_ is
    // applied.
    CommitStatus();
    if (services_.plugins) rows_.Apply(*services_.plugins);
    values_.Write();
}

void CCfg2PropertyPage::EnableAwayText() {
    const bool enabled = changeAway_->isChecked();
    awayText_->setEnabled(enabled);
    awayDefault_->setEnabled(enabled);
}

// ---- messenger list -------------------------------------------------------

void CCfg2PropertyPage::BuildMessengers() {
    // editRow_ is an index into the old rows; the editor must be closed before they are replaced
    // or its choice could land on another messenger.
    CommitStatus();
    if (services_.plugins)
        rows_.Build(*services_.plugins);
    else
        rows_ = {};
    // Items are added in the order of rows_, so an item's position serves as its index in rows_
    // from here on.
    messengers_->clear();
    for (const auto& row : rows_.Rows())
        messengers_->addTopLevelItem(new QTreeWidgetItem(QStringList{QString::fromStdString(row.name)}));
    FillStatusColumns();
}

void CCfg2PropertyPage::FillStatusColumns() {
    for (int row = 0; row < messengers_->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = messengers_->topLevelItem(row);
        // The flag picks the cell: false for the status on connecting, true for the one on return.
        item->setText(kStatusConnect, QString::fromStdString(rows_.CellText(size_t(row), false)));
        item->setText(kStatusReturn, QString::fromStdString(rows_.CellText(size_t(row), true)));
    }
}

void CCfg2PropertyPage::ListClicked(const QModelIndex& index) {
    CommitStatus();
    if (index.isValid()) EditStatus(index.row(), index.column());
}

void CCfg2PropertyPage::EditStatus(int row, int column) {
    if (row < 0 || row >= messengers_->topLevelItemCount()) return;
    // Clicks outside the two status columns open no editor.
    if (column != kStatusConnect && column != kStatusReturn) return;
    QTreeWidgetItem* item = messengers_->topLevelItem(row);
    if (!editor_) {
        // Created on first use and kept for later cells. As a child of the viewport it shares the
        // coordinates of the cell rectangles and is deleted along with the list.
        editor_ = new QComboBox(messengers_->viewport());
        editor_->setObjectName(QStringLiteral("statusEditor"));
        editor_->setMaxVisibleItems(int(options::MessengerRows::kMaxStatuses) + 1);
        // activated is raised by a choice of the user, not by setCurrentIndex, so filling the box
        // below does not commit it.
        connect(editor_, &QComboBox::activated, this, [this] { CommitStatus(); });
    }
    // A row of 0 or more means that the editor is open; -1 means closed. CommitStatus,
    // FocusChanged and eventFilter all test this.
    editRow_ = row;
    editReturn_ = column == kStatusReturn;
    const options::MessengerRows::Choices choices = rows_.ChoicesFor(size_t(row), editReturn_);
    editor_->clear();
    for (const std::string& name : choices.items) editor_->addItem(QString::fromStdString(name));
    editor_->setCurrentIndex(choices.selected);
    const QRect cell = messengers_->visualItemRect(item);
    const int left = messengers_->header()->sectionViewportPosition(column);
    // The box may be taller than the row, so it is centred on the cell. A cell at top 40 with
    // height 18 has its centre at 48, and a box 24 high then starts at 36.
    const int height = std::max(cell.height(), editor_->sizeHint().height());
    editor_->setGeometry(left, cell.center().y() - height / 2, messengers_->columnWidth(column), height);
    editor_->show();
    editor_->setFocus();
    // Watches the whole application for mouse moves, and just while the editor is open.
    // CommitStatus removes the filter again.
    qApp->installEventFilter(this);
}

void CCfg2PropertyPage::CommitStatus() {
    if (editRow_ < 0) return;
    const int row = editRow_;
    // Cleared before the editor is hidden: hiding it moves the focus, which can lead through
    // FocusChanged back into this method. The second call then finds -1 and returns, so the choice
    // is stored once.
    editRow_ = -1;
    qApp->removeEventFilter(this);
    if (editor_) editor_->hide();
    // The page is marked and the cells are rewritten if Choose reports true; otherwise closing the
    // editor has no further effect.
    if (rows_.Choose(size_t(row), editReturn_, editor_ ? editor_->currentIndex() : -1)) {
        MarkModified();
        FillStatusColumns();
    }
}

void CCfg2PropertyPage::FocusChanged(QWidget* now) {
    // A null widget means that the focus went to no widget of this application, as when the user
    // switches to another program. The editor stays open then.
    if (editRow_ < 0 || !editor_ || !now) return;
    // The editor's own drop-down and the list itself keep it open.
    const bool editor = now == editor_ || editor_->isAncestorOf(now) || now->window() == editor_->view()->window();
    // The drop-down has a window of its own, hence the comparison of windows above. Focus on the
    // exit combo box, for example, commits, while focus on the list does not.
    if (!editor && now != messengers_ && now != messengers_->viewport()) CommitStatus();
}

bool CCfg2PropertyPage::eventFilter(QObject* watched, QEvent* event) {
    // While the editor is open: a move over the page outside the list, with
    // the drop-down closed, commits it.
    if (event->type() == QEvent::MouseMove && editRow_ >= 0 && editor_ && !editor_->view()->isVisible()) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Moves over widgets outside this page are ignored.
        if (widget && (widget == this || isAncestorOf(widget))) {
            const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            // Compared in global coordinates, because the event may come from a child widget with
            // an origin of its own.
            if (!QRect(messengers_->mapToGlobal(QPoint(0, 0)), messengers_->size()).contains(at)) CommitStatus();
        }
    }
    // The event is passed on in each case, so watching does not take mouse moves away from other
    // widgets.
    return COptionsPage::eventFilter(watched, event);
}

// ---- program list ----------------------------------------------------------

void CCfg2PropertyPage::FillPrograms() {
    // Rows are rebuilt in the order of the entries, which lets SelectedProgram's row number index
    // values_.programs.entries. Clearing also drops the selection.
    programs_->clear();
    for (const ExeAppEntry& entry : values_.programs.entries)
        programs_->addTopLevelItem(new QTreeWidgetItem(
            QStringList{QString::fromStdString(entry.FlagLetters()), QString::fromStdString(entry.CommandText())}));
}

int CCfg2PropertyPage::SelectedProgram() const {
    const QList<QTreeWidgetItem*> selected = programs_->selectedItems();
    // -1 stands for no selection; the callers test for it before they index the entries.
    return selected.isEmpty() ? -1 : programs_->indexOfTopLevelItem(selected.front());
}

void CCfg2PropertyPage::ProgramCommand(bool add) {
    TakeFields();
    const int selected = SelectedProgram();
    if (!add && selected < 0) return;
    auto& entries = values_.programs.entries;
    ExeAppEntry entry;
    // A new entry starts out set to run on connecting; the user can change that in the dialog.
    entry.flags = ExeAppEntry::kOnConnect;
    // The dialog works on its own entry and returns the result, so cancelling leaves the stored
    // one unchanged.
    const std::optional<ExeAppEntry> edited = editProgram(add ? entry : entries[size_t(selected)]);
    if (!edited) return;
    if (add)
        entries.push_back(*edited);
    else
        entries[size_t(selected)] = *edited;
    MarkModified();
    FillPrograms();
}

void CCfg2PropertyPage::DeleteSelectedProgram() {
    TakeFields();
    const int selected = SelectedProgram();
    // Without a selection there is nothing to erase, and begin() - 1 would be invalid.
    if (selected < 0) return;
    values_.programs.entries.erase(values_.programs.entries.begin() + selected);
    MarkModified();
    FillPrograms();
}

void CCfg2PropertyPage::BrowseCheatingDeath() {
    IOpenFileChooser::Request request;
    // The first filter narrows the choice to the expected program; the other two widen it to
    // programs and then to all files.
    request.filters = {{CStringEx::LoadTranslated(64561), kCheatingDeathFile},
                       {CStringEx::LoadTranslated(CExeAppDlg::kStrExeFiles), "*.exe"},
                       {CStringEx::LoadTranslated(CExeAppDlg::kStrAllFiles), "*.*"}};
    const std::optional<std::string> path = ChooseOpenFile(services_.fileChooser, this, request);
    if (!path) return;
    // Takes pending edits before ShowFields below overwrites the widgets from values_.
    TakeFields();
    // Splits off the file name after the last slash: in "C:/Games/cdeath.exe" the slash is at 8
    // and the name is "cdeath.exe". A path without a slash passes an empty name.
    const size_t slash = path->rfind('/');
    values_.cheatingDeathDir = options::ConnectingValues::CheatingDeathFolder(
        *path, slash == std::string::npos ? std::string_view() : std::string_view(*path).substr(slash + 1));
    MarkModified();
    ShowFields();
}
