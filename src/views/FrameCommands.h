#pragma once
// The main window's own menu commands without Qt: their enable and check
// rules and what they do, over the controller, the settings, the dialog port
// and a small port of the window (bars, views, tray, closing). The menu and
// its keys (MainMenu.h) route the ids here.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/UserInterface.h"
#include "platform/Process.h"
#include "views/ViewDialogs.h"

class CEventSource;
class CServerController;
class CServerEntry;
class CSplitterLayout;
class IClipboard;

namespace framecmd {
enum Id : int {
    kTrayNoTraffic = 32825,
    kTray = 32854,
    kTrayOpen = 32826,
    kViewConnectLog = 32892,
    kSendConsoleMessage = 32819,
    kLogoutExit = 32912,
    kActivatedLogin = 32911,
    kMultiServerInsert = 32897,
    kRefresh = 32876,
    kUpdate = 32880,
    kListProperties = 32879,
    kCopyAddress = 32778,
    kCopyAddressName = 32779,
    kCopyUrl = 32780,
    kDeleteServers = 32827,
    kSelectAll = 32889,
    kServerProperties = 32878,
    kTraceRoute = 32900,
    kSettings = 32775,
    kChangeSettingsPassword = 32895,
    kViewRconSection = 40013,
    kViewServerList = 32846,
    kViewRules = 32875,
    kViewBuddyList = 32890,
    kViewPassword = 32773,
    kViewAdminModPassword = 32842,
    kViewPlayerName = 32843,
    kViewFilter = 32882,
    kViewComment = 32772,
    kViewReservedSlots = 32771,
    kViewToolBar = 59392,
    kViewStatusBar = 59393,
    kViewPingGraph = 32896,
    kViewColoredNames = 32902,
    kViewManager = 32893,
    kViewNext = 32903,
    kViewPrevious = 32904,
};
}  // namespace framecmd

// What the commands do to the window.
class IFrameCommandWindow {
public:
    virtual ~IFrameCommandWindow() = default;
    virtual void MinimizeToTray(bool traffic) = 0;
    virtual void OpenFromTray() = 0;
    // Closes as the window's own close does (storing bars and layout).
    virtual void Close() = 0;
    // The six dialog bars, the tool bar and the status bar, by the command
    // that toggles them.
    virtual bool IsBarVisible(int command) const = 0;
    virtual void ShowBar(int command, bool visible) = 0;
    virtual bool IsViewVisible(std::string_view view) const = 0;
    // Toggles the named view (name not empty) or makes layout current.
    virtual void UpdateSplitter(std::string_view view, const CSplitterLayout* layout) = 0;
    virtual const CSplitterLayout& CurrentLayout() const = 0;
    virtual void ActivateNextView(bool forward) = 0;
};

struct FrameCommandPorts {
    FrameCommandPorts(IFrameCommandWindow& w, IViewDialogs& d, IClipboard& c, CEventSource& s)
        : window(w), dialogs(d), clipboard(c), settingsSource(s) {}
    IFrameCommandWindow& window;
    IViewDialogs& dialogs;
    IClipboard& clipboard;
    // The application's "Settings" source.
    CEventSource& settingsSource;
    // The current list's properties sheet on its first page.
    std::function<void()> showListProperties;
    // The application's login dialog.
    std::function<void()> showLogin;
    // Where "connect.log" is.
    std::filesystem::path workingDir;
    // Starts a program; by default platform::SpawnProcess. On failure the
    // reason goes to the text.
    std::function<bool(const platform::SpawnRequest&, std::string* error)> spawn;
    // Where a failure to hand a file to the desktop is said.
    core::IUserInterface* ui = nullptr;
};

struct FrameCommandState {
    bool enabled = true;
    bool checked = false;
    // A caption that replaces the item's text (the copy commands).
    std::optional<std::string> text;
};

// The current server as text for the clipboard: 0 the address, 1 the address
// and the server's name, 2 a server link; each with the password when it is
// public. Empty unless the server has a valid address.
std::string CurrentServerText(const CServerEntry& server, int kind);

class CFrameCommands {
public:
    CFrameCommands(CServerController& controller, FrameCommandPorts ports);

    // False when id is not one of these commands; else its state.
    bool Update(int id, FrameCommandState& state) const;
    // Runs id when it is served and enabled; true when it ran.
    bool Run(int id);
    // Every id served, in table order.
    std::vector<int> Ids() const;

private:
    struct Entry {
        int id;
        std::function<void()> run;
        std::function<bool()> enabled;
        std::function<bool()> checked;
        std::function<std::string()> text;
    };
    const Entry* Find(int id) const;
    void Add(int id, std::function<void()> run, std::function<bool()> enabled = {},
             std::function<bool()> checked = {}, std::function<std::string()> text = {}) {
        entries_.push_back({id, std::move(run), std::move(enabled), std::move(checked), std::move(text)});
    }
    void AddViewToggle(int id, const char* view);
    void AddBarToggle(int id);
    void AddSettingToggle(int id, const char* name, uint32_t def, bool checkedWhenZero);
    bool CurrentServerValid() const;
    void Refresh();
    void MultiServerInsert();
    void ViewConnectLog();
    void EditLayout();

    CServerController& controller_;
    FrameCommandPorts ports_;
    std::vector<Entry> entries_;
};
