#pragma once
// The program's main window: the tool bar of the router's commands, the
// status bar with its traffic panes, the two fixed bars at the top (server
// list and address) and the six movable bars, the tray icon, the start
// sequence, the hand-over of later starts, and what is stored when it
// closes. Its rules without Qt live in FrameRules.h.
#include <QMainWindow>
#include <QPointer>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/QVOXSocket.h"
#include "foundation/events/Events.h"
#include "model/UserInterface.h"
#include "ui/Commands.h"
#include "ui/QtUserInterface.h"
#include "ui/Clipboard.h"
#include "ui/controls/SystemTray.h"
#include "views/FrameCommands.h"
#include "views/FrameRules.h"
#include "views/ViewDialogs.h"
#include "views/ViewTable.h"

class CAllServerLists;
class CServerController;
class CSplitterHost;
class CBarRowKeeper;
class CStatusBarWithProgress;
class QMenu;
class QToolBar;
namespace core {
class IMasterServerPort;
}

class CMainFrame : public QMainWindow, public CEventListener, private frame::ITrayWindow {
    Q_OBJECT

public:
    // The bars, in the order of their "View" values.
    enum Bar : int {
        kReservedSlotsBar,
        kCommentBar,
        kToolBar,
        kStatusBar,
        kPasswordBar,
        kAdminModPasswordBar,
        kPlayerNamesBar,
        kFilterBar,
        kServerListBar,  // fixed at the top, always shown
        kAddressBar,     // fixed below it, always shown
        kBarCount
    };
    // Status panes.
    static constexpr int kPaneProcess = 59147;
    static constexpr int kPaneSendText = 59143;
    static constexpr int kPaneSend = 59144;
    static constexpr int kPaneReceiveText = 59145;
    static constexpr int kPaneReceive = 59146;
    // Commands of the frame.
    static constexpr int kCmdMoveToList = 32835;
    static constexpr int kCmdCopyToList = 32836;
    static constexpr int kCmdMoveFirst = 0x9000;
    static constexpr int kCmdCopyFirst = 0x9100;
    static constexpr int kMaxListItems = 255;
    static constexpr int kCmdTrayOpen = 32826;
    static constexpr int kCmdAppExit = 57665;
    // The tool bar's commands in order; 0 is a separator.
    static const std::array<int, 16> kToolBarCommands;

    // What the frame works with once the program has started.
    struct Services {
        Services(CServerController& c, CAllServerLists& l, std::filesystem::path dir, core::IMasterServerPort& m)
            : controller(c), lists(l), workingDir(std::move(dir)), master(m) {}
        CServerController& controller;
        CAllServerLists& lists;
        std::filesystem::path workingDir;
        core::IMasterServerPort& master;
        std::function<CQVOXSocket::TrafficRates()> traffic;
        CEventSource* timer1000 = nullptr;
        // Steps the tool bar's states along (light: a few rules each time).
        CEventSource* timer100 = nullptr;
        // The application's "Settings" source (view toggles fire it).
        CEventSource* settings = nullptr;
        // The application's connect command and LAN server dialog.
        std::function<void()> connect;
        std::function<void()> lanServer;
        // The current list's properties on the first page; the login.
        std::function<void()> showListProperties;
        std::function<void()> showLogin;
    };
    // What the command line left for the start sequence.
    struct StartOptions {
        std::string url;
        std::string serverList;
        bool tray = false;
        bool trayTraffic = false;
        bool lanServer = false;
    };

    explicit CMainFrame(QWidget* parent = nullptr, const CViewContext& views = {},
                        std::unique_ptr<ITrayBackend> trayBackend = nullptr);
    ~CMainFrame() override;

    // Joins the program, builds the menu bar (the application's command
    // target is set by then) and runs the start sequence once from the loop.
    void Start(const Services& services, StartOptions options);
    // Shows the window for the first time: where it stood when it closed
    // last, else as it is.
    void ShowFirstTime();
    // A link or list file a later start handed over.
    bool OpenHandedOver(bool isLink, const std::string& text);
    bool Started() const { return startRan_; }
    // Runs after the start sequence's own steps (the stored layout).
    void SetStartHook(std::function<void()> hook) { startHook_ = std::move(hook); }
    // Held: closing the window (its close button, Alt+F4, File -> Exit, the
    // tray's Exit) leaves it up and only says Closed; the program's end
    // stores its state (StoreState) and can still tell the user over it
    // what could not be saved before the window goes. Not held: closing
    // stores the state, closes the window and says Closed.
    void HoldOnClose(bool hold) { holdOnClose_ = hold; }
    // The bars shown (while the window shows), the placement, the splitter
    // layout and the lists' column widths into the settings.
    void StoreState();

    // The message pane's text.
    void SetStatusText(std::string_view text);
    // position -1 hides the progress; any other shows it at position (0..100)
    // with text beside it.
    void SetProgress(int position, std::string_view text);
    core::WindowState GetWindowState() const { return tray_.GetWindowState(); }
    void MinimizeToTray(bool traffic) { tray_.MinimizeToTray(traffic); }
    void OnSystemtrayOpen() { tray_.OnSystemtrayOpen(); }
    void SaveWindowPlacement();
    void RestoreWindowPlacement();
    // The traffic and user panes (every "Timer1000").
    void UpdateTrafficPanes();

    // The dialogs views and the frame open (main() sets them; null: the
    // stand-ins that say they are missing).
    void SetDialogs(IViewDialogs* dialogs) { dialogs_ = dialogs; }
    IViewDialogs& Dialogs() { return dialogs_ ? *dialogs_ : missingDialogs_; }

    // The views and their layout (SplitterHost.h).
    CSplitterHost* Splitter() const { return splitter_; }
    void UpdateSplitter(std::string_view name, const CSplitterLayout* layout, bool keepRedraw);
    // The stored layout, or the default one, made current: the last step
    // of the start.
    void LoadStoredLayout();
    bool IsViewVisible(std::string_view name) const;
    void ActivateNextView();
    void ActivatePreviousView();

    // A bar issue puts its widget into its bar (the placeholder goes).
    void SetBarWidget(Bar bar, QWidget* widget);
    QWidget* BarFrame(Bar bar) const { return bars_[bar]; }
    // The user's choice; a bar the window has no room for stays hidden
    // until it has (MainFrameBars.h).
    bool IsBarShown(Bar bar) const { return shown_[bar]; }
    void ShowBar(Bar bar, bool show);

    // The current server's text for the clipboard (CurrentServerText kinds
    // 0-2); empty before the start or without a valid current server.
    std::string GetCurrentServerText(int kind) const;
    // Puts text into the address bar and applies it as if typed there. The
    // address bar registers its own "set address"; until it exists, the
    // address becomes the current server directly.
    void GoToAddress(std::string_view text);
    void SetAddressBarInput(std::function<void(std::string_view)> setAddress) { addressBarInput_ = std::move(setAddress); }
    // The frame's own commands (null before the start).
    CFrameCommands* FrameCommands() const { return frameCommands_.get(); }
    // Brings the tool bar's enabled and check states up to date.
    void UpdateToolBarStates();

    // The pop-up of the move (or copy) command: one item per list, at most
    // kMaxListItems. Owned by the caller.
    QMenu* MakeListMenu(bool move, QWidget* parent);

    CStatusBarWithProgress* StatusBar() const { return statusBar_; }
    QToolBar* ToolBar() const { return toolBar_; }
    CCommandRouter& Router() { return *router_; }
    CSystemTray* Tray() const { return trayIcon_.get(); }
    // What the user-interface port needs of this window.
    CQtUserInterface::FrameHooks UserInterfaceHooks();

    // The status prompt of a command string: before the first line feed,
    // after the last tab.
    static QString MessageString(int id);
    // The tool tip: after the first line feed; empty when none.
    static QString ToolTipString(int id);
    // A tool-bar picture: the desktop theme's, else drawn here.
    static QIcon ToolBarIcon(int command);
    // The tray's coloured or grey picture.
    static QIcon TrayIcon(bool traffic);

    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;

Q_SIGNALS:
    // The window was closed (its close button, Alt+F4, the program's own
    // close): the program ends. Hiding it in the tray is no close.
    void Closed();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    class ListTarget;
    class FrameTarget;
    class CommandWindow;
    // The views' context with the frame's own parts where it has none.
    CViewContext ViewContext(CViewContext context);
    void CreateStatusBar();
    // The first start's size, within the screen's free area and centred on
    // it, so that boxes centred on the window land in view.
    void PlaceFirstTime();
    void CreateToolBar();
    void CreateBars();
    void RunStartSequence();
    // MainFrameCommands.cpp: the frame's commands, the menu bar and its
    // pop-ups that change each time they open.
    void MakeFrameCommands();
    void BuildMenu();
    void UpdateCopyCaptions();
    void UpdateListPopups();

    // --- frame::ITrayWindow ---
    bool IsMinimized() const override { return isMinimized(); }
    void SavePlacement() override { SaveWindowPlacement(); }
    void RestorePlacement() override { RestoreWindowPlacement(); }
    void HideWindow() override { hide(); }
    void MinimizeWindow() override;
    void BringToFront() override;
    bool CreateTrayIcon(Icon icon) override;
    void ShowTrayIcon(Icon icon) override;
    void HideTrayIcon() override;

    CQtUserInterface ownUi_;
    CMissingViewDialogs missingDialogs_{ownUi_};
    IViewDialogs* dialogs_ = nullptr;
    // What the views get: whatever Dialogs() gives at the time.
    CForwardingViewDialogs viewDialogs_{[this]() -> IViewDialogs& { return Dialogs(); }};
    CCommandRouter* router_;
    CSplitterHost* splitter_;
    CBarRowKeeper* barRows_ = nullptr;
    CCommandMap commands_;
    std::unique_ptr<ListTarget> listTarget_;
    std::unique_ptr<CommandWindow> commandWindow_;
    std::unique_ptr<FrameTarget> frameTarget_;
    QtClipboard clipboard_;
    // Fired by the view toggles when the program gave no "Settings" source.
    CEventSource ownSettings_{kEventSettings};
    std::unique_ptr<CFrameCommands> frameCommands_;
    std::function<void(std::string_view)> addressBarInput_;
    std::array<QPointer<QMenu>, 2> listMenus_;
    CStatusBarWithProgress* statusBar_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    std::array<QWidget*, kBarCount> bars_{};
    std::array<bool, kBarCount> shown_{};
    std::unique_ptr<ITrayBackend> trayBackend_;
    std::unique_ptr<CSystemTray> trayIcon_;
    frame::CTrayMachine tray_{*this};

    std::unique_ptr<Services> services_;
    std::unique_ptr<frame::CFrameOpeners> openers_;
    StartOptions start_;
    bool startRan_ = false;
    std::function<void()> startHook_;
    bool closing_ = false;
    bool holdOnClose_ = false;
};
