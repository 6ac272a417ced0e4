#pragma once
// The main list of servers: the current server list's entries, one row each,
// drawn by the colour list from ServerListRows, which computes every cell
// from the entries when drawn. The widget passes keys, clicks, the context
// menu and the selection to the rows and shows what they decide.
#include <QPoint>
#include <functional>

#include "foundation/settings/RegistryKey.h"
#include "ui/list/ColorListView.h"
#include "views/ServerListRows.h"

class CServerController;
class IClipboard;
class IViewDialogs;
class QMenu;
struct CViewContext;
struct ViewTableRow;

namespace core {
class IUserInterface;
}

// Adds the items to root: popups (greyed when disabled), separators and
// commands, each command's id in its action's data.
void FillContextMenu(QMenu& root, const std::vector<ServerListMenuItem>& items);

class CServerListView : public CColorListView, private IServerListHost {
    Q_OBJECT

public:
    struct Services {
        CServerController& controller;
        core::IUserInterface& ui;
        IClipboard& clipboard;
        IViewDialogs* dialogs = nullptr;
        // The re-sort's clock tick; null: only list events refill.
        CEventSource* timer100 = nullptr;
        // Where the columns are kept ("View"); closed: nothing is kept.
        CRegistryKey viewKey;
        // The application's connect command.
        std::function<void()> connect;
    };
    // Opens the context menu and gives the chosen command, 0 for none
    // (QMenu::exec by default; tests replace it).
    using MenuRunner = std::function<int(QMenu& menu, const QPoint& globalPos)>;

    explicit CServerListView(const Services& services, QWidget* parent = nullptr);
    ~CServerListView() override;

    ServerListRows& Rows() { return *rows_; }
    void SetMenuRunner(MenuRunner runner) { menuRunner_ = std::move(runner); }
    // The context menu of the rows at a global position.
    void ShowContextMenu(const QPoint& globalPos);
    // Its head and five rows, and the horizontal scroll bar while it shows:
    // the splitter leaves a list to choose from.
    QSize minimumSizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    // IServerListHost
    bool IsShown() const override;
    bool IsPointerOver() const override;
    void Repaint() override;
    bool RowsInSight(int& first, int& last) const override;
    void RepaintRow(int row) override;
    void ScrollToRow(int row) override;
    bool IsRowSelected(int row) const override;
    void ApplySelection(const std::vector<int>& selectedRows, int mark) override;

    // Keeps the numbers and the players' counts wide enough for their
    // forms, and widens the game column, while the user leaves it at its
    // default width, to what it shows.
    void FitColumns();
    // The rows in view; before the first layout, as many as fit from the top.
    // False when the list is empty.
    bool RowsToMeasure(int& first, int& last) const;
    // The widest content of a column's cells in the rows in view, insets included.
    int ContentWidthInView(int column) const;
    // The widest players' count in the rows in view with its digits as 0.
    QString PlayersFormInView(int column) const;

    ServerListRows* rows_;  // the colour list owns them
    MenuRunner menuRunner_;
    bool applying_ = false;
};

// The view table's factory: the list over the context's controller, a
// placeholder when the context has no controller or user-interface port.
QWidget* CreateServerListView(const ViewTableRow& row, const CViewContext& context, QWidget* parent);
