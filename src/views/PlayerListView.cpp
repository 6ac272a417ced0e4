/*
 * Shows the players in a colour list and joins the parts behind it: the rows object that fills the
 * list, the commands object behind the context menu and the timed sequence those commands use.
 * Selection runs both ways: ApplySelection sets given rows in the widget, and other changes are
 * reported back to the rows object, with a flag keeping the two from echoing. The factory at the
 * end builds the view from a context, or a placeholder when essential services are absent.
 */
#include "views/PlayerListView.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QItemSelection>
#include <QMenu>

#include "launch/PluginHost.h"
#include "rcon/playerdb/WONIDDatabase.h"
#include "ui/Clipboard.h"
#include "ui/Colors.h"
#include "views/PlaceholderView.h"
#include "views/ServerListView.h"
#include "views/ViewLeast.h"
#include "views/ViewTable.h"

// The base class takes ownership of the rows, and rows_ is a borrowed pointer to them. Members are
// initialised in the order of their declaration, so rows_ and sequence_ must be declared before
// commands_, which uses both.
CPlayerListView::CPlayerListView(const Services& services, QWidget* parent)
    : CColorListView(parent, std::make_unique<PlayerRows>(services.controller, services.database)),
      rows_(static_cast<PlayerRows*>(&Members())),
      sequence_(services.loop, services.clock, services.controller),
      commands_(services.controller, services.database, services.clipboard, sequence_, *rows_) {
    setFocusPolicy(Qt::StrongFocus);
    SetShowSelectionAlways(true);
    rows_->SetHost(this);
    rows_->SetTextColor(SystemColorRef(SystemColor::WindowText, this));
    commands_.SetDialogs(services.dialogs);
    commands_.SetConnect(services.connect);
    CColumnManager& columns = rows_->Columns();
    columns.Attach(this, services.viewKey, "Player");
    // Plug-in columns join before LoadSettings, so they already exist when the stored column
    // settings are read. Start follows once host, colours and columns are set.
    rows_->AddColumns(services.pluginColumns);
    columns.LoadSettings();
    columns.UpdateColumns();
    rows_->Start();
}

CPlayerListView::~CPlayerListView() {
    // The rows outlive the widget's parts: they must not call back into it.
    rows_->DisconnectAll();
    rows_->SetHost(nullptr);
}

bool CPlayerListView::IsShown() const { return isVisible(); }

QSize CPlayerListView::minimumSizeHint() const {
    return {CColorListView::minimumSizeHint().width(), LinesHeight(*this, LineHeight(), 0, false)};
}

void CPlayerListView::ApplySelection(const std::vector<int>& selectedRows) {
    // select() calls selectionChanged before it returns, so the flag must be up beforehand or the
    // rows would get their own selection back as a user's change.
    applying_ = true;
    QItemSelection selection;
    const int lastColumn = std::max(model()->columnCount() - 1, 0);
    for (const int row : selectedRows) selection.select(model()->index(row, 0), model()->index(row, lastColumn));
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    applying_ = false;
}

void CPlayerListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    CColorListView::selectionChanged(selected, deselected);
    if (applying_ || rows_->IsFilling()) return;
    std::vector<int> rows;
    // Passes on the complete selection rather than the two differences Qt supplies.
    GetSelectedItems(rows);
    rows_->OnSelectionChanged(rows);
}

void CPlayerListView::showEvent(QShowEvent* event) {
    CColorListView::showEvent(event);
    rows_->FillList(true);
}

void CPlayerListView::changeEvent(QEvent* event) {
    CColorListView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // Fading colours end in the palette's text colour.
        rows_->SetTextColor(SystemColorRef(SystemColor::WindowText, this));
        rows_->FillList(false);
    }
}

void CPlayerListView::contextMenuEvent(QContextMenuEvent* event) {
    ShowContextMenu(event->globalPos());
    event->accept();
}

void CPlayerListView::ShowContextMenu(const QPoint& globalPos) {
    QMenu root(this);
    FillContextMenu(root, commands_.BuildMenu());
    // 0 means nothing was chosen; command bases start at 1, so no real command collides with it.
    // menuRunner_, when set, takes the place of the blocking exec().
    int command = 0;
    if (menuRunner_) {
        command = menuRunner_(root, globalPos);
    } else if (const QAction* chosen = root.exec(globalPos)) {
        command = chosen->data().toInt();
    }
    if (command != 0) commands_.Run(command);
}

QWidget* CreatePlayerListView(const ViewTableRow& row, const CViewContext& context, QWidget* parent) {
    if (!context.controller || !context.loop) return CreatePlaceholderView(row, context, parent);
    // Static because the view keeps using the clipboard by reference long after this function
    // returns.
    static QtClipboard systemClipboard;
    CPlayerListView::Services services{*context.controller,
                                       g_WONIDDatabase,
                                       context.clipboard ? *context.clipboard : systemClipboard,
                                       *context.loop,
                                       platform::CurrentClock(),
                                       context.dialogs,
                                       context.viewKey,
                                       context.connect,
                                       context.pluginColumns ? context.pluginColumns()
                                                             : std::vector<PluginPlayerColumn>{}};
    return new CPlayerListView(services, parent);
}

std::vector<PluginPlayerColumn> PluginPlayerColumns(CPluginHost& host) {
    std::vector<PluginPlayerColumn> columns;
    // Column order follows the order of the host's requests.
    for (const PluginColumnRequest& request : host.SetUpPlayerColumns())
        columns.push_back({request.key, request.title, request.width, request.alignment});
    return columns;
}
