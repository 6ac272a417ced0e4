/*
 * Shows the server rows in a Qt list and carries input back to them. The constructor builds the
 * rows, hands them to the base list as its data and registers itself as their host, so calls run
 * both ways: keys, menu choices and selection changes go down to the rows, while repaints,
 * scrolling and the selection to show come back up. Rows may go stale while the list changes, so
 * painting and key handling freshen them first. Column widths are fitted again at every show and
 * paint.
 */
#include "views/ServerListView.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QHeaderView>
#include <QItemSelection>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <vector>

#include "foundation/events/DebugLog.h"
#include "ui/Clipboard.h"
#include "ui/GameIconProvider.h"
#include "ui/SafeText.h"
#include "ui/list/ColumnManager.h"
#include "views/PlaceholderView.h"
#include "views/ViewLeast.h"
#include "views/ViewTable.h"

namespace {

// The base class takes the rows in its own constructor, so they are built from the services alone
// and get their host afterwards.
std::unique_ptr<ServerListRows> MakeRows(const CServerListView::Services& s) {
    return std::make_unique<ServerListRows>(s.controller, s.ui, s.clipboard);
}

}  // namespace

// Turns the flat item list into nested menus with a stack whose top receives the next item. A
// popup begin pushes a submenu, so the commands after it land there until the matching popup end
// pops it.
void FillContextMenu(QMenu& root, const std::vector<ServerListMenuItem>& items) {
    std::vector<QMenu*> menus{&root};
    for (const ServerListMenuItem& item : items) {
        QMenu* menu = menus.back();
        switch (item.kind) {
            case ServerListMenuItem::kSeparator: menu->addSeparator(); break;
            case ServerListMenuItem::kPopupBegin:
                menus.push_back(menu->addMenu(QString::fromStdString(item.text)));
                menus.back()->setEnabled(item.enabled);
                break;
            case ServerListMenuItem::kPopupEnd:
                // The root stays on the stack even after an unmatched end, so back() above is
                // valid for every item.
                if (menus.size() > 1) menus.pop_back();
                break;
            case ServerListMenuItem::kCommand: {
                // The menu shows what follows a tab as the item's key.
                QAction* action = menu->addAction(QString::fromStdString(item.text));
                // ShowContextMenu reads this number back from the chosen action.
                action->setData(item.command);
                action->setEnabled(item.enabled);
                break;
            }
        }
    }
}

// The order matters: the host must be set and the columns attached and added before Start, which
// fills the rows and begins to listen. The cast holds because MakeRows creates exactly this type.
CServerListView::CServerListView(const Services& services, QWidget* parent)
    : CColorListView(parent, MakeRows(services)), rows_(static_cast<ServerListRows*>(&Members())) {
    setFocusPolicy(Qt::StrongFocus);
    SetShowSelectionAlways(true);
    SetPictureProvider(CGameIconProvider::ListPictures());
    rows_->SetHost(this);
    rows_->SetDialogs(services.dialogs);
    rows_->SetConnect(services.connect);
    CColumnManager& columns = rows_->Columns();
    columns.Attach(this, services.viewKey, "Server");
    rows_->AddColumns();
    columns.LoadSettings();
    columns.UpdateColumns();
    rows_->Start(services.timer100);
    horizontalScrollBar()->installEventFilter(this);
}

CServerListView::~CServerListView() {
    // The rows outlive the widget's parts: they must not call back into it.
    rows_->DisconnectAll();
    rows_->SetHost(nullptr);
}

bool CServerListView::IsShown() const { return isVisible(); }

// Room for five lines. The result depends on whether the horizontal scroll bar is visible, which
// is why eventFilter announces a geometry change when that bar shows or hides.
QSize CServerListView::minimumSizeHint() const {
    return {CColorListView::minimumSizeHint().width(),
            LinesHeight(*this, LineHeight(), 5, horizontalScrollBar()->isVisible())};
}

bool CServerListView::eventFilter(QObject* watched, QEvent* event) {
    // The scroll bar takes a row's room while it shows.
    if (watched == horizontalScrollBar() && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        updateGeometry();
    return CColorListView::eventFilter(watched, event);
}

bool CServerListView::IsPointerOver() const { return rect().contains(mapFromGlobal(QCursor::pos())); }

void CServerListView::Repaint() { viewport()->update(); }

// Probes the top and bottom pixels of the viewport. No row at the top means an empty view and
// returns false; no row at the bottom means the list ends above it, so three rows in a tall view
// give 0..2.
bool CServerListView::RowsInSight(int& first, int& last) const {
    const QModelIndex top = indexAt(QPoint(1, 0));
    if (!top.isValid()) return false;
    const QModelIndex bottom = indexAt(QPoint(1, viewport()->height() - 1));
    first = top.row();
    last = bottom.isValid() ? bottom.row() : model()->rowCount() - 1;
    return true;
}

// Column 0 only supplies the row's top and height; the strip spans the viewport so that every cell
// redraws.
void CServerListView::RepaintRow(int row) {
    const QRect cell = visualRect(model()->index(row, 0));
    viewport()->update(QRect(0, cell.top(), viewport()->width(), cell.height()));
}

void CServerListView::ScrollToRow(int row) {
    if (row >= 0 && row < model()->rowCount()) scrollTo(model()->index(row, 0));
}

bool CServerListView::IsRowSelected(int row) const { return selectionModel()->isRowSelected(row, QModelIndex()); }

// Joins neighbouring rows into one range each, so 2, 3, 4, 7 become 2..4 and 7..7. An empty list
// clears the selection. While applying_ is set, selectionChanged does not report back to the rows,
// which chose this selection themselves.
void CServerListView::ApplySelection(const std::vector<int>& selectedRows, int mark) {
    applying_ = true;
    QItemSelection selection;
    const int lastColumn = std::max(model()->columnCount() - 1, 0);
    for (size_t i = 0; i < selectedRows.size();) {
        size_t j = i + 1;
        while (j < selectedRows.size() && selectedRows[j] == selectedRows[j - 1] + 1) ++j;
        selection.select(model()->index(selectedRows[i], 0), model()->index(selectedRows[j - 1], lastColumn));
        i = j;
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves the focus without touching the selection just made. currentChanged ignores
    // applying_, so the rows still receive the new mark.
    if (mark >= 0) selectionModel()->setCurrentIndex(model()->index(mark, 0), QItemSelectionModel::NoUpdate);
    applying_ = false;
}

void CServerListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    CColorListView::selectionChanged(selected, deselected);
    if (applying_) return;
    // The rows get the whole selection, not the difference Qt passes in.
    std::vector<int> rows;
    GetSelectedItems(rows);
    rows_->OnSelectionChanged(rows);
}

void CServerListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    CColorListView::currentChanged(current, previous);
    rows_->SetSelectionMark(current.isValid() ? current.row() : -1);
}

// A hidden view is not refilled, so its records may be stale by now; the fill is forced before the
// columns are measured.
void CServerListView::showEvent(QShowEvent* event) {
    CColorListView::showEvent(event);
    rows_->FillList(true, true);
    FitColumns();
}

void CServerListView::paintEvent(QPaintEvent* event) {
    // Rows of a list that changed meanwhile are rebuilt before they are drawn.
    rows_->EnsureFresh();
    FitColumns();
    CColorListView::paintEvent(event);
}

// The range for measuring widths; false for an empty list.
bool CServerListView::RowsToMeasure(int& first, int& last) const {
    const int count = rows_->GetItemCount();
    if (count == 0) return false;
    first = std::max(indexAt(QPoint(1, 0)).row(), 0);
    last = indexAt(QPoint(1, viewport()->height() - 1)).row();
    // When no row reaches the bottom pixel, the end is estimated from the font height and capped
    // at the last row: 300 pixels at 15 a line from row 0 give 20, or 7 in a list of eight. The
    // inner max avoids dividing by zero.
    if (last < 0) last = std::min(count - 1, first + viewport()->height() / std::max(fontMetrics().height(), 1));
    return true;
}

int CServerListView::ContentWidthInView(int column) const {
    int first = 0, last = -1;
    if (!RowsToMeasure(first, last)) return 0;
    const QFontMetrics metrics = fontMetrics();
    const auto textWidth = [&metrics](const std::string& text) { return metrics.horizontalAdvance(ServerText(text)); };
    int widest = 0;
    for (int row = first; row <= last; ++row)
        widest = std::max(widest, rows_->GetCellContentWidth(row, column, textWidth));
    return widest + 8;  // the cell's insets and a little air
}

// Replaces digits by zeros, so "7/16" and "9/16" share the form "0/00" and a changing count of
// equal length does not alter the width.
QString CServerListView::PlayersFormInView(int column) const {
    int first = 0, last = -1;
    QString widest;
    if (!RowsToMeasure(first, last)) return widest;
    const QFontMetrics metrics = fontMetrics();
    for (int row = first; row <= last; ++row) {
        QString form = QString::fromStdString(rows_->GetItemText(row, column));
        for (QChar& c : form)
            if (c.isDigit()) c = u'0';
        if (metrics.horizontalAdvance(form) > metrics.horizontalAdvance(widest)) widest = form;
    }
    return widest;
}

void CServerListView::FitColumns() {
    // A long mod description does not take the whole row.
    constexpr int kWidestGame = 200;
    const QFontMetrics metrics = fontMetrics();
    CColumnManager& manager = rows_->Columns();
    const std::vector<ColumnInfo>& columns = manager.Columns();
    for (size_t i = 0; i < columns.size(); ++i) {
        const ColumnInfo& column = columns[i];
        // Hidden columns still count in i, since the manager and the row getters are both given
        // the index in the full list.
        if (!column.shown) continue;
        // With 250 rows the form is "000"; an empty list counts as one row and keeps one digit.
        if (column.id == kColumnNo) {
            // The highest number, so the column does not grow while scrolling.
            manager.SetColumnForm(int(i), std::string(std::to_string(std::max(rows_->RowCount(), 1)).size(), '0'));
        } else if (column.id == kColumnPlayers) {
            // Grows to the widest count seen: bots and reserved slots add to it.
            const QString form = PlayersFormInView(int(i));
            // Only a strictly wider form replaces the stored one, so scrolling back to shorter
            // counts does not shrink the column.
            if (metrics.horizontalAdvance(form) > metrics.horizontalAdvance(QString::fromStdString(column.form)))
                manager.SetColumnForm(int(i), form.toStdString());
        } else if (column.id == kColumnGame) {
            manager.FitToContent(int(i), std::min(ContentWidthInView(int(i)), kWidestGame));
        }
    }
}

// Keys handled here are accepted and do not reach the base list, so Ctrl+A selects through the
// rows; all others keep the base behaviour.
void CServerListView::keyPressEvent(QKeyEvent* event) {
    ConsoleTrace("%d\n", event->key());
    // The commands below act on row records, which must match the current list first.
    rows_->EnsureFresh();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    const int key = event->key();
    if (ctrl && !alt && key == Qt::Key_C) {
        rows_->CopySelection();
    } else if (ctrl && !alt && key == Qt::Key_A) {
        rows_->SelectAll();
    } else if (!ctrl && !alt && key == Qt::Key_Delete) {
        rows_->DeleteSelected();
    } else if ((modifiers & Qt::KeypadModifier) && (key == Qt::Key_Plus || key == Qt::Key_Minus)) {
        rows_->MoveSelection(key == Qt::Key_Plus ? 1 : -1);
    } else if (!ctrl && !alt && key >= Qt::Key_A && key <= Qt::Key_Z) {
        // Qt's key code is the same with or without Shift, so the rows always get a capital
        // letter.
        rows_->TypeAhead(char('A' + (key - Qt::Key_A)));
    } else {
        CColorListView::keyPressEvent(event);
        return;
    }
    event->accept();
}

void CServerListView::contextMenuEvent(QContextMenuEvent* event) {
    ShowContextMenu(event->globalPos());
    event->accept();
}

// A set menuRunner_ replaces the modal menu and returns the command itself. Zero can mean "nothing
// chosen" because actions start at 1 in the high byte: the smallest command is 256.
void CServerListView::ShowContextMenu(const QPoint& globalPos) {
    QMenu root(this);
    FillContextMenu(root, rows_->BuildMenu());
    int command = 0;
    if (menuRunner_) {
        command = menuRunner_(root, globalPos);
    } else if (const QAction* chosen = root.exec(globalPos)) {
        command = chosen->data().toInt();
    }
    if (command != 0) rows_->RunCommand(command);
}

// Without a controller or user interface a placeholder takes the view's place. The fallback
// clipboard is static because the rows keep a reference to it for as long as they live.
QWidget* CreateServerListView(const ViewTableRow& row, const CViewContext& context, QWidget* parent) {
    if (!context.controller || !context.ui) return CreatePlaceholderView(row, context, parent);
    static QtClipboard systemClipboard;
    CServerListView::Services services{*context.controller, *context.ui,
                      context.clipboard ? *context.clipboard : systemClipboard,
                      context.dialogs,
                      context.timer100,
                      context.viewKey,
                      context.connect};
    return new CServerListView(services, parent);
}
