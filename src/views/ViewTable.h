#pragma once
// The seven views of the main window, one row each: the class name the
// stored layout uses, the title's string id, whether the user may hide the
// view, and the function that builds its widget. A view whose own work has
// not come yet is a placeholder pane showing its title (PlaceholderView.h);
// that work replaces the row's factory.
#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/settings/RegistryKey.h"
#include "views/SplitterLayout.h"

class QWidget;
class CEventSource;
struct PluginPlayerColumn;
class CMIRCBotList;
class CServerController;
class IClipboard;
class IViewDialogs;
class CQtBuddyWindows;
namespace platform {
class EventLoop;
}
namespace core {
class IUserInterface;
class IMasterServerPort;
}

namespace views {
constexpr char kServerListView[] = "CServerListView";
constexpr char kServerDetailsView[] = "CServerDetailsView";
constexpr char kBuddyListView[] = "CBuddyListViewEx";
constexpr char kPlayerListView[] = "CPlayerListView";
constexpr char kRulesListView[] = "CRulesListView";
constexpr char kRconSectionView[] = "CRconSectionView";
constexpr char kServerListFilterView[] = "CServerListFilterView";
}  // namespace views

// What the views are built with; the main window fills it once. Every
// part may be missing: a view that lacks what it needs is a placeholder.
struct CViewContext {
    CServerController* controller = nullptr;
    core::IUserInterface* ui = nullptr;
    // Null: the system clipboard.
    IClipboard* clipboard = nullptr;
    // The frame's dialogs (the frame puts in its own when none are given).
    IViewDialogs* dialogs = nullptr;
    // The tenth-of-a-second tick; null: views refill on list events only.
    CEventSource* timer100 = nullptr;
    // Where views keep their columns ("View"); closed: nothing is kept.
    CRegistryKey viewKey;
    // The application's connect command.
    std::function<void()> connect;
    // The loop the views' timed steps run on; null: views that need one
    // are placeholders.
    platform::EventLoop* loop = nullptr;
    // The application's "Settings" source; null: views never hear of new settings.
    CEventSource* settings = nullptr;
    // The working folder ("Rules" holds the league rule sets); empty: none.
    std::string workingDir;
    // The master-server part (this machine's Internet address); null: offline.
    core::IMasterServerPort* master = nullptr;
    // The program's UDP port; unset: 0.
    std::function<uint16_t()> udpPort;
    // A command to the current server's LogMod plug-in; false when it could not go.
    std::function<bool(std::string_view command)> sendLogMod;
    // The buddy windows, attached to the account connection, and "Management";
    // either null: the buddy list is a placeholder.
    CQtBuddyWindows* buddyWindows = nullptr;
    CEventSource* management = nullptr;
    // Puts an address into the main window's address bar (the frame fills it).
    std::function<void(std::string_view)> goToAddress;
    // The running mIRC bots; null: the bot page is a placeholder.
    CMIRCBotList* bots = nullptr;
    // Opens the IRC connections dialog; unset: the bot page has no button for it.
    std::function<void(QWidget* owner)> showIrcConnections;
    // The player-list columns the plug-ins asked for, taken by each player
    // list as it is made (PluginPlayerColumns); unset: none.
    std::function<std::vector<PluginPlayerColumn>()> pluginColumns;
};

struct ViewTableRow {
    const char* className;
    unsigned titleId;
    bool canHide;
    // Builds the view under parent; null when it cannot be made.
    QWidget* (*factory)(const ViewTableRow& row, const CViewContext& context, QWidget* parent);
};

// The rows in table order.
std::span<const ViewTableRow> ViewTable();
// The row of a class name; null when the table has none.
const ViewTableRow* FindViewRow(std::string_view className);
// The seven class names in byte order, the order the views are built in.
std::set<std::string> GetViewClassNames();
// The translated title; empty for a name the table does not hold.
std::string GetViewTitle(std::string_view className);
// False for a name the table does not hold.
bool CanHideView(std::string_view className);

// The first start's layout, which Reset in the view manager gives too: the
// server list above; details (buddy list hidden beside it in rows) and a
// column of players over rules below; the RCON section hidden at the bottom.
CSplitterLayout DefaultViewLayout();
// The layout a stored "View\SplitterDisposition" value gives: its own when it
// is sound and names only views of the table, including every view that
// cannot be hidden (shown again if hidden); else the default one.
CSplitterLayout StoredViewLayout(std::string_view bytes, bool* refused = nullptr);
