/*
 * Lists the games that have the connect flag with their icon and folder, and opens the settings
 * dialog for one of them. Each row carries its index in g_GameDefs as user data, because skipped
 * games and sorting make row numbers useless for finding the game. ReadValues builds the rows, and
 * FillDirectories fills the folder column both then and after a dialog closes.
 */
#include "dialogs/options/GamesPage.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "config/games/GameDef.h"
#include "dialogs/options/GameConfigDlg.h"
#include "foundation/text/StringEx.h"
#include "ui/ControlIds.h"
#include "ui/GameIconProvider.h"
#include "ui/list/HeadedColumns.h"

namespace {

enum : int { kGameListId = 11144, kHintId = 11368 };
enum : unsigned { kGameColumnText = 61213, kFileColumnText = 61214 };
constexpr int kIconSize = 16;

QIcon GameIcon(const char* id) {
    QIcon icon;
    // One pixmap for normal and one for double pixel density, so Qt can choose a sharp one for the
    // screen.
    for (qreal ratio : {1.0, 2.0}) icon.addPixmap(CGameIconProvider::GameIcon(id ? id : "", kIconSize, ratio));
    return icon;
}

}  // namespace

CCfg9PropertyPage::CCfg9PropertyPage(const OptionsServices& services, QWidget* parent)
    : COptionsPage(kPageId, services, parent), games_(new QTreeWidget(this)) {
    SetControlId(games_, kGameListId);
    games_->setRootIsDecorated(false);
    games_->setSelectionMode(QAbstractItemView::SingleSelection);
    games_->setSelectionBehavior(QAbstractItemView::SelectRows);
    games_->setIconSize(QSize(kIconSize, kIconSize));
    games_->setColumnCount(2);
    games_->header()->setSectionsClickable(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(games_, 1);
    layout->addWidget(Label(kHintId, "!(Double click to change game settings)"));
    connect(games_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { OpenGame(games_->indexOfTopLevelItem(item)); });
}

void CCfg9PropertyPage::ReadValues() {
    games_->setHeaderLabels({QString::fromStdString(CStringEx::LoadTranslated(kGameColumnText)),
                             QString::fromStdString(CStringEx::LoadTranslated(kFileColumnText))});
    SetHeadedColumnWidth(games_->header(), 0, 164);
    for (int kind = 0; kind < g_nGameDefs; ++kind) {
        const CGameDef& game = g_GameDefs[kind];
        if (!game.HasFlag(kGameConnect)) continue;
        auto* item = new QTreeWidgetItem(games_);
        item->setText(0, QString::fromUtf8(game.Name ? game.Name : ""));
        item->setIcon(0, GameIcon(game.Id));
        item->setData(0, Qt::UserRole, kind);
    }
    games_->sortItems(0, Qt::AscendingOrder);
    // Every game's name whole; its folder takes what is left.
    WidenToContents(games_, 0);
    FillDirectories();
}

// Reads the folders from the game records, so it shows what has been applied and not what was
// merely typed in a dialog.
void CCfg9PropertyPage::FillDirectories() {
    for (int row = 0; row < games_->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = games_->topLevelItem(row);
        item->setText(1, QString::fromStdString(g_GameDefs[item->data(0, Qt::UserRole).toInt()].GetGameDir()));
    }
}

void CCfg9PropertyPage::OpenGame(int row) {
    const QTreeWidgetItem* item = games_->topLevelItem(row);
    // topLevelItem gives null for a row out of range, including the -1 that indexOfTopLevelItem
    // returns for an item that is not at top level.
    if (!item) return;
    CCfgGameDlg dialog(item->data(0, Qt::UserRole).toInt(), services_.fileChooser, this);
    dialog.exec();
    // The result of exec does not matter here: the user may have pressed Apply and then Cancel,
    // and the folder has changed all the same.
    FillDirectories();
}
