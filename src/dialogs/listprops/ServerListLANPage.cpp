/*
 * Shows one row per game, with a check box and the port ranges, and keeps the user's edits in
 * model_ until Apply writes them to the list. ReadValues loads the model and creates the rows;
 * Refresh then copies model state into the widgets. Buttons, option boxes and the port dialog go
 * through Change, which edits the model and refreshes everything, while a ticked row goes through
 * ItemChanged. The flag filling_ separates the program's own updates of the rows from the user's.
 */
#include "config/games/GameDef.h"
#include "model/ServerList.h"
#include "dialogs/listprops/ServerListLANPage.h"

#include "dialogs/ChangePortDlg.h"
#include "foundation/text/Translator.h"
#include "ui/ControlIds.h"
#include "ui/list/HeadedColumns.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

enum : int {
    kGamesId = 11159,
    kAutoSearchId = 11164,
    kAutoDeleteId = 11165,
    kDeselectAllId = 11188,
    kSelectAllId = 11189,
    kReverseId = 11190,
    kStrDoubleClick = 63202,
    kStrGameColumn = 63203,
    kStrPortsColumn = 63204,
};

QString Translated(unsigned id) { return QString::fromStdString(CTranslator::Global().GetString(id)); }

}  // namespace

CServerListLANPage::CServerListLANPage(CServerList& list, const GameTable& games, const OptionsServices& services,
                                       QWidget* parent)
    : COptionsPage(kPageId, services, parent),
      list_(list),
      model_(games),
      games_(new QTreeWidget(this)),
      autoSearch_(Check(kAutoSearchId, "!Search automatically every 1 minute")),
      autoDelete_(Check(kAutoDeleteId, "!Auto-Delete down servers")) {
    SetControlId(games_, kGamesId);
    games_->setRootIsDecorated(false);
    games_->setSelectionBehavior(QAbstractItemView::SelectRows);
    games_->setColumnCount(2);
    games_->setHeaderLabels({Translated(kStrGameColumn), Translated(kStrPortsColumn)});
    games_->header()->setStretchLastSection(true);
    SetHeadedColumnWidth(games_->header(), kGameColumn, 150);
    const auto button = [this](int id, const char* text) {
        auto* b = new QPushButton(this);
        SetControlId(b, id, QString::fromUtf8(text));
        return b;
    };
    selectAll_ = button(kSelectAllId, "!Select All");
    deselectAll_ = button(kDeselectAllId, "!Deselect All");
    reverse_ = button(kReverseId, "!Reverse Selection");

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {selectAll_, deselectAll_, reverse_}) buttons->addWidget(b);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(games_, 1);
    layout->addWidget(Label(kStrDoubleClick, "!(Double click to change port range)"));
    layout->addLayout(buttons);
    layout->addWidget(autoSearch_);
    layout->addWidget(autoDelete_);

    connect(games_, &QTreeWidget::itemChanged, this, &CServerListLANPage::ItemChanged);
    // The clicked column is dropped, so a double click on either column of a row opens the port
    // dialog.
    connect(games_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { EditPorts(item); });
    connect(selectAll_, &QPushButton::clicked, this, [this] { Change([this] { model_.SelectAll(); }); });
    connect(deselectAll_, &QPushButton::clicked, this, [this] { Change([this] { model_.DeselectAll(); }); });
    connect(reverse_, &QPushButton::clicked, this, [this] { Change([this] { model_.Reverse(); }); });
    // clicked is raised by the user and not by setChecked, so the setChecked calls in Refresh do
    // not come back here and mark the page modified.
    connect(autoSearch_, &QCheckBox::clicked, this, [this](bool on) { Change([this, on] { model_.SetAutoSearch(on); }); });
    connect(autoDelete_, &QCheckBox::clicked, this, [this](bool on) { Change([this, on] { model_.SetAutoDelete(on); }); });
}

void CServerListLANPage::ReadValues() {
    model_.Load(list_);
    // Creating rows and setting their data would raise itemChanged for half-built items. The
    // blocker lasts to the end of the method and so covers Refresh as well.
    const QSignalBlocker quiet(games_);
    games_->clear();
    for (int game : model_.Rows()) {
        auto* item = new QTreeWidgetItem(games_);
        // The game number is stored in the item, so the handlers find the slot from the row itself
        // and do not depend on the row's position.
        item->setData(kGameColumn, Qt::UserRole, game);
        item->setText(kGameColumn, QString::fromStdString(model_.GameName(game)));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    }
    Refresh();
}

void CServerListLANPage::Refresh() {
    // setText and setCheckState raise itemChanged; while the flag is set, ItemChanged ignores it.
    filling_ = true;
    for (int row = 0; row < games_->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = games_->topLevelItem(row);
        const int game = item->data(kGameColumn, Qt::UserRole).toInt();
        item->setText(kPortsColumn, QString::fromStdString(model_.PortsText(game)));
        item->setCheckState(kGameColumn, model_.SlotOf(game).selected ? Qt::Checked : Qt::Unchecked);
    }
    filling_ = false;
    autoSearch_->setChecked(model_.AutoSearch());
    autoDelete_->setChecked(model_.AutoDelete());
    // Asked of the model on each refresh, because a change made through Change can alter whether
    // this box may be used.
    autoDelete_->setEnabled(model_.AutoDeleteEnabled());
}

void CServerListLANPage::Change(const std::function<void()>& change) {
    change();
    Refresh();
    MarkModified();
}

// Handles a tick by the user. Refresh is not needed, since the row already shows the new state.
void CServerListLANPage::ItemChanged(QTreeWidgetItem* item, int column) {
    if (filling_ || column != kGameColumn) return;
    const int game = item->data(kGameColumn, Qt::UserRole).toInt();
    const bool checked = item->checkState(kGameColumn) == Qt::Checked;
    // itemChanged also reports changes other than the tick. If the box is checked and the slot is
    // already selected, nothing has changed and the page must not be marked modified.
    if (checked == model_.SlotOf(game).selected) return;
    model_.SetSelected(game, checked);
    MarkModified();
}

void CServerListLANPage::EditPorts(QTreeWidgetItem* item) {
    if (item == nullptr) return;
    const int game = item->data(kGameColumn, Qt::UserRole).toInt();
    CChangePortDlg dialog(this);
    dialog.SetRanges(model_.SlotOf(game).ranges);
    // Cancelling leaves the model and the modified mark as they were.
    if (dialog.exec() != QDialog::Accepted) return;
    // Capturing by reference is fine here because Change runs the function before it returns,
    // while dialog and game still exist.
    Change([&] { model_.SetRanges(game, dialog.Ranges()); });
}

void CServerListLANPage::Apply() { model_.Apply(list_); }
