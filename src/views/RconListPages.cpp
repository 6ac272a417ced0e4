/*
 * Puts three pages of the RCON section on screen, for bans, maps and Metamod plug-ins, each a set
 * of controls over a presenter that holds the rules. A click or edit calls the presenter, and the
 * presenter's form-changed callback runs ShowForm, which copies the form into the controls. On the
 * ban and Metamod pages the presenter is handed to the list control and the page keeps a plain
 * pointer to it; the map page has its presenter as a member. Lists, column widths and history are
 * filled again only when they differ from what was last shown. The factories at the end return
 * null if the context lacks a part the pages need.
 */
#include "views/RconListPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/events/DebugLog.h"
#include "foundation/text/Str.h"
#include "platform/Clock.h"
#include "rcon/playerdb/WONIDDatabase.h"
#include "ui/Clipboard.h"
#include "ui/WindowTranslator.h"
#include "views/FormControls.h"
#include "ui/list/ColorListView.h"
#include "ui/list/HeadedColumns.h"
#include "views/ServerListView.h"
#include "views/ViewTable.h"

namespace {

// ShowForm can run while the user is typing, and setText would move the cursor to the end even for
// the same text. Equal text is therefore left alone.
void SetText(QLineEdit* edit, const std::string& text) {
    const QString shown = Utf8(text);
    if (edit->text() != shown) edit->setText(shown);
}

// The list's context menu: the row under pos goes to show.
void WatchContextMenu(CColorListView* list, const std::function<void(const QPoint&, int)>& show) {
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scrolling view Qt gives pos in viewport coordinates, so both the global point and the
    // row are worked out from the viewport. Where there is no row, indexAt gives an invalid index
    // and show gets -1.
    QObject::connect(list, &QWidget::customContextMenuRequested, list, [list, show](const QPoint& pos) {
        show(list->viewport()->mapToGlobal(pos), list->indexAt(pos).row());
    });
}

// Gives the chosen entry's command number, read from the action's data, or 0 when the menu is
// closed without a choice. A runner takes the place of exec, which otherwise blocks until the menu
// closes.
int RunMenu(QWidget* parent, const std::vector<ServerListMenuItem>& items, const QPoint& globalPos,
            const RconPageMenuRunner& runner) {
    QMenu root(parent);
    FillContextMenu(root, items);
    if (runner) return runner(root, globalPos);
    const QAction* chosen = root.exec(globalPos);
    return chosen ? chosen->data().toInt() : 0;
}

std::vector<int> SelectedRows(const CColorListView* list) {
    std::vector<int> rows;
    list->GetSelectedItems(rows);
    return rows;
}

// Dereferences controller, ui and loop without a test, so CanMakePage must have said yes first.
// The fallback clipboard is static: it is made once, shared by the pages and outlives them.
RconPageServices ServicesOf(const CViewContext& context) {
    static QtClipboard systemClipboard;
    return RconPageServices(*context.controller, *context.ui, *context.loop, platform::CurrentClock(),
                            context.clipboard ? *context.clipboard : systemClipboard);
}

bool CanMakePage(const CViewContext& context) { return context.controller && context.ui && context.loop; }

// The Metamod list draws its one message row centred over both cells.
class CMetaModList final : public CColorListView {
public:
    CMetaModList(QWidget* parent, std::unique_ptr<MetaModPresenter> presenter)
        : CColorListView(parent, std::move(presenter)) {}

protected:
    void DrawCellText(QPainter& painter, int item, int cell, const QRect& rect, int alignment,
                      ColorRef defaultTextColor, ColorRef cellTextColor, int percent, ColorRef bk) const override {
        // The cast holds because the constructor takes nothing but a MetaModPresenter.
        const auto& presenter = static_cast<const MetaModPresenter&>(Members());
        // Only the first cell's alignment changes, and only while the placeholder is shown;
        // everything else is passed on to the base class as it came.
        if (presenter.ShowsPlaceholder() && cell == 0) alignment = kFormatCenter;
        CColorListView::DrawCellText(painter, item, cell, rect, alignment, defaultTextColor, cellTextColor, percent,
                                     bk);
    }
};

}  // namespace

// ------------------------------------------------------------------ bans

CRconBanListView::CRconBanListView(RconPageServices services, QWidget* parent)
    : QWidget(parent),
      presenter_(nullptr),
      list_(nullptr),
      update_(MakeControl<QPushButton>(this, kIdUpdate, "!Update")),
      remove_(MakeControl<QPushButton>(this, kIdRemove, "!Remove")),
      write_(MakeControl<QPushButton>(this, kIdWrite, "!Write")),
      reload_(MakeControl<QPushButton>(this, kIdReload, "!Reload")),
      id_(MakeControl<QLineEdit>(this, kIdBanValue)),
      time_(MakeControl<QLineEdit>(this, kIdBanTime)),
      ban_(MakeControl<QPushButton>(this, kIdBan, "!BAN")),
      unban_(MakeControl<QPushButton>(this, kIdUnban, "!UNBAN")) {
    setObjectName(QStringLiteral("CRconBanListView"));
    setAutoFillBackground(true);
    auto presenter = std::make_unique<BanListPresenter>(std::move(services));
    // The plain pointer has to be taken before the move, which leaves the unique_ptr empty. From
    // then on the page reaches the presenter only through presenter_.
    presenter_ = presenter.get();
    list_ = new CColorListView(this, std::move(presenter));
    SetControlId(list_, kIdList);
    list_->SetShowSelectionAlways(true);
    KeepLinesInSight(list_, list_->LineHeight());

    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {update_, remove_, write_, reload_}) buttons->addWidget(button);
    buttons->addStretch(1);

    auto* group = MakeControl<QGroupBox>(this, kIdGroup, "!Add BAN");
    auto* grid = new QGridLayout(group);
    grid->addWidget(MakeControl<QLabel>(group, kIdIdLabel, "!Global ID / IP:"), 0, 0);
    grid->addWidget(id_, 0, 1);
    grid->addWidget(MakeControl<QLabel>(group, kIdTimeLabel, "!Time:"), 0, 2);
    grid->addWidget(time_, 0, 3);
    grid->addWidget(ban_, 0, 4);
    grid->addWidget(unban_, 0, 5);
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(3, 1);
    group->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto* column = new QVBoxLayout(this);
    column->addLayout(buttons);
    column->addWidget(list_, 1);
    column->addWidget(group);

    TranslateDialog(this, 0);

    connect(update_, &QPushButton::clicked, this, [this] { presenter_->Update(); });
    connect(write_, &QPushButton::clicked, this, [this] { presenter_->Write(); });
    connect(reload_, &QPushButton::clicked, this, [this] { presenter_->Reload(); });
    // The selection is read at the moment of the click, so Remove gets the rows selected then.
    connect(remove_, &QPushButton::clicked, this, [this] { presenter_->Remove(SelectedRows(list_)); });
    connect(ban_, &QPushButton::clicked, this, [this] { presenter_->Ban(); });
    connect(unban_, &QPushButton::clicked, this, [this] { presenter_->Unban(); });
    // textEdited comes only from the user's typing, not from setText. ShowForm can therefore write
    // the field without the text coming back to the presenter as input.
    connect(id_, &QLineEdit::textEdited, this,
            [this](const QString& text) { presenter_->IdEdited(text.toStdString()); });
    connect(time_, &QLineEdit::textEdited, this,
            [this](const QString& text) { presenter_->TimeEdited(text.toStdString()); });
    WatchContextMenu(list_, [this](const QPoint& at, int row) { ShowContextMenu(at, row); });

    // The callback is set before Start, so a change of the form made during Start already reaches
    // the controls.
    presenter_->SetFormChanged([this] { ShowForm(); });
    presenter_->Start();
    for (int i = 0; i < BanListPresenter::kColumnCount; ++i)
        SetHeadedColumnWidth(list_->header(), i, BanListPresenter::kColumns[i].width);
}

// The presenter went to the list, a child widget that Qt deletes only in the QWidget destructor,
// when this class's own members are gone. Until then it could still handle events and call
// ShowForm on a page half destroyed, so the callback is cleared and its event sources are left
// here.
CRconBanListView::~CRconBanListView() {
    presenter_->SetFormChanged({});
    presenter_->DisconnectAll();
}

void CRconBanListView::ShowForm() {
    const BanListForm& form = presenter_->Form();
    list_->FitCountColumns({0});
    SetText(id_, form.id);
    SetText(time_, form.time);
    // These four share one flag: without a usable list there is nothing to select, update or
    // remove, and no ID to enter.
    for (QWidget* control : {static_cast<QWidget*>(list_), static_cast<QWidget*>(id_),
                             static_cast<QWidget*>(remove_), static_cast<QWidget*>(update_)})
        control->setEnabled(form.listEnabled);
    ban_->setEnabled(form.banEnabled);
    time_->setEnabled(form.timeEnabled);
    write_->setEnabled(form.timeEnabled);
    reload_->setEnabled(form.reloadEnabled);
}

// The row is the one under the pointer, -1 for none, and goes both to building the menu and to
// running the command. The list is repainted even when nothing was chosen.
void CRconBanListView::ShowContextMenu(const QPoint& globalPos, int row) {
    const int command = RunMenu(this, presenter_->BuildMenu(row), globalPos, menuRunner_);
    if (command != 0) presenter_->RunMenu(command, row);
    list_->viewport()->update();
}

// ------------------------------------------------------------------ maps

namespace {
// Adds a test for "shown" only when the caller brought none; the page then counts as shown while
// it is enabled. The page pointer is passed in while the page is still being built, but its
// QWidget base is complete before presenter_ is made, so isEnabled may be asked from the start.
RconPageServices WithShownTest(RconPageServices services, const QWidget* page) {
    if (!services.shown) services.shown = [page] { return page->isEnabled(); };
    return services;
}
}  // namespace

CRconMapListView::CRconMapListView(RconPageServices services, QWidget* parent)
    : QWidget(parent),
      presenter_(WithShownTest(std::move(services), this)),
      list_(MakeControl<QListWidget>(this, kIdList)),
      update_(MakeControl<QPushButton>(this, kIdUpdate, "!Update")),
      changeLevel_(MakeControl<QPushButton>(this, kIdChangeLevel, "!Change Level")),
      kickAll_(MakeControl<QCheckBox>(this, kIdKickAll, "!Kick all on map change")),
      shortNames_(MakeControl<QCheckBox>(this, kIdShortNames, "!Short Names")),
      voteMap_(MakeControl<QPushButton>(this, kIdVoteMap, "!AM - Vote Map")) {
    setObjectName(QStringLiteral("CRconMapListView"));
    setAutoFillBackground(true);
    // Names run down the list and wrap into further columns; Adjust lays them out again when the
    // list changes size.
    list_->setViewMode(QListView::ListMode);
    list_->setFlow(QListView::TopToBottom);
    list_->setWrapping(true);
    list_->setResizeMode(QListView::Adjust);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    KeepLinesInSight(list_, list_->fontMetrics().lineSpacing());

    auto* buttons = new QVBoxLayout;
    for (QWidget* control : {static_cast<QWidget*>(update_), static_cast<QWidget*>(changeLevel_),
                             static_cast<QWidget*>(kickAll_), static_cast<QWidget*>(shortNames_),
                             static_cast<QWidget*>(voteMap_)})
        buttons->addWidget(control);
    buttons->addStretch(1);
    auto* row = new QHBoxLayout(this);
    row->addWidget(list_, 1);
    row->addLayout(buttons);

    TranslateDialog(this, 0);

    connect(update_, &QPushButton::clicked, this, [this] { presenter_.Update(); });
    connect(changeLevel_, &QPushButton::clicked, this, [this] { presenter_.ChangeLevel(SelectedItem()); });
    // Takes the row from the item clicked, not from the selection as the button does.
    connect(list_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) {
                ConsoleTrace("OnDblclkRconmaplistList\n");
                presenter_.ChangeLevel(list_->row(item));
            });
    connect(voteMap_, &QPushButton::clicked, this, [this] { presenter_.VoteMap(SelectedItem()); });
    // clicked is not emitted by setChecked, so ShowForm can set both boxes without the presenter
    // taking it for the user's choice.
    connect(kickAll_, &QCheckBox::clicked, this, [this](bool on) { presenter_.KickAllClicked(on); });
    connect(shortNames_, &QCheckBox::clicked, this, [this](bool on) { presenter_.ShortNamesClicked(on); });

    // There is no Start on this page, so the first fill is asked for directly once the callback is
    // set.
    presenter_.SetFormChanged([this] { ShowForm(); });
    ShowForm();
}

// Cleared while every member still stands: presenter_ is destroyed after this body, and nothing it
// does then may run ShowForm.
CRconMapListView::~CRconMapListView() { presenter_.SetFormChanged({}); }

void CRconMapListView::OnActivateView(bool active) {
    ConsoleTrace("CRconMapListView::OnActivateView %d\n", active ? 1 : 0);
    presenter_.OnActivateView(active);
    update();
}

// Single selection leaves at most one item, so the first is the only one. Without a selection the
// presenter gets -1 for Change Level and Vote Map and has to deal with it.
int CRconMapListView::SelectedItem() const {
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    return selected.isEmpty() ? -1 : list_->row(selected.front());
}

// The flags are copied on every call, the list only when ItemsVersion has moved since the last
// fill. A change of a check box alone thus leaves scroll position and selection untouched.
void CRconMapListView::ShowForm() {
    const MapListForm& form = presenter_.Form();
    update_->setEnabled(form.updateEnabled);
    shortNames_->setEnabled(form.updateEnabled);
    changeLevel_->setEnabled(form.changeEnabled);
    kickAll_->setEnabled(form.kickAllEnabled);
    voteMap_->setEnabled(form.voteEnabled);
    kickAll_->setChecked(form.kickAll);
    shortNames_->setChecked(form.shortNames);
    if (shownItems_ == presenter_.ItemsVersion()) return;
    shownItems_ = presenter_.ItemsVersion();
    // A refill (the page coming to the front, a server's answer) keeps the
    // chosen map chosen, so Change Level still acts on it.
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    // The map is remembered by its text, since its row can change: with b chosen in a, b, c and a
    // new list b, c, it moves from row 1 to row 0. If the text is gone, this code selects nothing.
    const QString chosen = selected.isEmpty() ? QString() : selected.front()->text();
    // Keeps the list from being painted while it is empty or half filled; updates must be turned
    // on again below or it would stay frozen.
    list_->setUpdatesEnabled(false);
    list_->clear();
    for (const MapListItem& item : presenter_.Items()) {
        list_->addItem(Utf8(item.text));
        // count() - 1 is the row just added. If two rows have the same text, the later one ends up
        // chosen.
        if (!chosen.isEmpty() && Utf8(item.text) == chosen) list_->setCurrentRow(list_->count() - 1);
    }
    list_->setUpdatesEnabled(true);
}

// ------------------------------------------------------------------ Metamod

CRconMetaModView::CRconMetaModView(RconPageServices services, QWidget* parent)
    : QWidget(parent),
      presenter_(nullptr),
      list_(nullptr),
      update_(MakeControl<QPushButton>(this, kIdUpdate, "!Update")),
      loadBox_(MakeControl<QComboBox>(this, kIdLoadBox)),
      load_(MakeControl<QPushButton>(this, kIdLoad, "!Load")),
      refresh_(MakeControl<QPushButton>(this, kIdRefresh, "!Refresh")),
      loadPath_(MakeControl<QLineEdit>(this, kIdLoadPath)) {
    setObjectName(QStringLiteral("CRconMetaModView"));
    setAutoFillBackground(true);
    auto presenter = std::make_unique<MetaModPresenter>(std::move(services));
    presenter_ = presenter.get();
    // The subclass is needed here for the centred message row; the handover of the presenter is
    // the same as on the ban page.
    list_ = new CMetaModList(this, std::move(presenter));
    SetControlId(list_, kIdList);
    list_->SetShowSelectionAlways(true);
    KeepLinesInSight(list_, list_->LineHeight());
    loadBox_->setEditable(true);
    loadBox_->setInsertPolicy(QComboBox::NoInsert);
    // Only shows the path ShowForm takes from the form; the text to load is typed in the box
    // above.
    loadPath_->setReadOnly(true);
    loadPath_->setMaxLength(255);

    auto* top = new QHBoxLayout;
    top->addWidget(update_);
    top->addStretch(1);

    auto* group = MakeControl<QGroupBox>(this, kIdGroup, "!Load Plugin");
    auto* grid = new QGridLayout(group);
    grid->addWidget(loadBox_, 0, 0);
    grid->addWidget(load_, 0, 1);
    grid->addWidget(refresh_, 0, 2);
    grid->addWidget(loadPath_, 1, 0, 1, 3);
    grid->setColumnStretch(0, 1);
    group->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto* column = new QVBoxLayout(this);
    column->addLayout(top);
    column->addWidget(list_, 1);
    column->addWidget(group);

    TranslateDialog(this, 0);

    connect(update_, &QPushButton::clicked, this, [this] { presenter_->Update(); });
    connect(refresh_, &QPushButton::clicked, this, [this] { presenter_->RefreshPlugins(); });
    // The text is selected after Load, since a form change during it could set the text again and
    // drop the selection. The next typing then replaces it.
    connect(load_, &QPushButton::clicked, this, [this] {
        presenter_->Load();
        loadBox_->lineEdit()->selectAll();
    });
    // Text reaches the presenter two ways, typed or picked from the list, and both need a
    // connection. Neither signal comes from setEditText, so ShowForm's own writing is not reported
    // back.
    connect(loadBox_->lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString& text) { presenter_->LoadTextEdited(text.toStdString()); });
    connect(loadBox_, &QComboBox::activated, this,
            [this](int index) { presenter_->LoadTextEdited(loadBox_->itemText(index).toStdString()); });
    WatchContextMenu(list_, [this](const QPoint& at, int row) { ShowContextMenu(at, row); });

    presenter_->SetFormChanged([this] { ShowForm(); });
    presenter_->Start();
}

// Needed for the same reason as on the ban page: the list, and the presenter with it, outlives
// this destructor's body.
CRconMetaModView::~CRconMetaModView() {
    presenter_->SetFormChanged({});
    presenter_->DisconnectAll();
}

void CRconMetaModView::ShowForm() {
    const MetaModForm& form = presenter_->Form();
    for (QWidget* control : {static_cast<QWidget*>(list_), static_cast<QWidget*>(load_),
                             static_cast<QWidget*>(refresh_), static_cast<QWidget*>(update_)})
        control->setEnabled(form.enabled);
    SetText(loadPath_, form.loadPath);
    // Widths are set only when the presenter has a new set of columns; other form changes leave
    // the header alone.
    if (shownColumns_ != presenter_->ColumnsVersion()) {
        shownColumns_ = presenter_->ColumnsVersion();
        const std::vector<int>& widths = presenter_->ColumnWidths();
        for (size_t i = 0; i < widths.size(); ++i) SetHeadedColumnWidth(list_->header(), int(i), widths[i]);
    }
    if (shownHistory_ != form.history) {
        shownHistory_ = form.history;
        // The box lists its items sorted; the text being typed stays.
        StringList sorted = form.history;
        // Only the copy is sorted. shownHistory_ keeps the form's own order, or the comparison
        // above would find a difference on each call and refill the box. Names that differ only in
        // case compare as equal, so their order among themselves is not fixed.
        std::sort(sorted.begin(), sorted.end(),
                  [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
        // clear empties the edit field and the first addItem selects that item, so the text is
        // saved before and put back after.
        const QString text = loadBox_->currentText();
        loadBox_->clear();
        for (const std::string& item : sorted) loadBox_->addItem(Utf8(item));
        loadBox_->setEditText(text);
    }
    // Comes after the refill, so the form's text has the last word over the text put back. Equal
    // text is not set again, which keeps the cursor in place while typing.
    if (loadBox_->currentText() != Utf8(form.loadText)) loadBox_->setEditText(Utf8(form.loadText));
}

// The selection is read after the menu has closed. The presenter gets both the row under the
// pointer and the selected rows, which need not include it.
void CRconMetaModView::ShowContextMenu(const QPoint& globalPos, int row) {
    const int command = RunMenu(this, presenter_->BuildMenu(row), globalPos, menuRunner_);
    if (command != 0) presenter_->RunMenu(command, row, SelectedRows(list_));
}

// ------------------------------------------------------------------ factories

QWidget* CreateRconBanListView(const CViewContext& context, QWidget* parent) {
    // Must come before ServicesOf, which would dereference a null pointer.
    if (!CanMakePage(context)) return nullptr;
    RconPageServices services = ServicesOf(context);
    // Only the ban page is given the player database; it is a global object, so the page just
    // points to it and does not own it.
    services.database = &g_WONIDDatabase;
    return new CRconBanListView(std::move(services), parent);
}

// The conditional evaluates ServicesOf only when the test has passed, so the order is the same as
// for the ban page. A page that is made belongs to parent, if there is one.
QWidget* CreateRconMapListView(const CViewContext& context, QWidget* parent) {
    return CanMakePage(context) ? new CRconMapListView(ServicesOf(context), parent) : nullptr;
}

QWidget* CreateRconMetaModView(const CViewContext& context, QWidget* parent) {
    return CanMakePage(context) ? new CRconMetaModView(ServicesOf(context), parent) : nullptr;
}
