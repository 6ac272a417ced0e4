#pragma once
// The players of the current server, one row each, drawn by the colour list
// from PlayerRows, which the refill writes on every change of the players.
// The widget passes the selection and the context menu to the rows and the
// commands and shows what they decide.
#include <QPoint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/settings/RegistryKey.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "ui/list/ColorListView.h"
#include "views/PlayerCommands.h"
#include "views/PlayerRows.h"
#include "views/TimedCommandSequence.h"

class CServerController;
class CWONIDDatabase;
class IClipboard;
class IViewDialogs;
class QMenu;

class CPlayerListView : public CColorListView, private IPlayerListHost {
    Q_OBJECT

public:
    struct Services {
        CServerController& controller;
        CWONIDDatabase& database;
        IClipboard& clipboard;
        platform::EventLoop& loop;
        const platform::Clock& clock;
        // The frame's dialogs; null: none open.
        IViewDialogs* dialogs = nullptr;
        // Where the columns are kept ("View"); closed: nothing is kept.
        CRegistryKey viewKey;
        // The application's connect command.
        std::function<void()> connect;
        // Columns the plug-ins queued before the view was made.
        std::vector<PluginPlayerColumn> pluginColumns;
    };
    // Opens the context menu and gives the chosen command, 0 for none
    // (QMenu::exec by default; tests replace it).
    using MenuRunner = std::function<int(QMenu& menu, const QPoint& globalPos)>;

    explicit CPlayerListView(const Services& services, QWidget* parent = nullptr);
    ~CPlayerListView() override;

    PlayerRows& Rows() { return *rows_; }
    PlayerCommands& Commands() { return commands_; }
    void SetMenuRunner(MenuRunner runner) { menuRunner_ = std::move(runner); }
    // The context menu at a global position.
    void ShowContextMenu(const QPoint& globalPos);
    // Its head: the splitter never takes the list away.
    QSize minimumSizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    // IPlayerListHost
    bool IsShown() const override;
    void ApplySelection(const std::vector<int>& selectedRows) override;

    PlayerRows* rows_;  // the colour list owns them
    CTimedCommandSequence sequence_;
    PlayerCommands commands_;
    MenuRunner menuRunner_;
    bool applying_ = false;
};

class CPluginHost;
// The host's queued column requests for a player list being made: numbered
// from the first plug-in column id on, in the order they came.
std::vector<PluginPlayerColumn> PluginPlayerColumns(CPluginHost& host);

struct CViewContext;
struct ViewTableRow;
// The view table's factory: a placeholder without a controller or a loop.
QWidget* CreatePlayerListView(const ViewTableRow& row, const CViewContext& context, QWidget* parent);
