// The server model names a field "slots": its headers come before Qt's.
#include "engine/ServerController.h"
#include "model/AllServerLists.h"
#include "model/ServerList.h"
#include "views/MainFrameCommands.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <algorithm>

#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/StringEx.h"
#include "model/ServerChange.h"
#include "program/AppPorts.h"
#include "ui/ControlIds.h"
#include "ui/SafeText.h"
#include "ui/controls/StatusBarWithProgress.h"
#include "ui/controls/SystemTray.h"
#include "ui/list/SortHeader.h"
#include "views/MainFrameBars.h"
#include "views/SplitterHost.h"
#include "views/WidgetPlacement.h"

namespace {

constexpr const char* kView = "View";
constexpr unsigned kStrAppName = 100;
constexpr unsigned kStrAppVersion = 101;
// Serves both as the window's minimum width and height and as the lower limit when a stored
// placement is restored.
constexpr int kMinimumSize = 250;
constexpr int kToolBarIconSize = 16;

// One row per bar, indexed directly by CMainFrame::Bar, so the table and the enum must change
// together.
struct BarInfo {
    const char* value;  // its "View" value; null: always shown
    uint32_t shownByDefault;
    // Becomes the control id of the bar's body and, for all but the tool and status bars, part of
    // the tool bar's object name.
    int templateId;
};
// In the order of CMainFrame::Bar.
constexpr BarInfo kBars[CMainFrame::kBarCount] = {
    {"ReservedSlots", 0, 1132}, {"Comment", 0, 1134},       {"ToolBar", 1, 59392}, {"StatusBar", 1, 59393},
    {"Password", 1, 1131},      {"AdminModPassword", 0, 1171}, {"PlayerNames", 1, 1172}, {"Filter", 1, 1270},
    {nullptr, 1, 128},          {nullptr, 1, 1196},
};
// The movable bars after the tool bar, in the order they stand: the filter
// beside the tool bar, then the server's own fields, then the rarer ones.
constexpr CMainFrame::Bar kMovableBars[] = {CMainFrame::kFilterBar,       CMainFrame::kPasswordBar,
                                            CMainFrame::kAdminModPasswordBar, CMainFrame::kPlayerNamesBar,
                                            CMainFrame::kReservedSlotsBar, CMainFrame::kCommentBar};

QString Translated(int id) { return QString::fromStdString(CStringEx::LoadTranslated(unsigned(id))); }

// The tool bar's own pictures, the same in every desktop theme: a theme's
// generic icons would not say what "R", "B", "L" or "S" stand for.
struct ToolBarPicture {
    // Matched against the ids in kToolBarCommands; a command without a row here gets an empty
    // icon.
    int command;
    QChar glyph;
    // The top byte is the alpha value, so each entry starts with FF to be opaque.
    QRgb color;
};
constexpr ToolBarPicture kPictures[] = {
    {32769, u'\u25B6', 0xFF2E8B57}, {40013, u'>', 0xFF404040},      {32846, u'\u2261', 0xFF3465A4},
    {32875, u'R', 0xFF75507B},      {32890, u'B', 0xFFC17D11},      {32827, u'\u2715', 0xFFCC0000},
    {32876, u'\u21BB', 0xFF3465A4}, {32880, u'\u2193', 0xFF4E9A06}, {32879, u'L', 0xFF555753},
    {32878, u'S', 0xFF555753},      {57664, u'?', 0xFF3465A4},
};

// Coordinates are logical: with size 16 and dpr 2 the pixmap has 32 x 32 real pixels, while
// everything below is still drawn in a 16 x 16 square.
QPixmap DrawGlyph(QChar glyph, QColor color, int size, qreal dpr) {
    QPixmap pixmap(QSize(size, size) * dpr);
    // Must be set before the painter is opened, which takes its scale from the pixmap.
    pixmap.setDevicePixelRatio(dpr);
    // A new pixmap's contents are undefined, and the corners outside the rounded square are never
    // painted.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset keeps the antialiased edge inside the pixmap. At size 16 the square is
    // 15 wide with corners of radius 3.2.
    path.addRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 5.0, size / 5.0);
    p.fillPath(path, color);
    QFont font = p.font();
    // A 16 pixel icon gets a 12 pixel letter; the floor of 6 keeps small sizes legible.
    font.setPixelSize(std::max(6, size * 3 / 4));
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QString(glyph));
    return pixmap;
}

QIcon DrawnIcon(QChar glyph, QColor color) {
    QIcon icon;
    // One picture each for normal and double density lets Qt choose a sharp one instead of
    // scaling.
    for (qreal dpr : {1.0, 2.0}) icon.addPixmap(DrawGlyph(glyph, color, kToolBarIconSize, dpr));
    return icon;
}

// An empty bar body until a bar issue registers its widget.
QWidget* MakePlaceholder(CMainFrame::Bar bar) {
    // Created without a parent; QToolBar::addWidget takes it over, and SetBarWidget deletes it
    // when the real widget arrives.
    auto* placeholder = new QWidget;
    placeholder->setObjectName(QStringLiteral("placeholder"));
    placeholder->setMinimumSize(kToolBarIconSize, kToolBarIconSize + 6);
    SetControlId(placeholder, kBars[bar].templateId);
    return placeholder;
}

}  // namespace

// The tool bar from left to right. 0 is a separator, so it cannot serve as a command id here.
const std::array<int, 16> CMainFrame::kToolBarCommands = {32769, 0,     40013, 32846, 32875, 32890, 0, 32827,
                                                          0,     32876, 32880, 0,     32879, 32878, 0, 57664};

// The move and copy pop-ups and their items, first in the command chain.
class CMainFrame::ListTarget final : public ICommandTarget {
public:
    explicit ListTarget(CMainFrame& frame) : frame_(frame) {}

    // Returning true claims the id and ends the search along the command chain; false leaves it to
    // the targets that follow.
    bool UpdateCommand(int id, CommandState& state) override {
        if (id == kCmdMoveToList || id == kCmdCopyToList) {
            CServerController* controller = Controller();
            // The pop-up itself is available only for a current server that is in the list. Before
            // Start there is no controller, and it stays disabled.
            state.enabled = controller && controller->IsCurrentServerInList();
            return true;
        }
        const int index = Index(id);
        if (index < 0) return false;
        CServerController* controller = Controller();
        // The controller test comes first because services_ is null exactly when Controller()
        // returns null. A list is no target for its own servers, so the current one is greyed.
        state.enabled = controller && index < frame_.services_->lists.GetSize() &&
                        index != controller->GetCurrentListIndex();
        return true;
    }
    void RunCommand(int id) override {
        const int index = Index(id);
        CServerController* controller = Controller();
        // Checked again although the menu was built with valid ids, since lists may have closed
        // while it was open.
        if (index < 0 || !controller || index >= frame_.services_->lists.GetSize()) return;
        // The first argument is true for a move. That relies on the whole range of move ids lying
        // below kCmdCopyFirst.
        controller->CopySelectedServers(id < kCmdCopyFirst, index);
    }

private:
    // Maps both id ranges to a list index, so kCmdMoveFirst + 2 and kCmdCopyFirst + 2 both give 2.
    // -1 marks a foreign id.
    static int Index(int id) {
        if (id >= kCmdMoveFirst && id < kCmdMoveFirst + kMaxListItems) return id - kCmdMoveFirst;
        if (id >= kCmdCopyFirst && id < kCmdCopyFirst + kMaxListItems) return id - kCmdCopyFirst;
        return -1;
    }
    // services_ is set only in Start, while the router may ask for command states earlier.
    CServerController* Controller() const { return frame_.services_ ? &frame_.services_->controller : nullptr; }

    CMainFrame& frame_;
};

CMainFrame::CMainFrame(QWidget* parent, const CViewContext& views, std::unique_ptr<ITrayBackend> trayBackend)
    : QMainWindow(parent),
      router_(new CCommandRouter(this)),
      splitter_(new CSplitterHost(ViewContext(views), this)),
      listTarget_(std::make_unique<ListTarget>(*this)),
      commandWindow_(std::make_unique<CommandWindow>(*this)),
      frameTarget_(std::make_unique<FrameTarget>(*this)),
      trayBackend_(std::move(trayBackend)) {
    ownUi_.SetOwner(this);
    setWindowTitle(QStringLiteral("QVOX"));
    PlaceFirstTime();
    setCentralWidget(splitter_);
    setMinimumSize(kMinimumSize, kMinimumSize);
    CreateStatusBar();
    // CreateBars places toolBar_ among the rows, so the tool bar has to be made before it.
    CreateToolBar();
    CreateBars();
    // Runs once every bar exists. A bar without a "View" value cannot be switched off; the others
    // follow their stored value or the default from kBars.
    for (int bar = 0; bar < kBarCount; ++bar)
        ShowBar(Bar(bar), !kBars[bar].value ||
                              CRegistrySettings::ReadDword(kView, kBars[bar].value, kBars[bar].shownByDefault) != 0);
    barRows_ = new CBarRowKeeper(*this);

    commands_.Add(kCmdTrayOpen, [this] { OnSystemtrayOpen(); });
    commands_.Add(kCmdAppExit, [this] { close(); });
    // The two pop-ups carry command ids so that their state can be asked for, but running them
    // does nothing: only their items act.
    commands_.Add(kCmdMoveToList, [] {});
    commands_.Add(kCmdCopyToList, [] {});
    SetCommandTarget(this, frameTarget_.get());
    // Leading targets are asked before the others, so the list items are handled whatever view has
    // the focus.
    router_->SetLeadingTargets({listTarget_.get()});
    bars_[kAddressBar]->setFocus();
}

CMainFrame::~CMainFrame() {
    // Comes first so that no timer or server event reaches a frame that is being taken apart.
    DisconnectAll();
    SetCommandTarget(this, nullptr);
    // The targets are members and die right after this body, so neither the command chain nor the
    // router may keep pointers to them.
    router_->SetLeadingTargets({});
    if (trayIcon_) trayIcon_->RemoveIcon();
}

// Works on its own copy and fills only what the caller left empty, so a supplied interface or
// callback is kept.
CViewContext CMainFrame::ViewContext(CViewContext context) {
    if (!context.ui) context.ui = &ownUi_;
    if (!context.dialogs) context.dialogs = &viewDialogs_;
    if (!context.goToAddress) context.goToAddress = [this](std::string_view text) { GoToAddress(text); };
    // The connect command comes with the services, after the views.
    if (!context.connect)
        context.connect = [this] {
            // Looked up at each call: before Start, or without a connect service, the command does
            // nothing.
            if (services_ && services_->connect) services_->connect();
        };
    return context;
}

void CMainFrame::CreateStatusBar() {
    statusBar_ = new CStatusBarWithProgress(100, this);
    // The order fixes the panes from left to right. Pane 0 is the free text that SetStatusText
    // writes.
    statusBar_->SetIndicators({0, kPaneProcess, kPaneSendText, kPaneSend, kPaneReceiveText, kPaneReceive});
    for (int pane : {kPaneSend, kPaneReceive}) statusBar_->SetPaneText(pane, Translated(pane), true);
    for (int pane : {kPaneSendText, kPaneReceiveText, kPaneProcess}) statusBar_->SetPaneText(pane, Translated(pane), true);
    // Only the text pane stretches and so takes up the width the other panes leave.
    statusBar_->SetPaneInfoById(0, CStatusBarWithProgress::kPaneNoBorders | CStatusBarWithProgress::kPaneStretch, 0);
    for (int pane : {kPaneSendText, kPaneReceiveText})
        statusBar_->SetPaneInfoById(pane, CStatusBarWithProgress::kPaneNoBorders, -1);
    setStatusBar(statusBar_);
    // Registered like the tool bars so that ShowBar can treat it the same way; SetBarWidget skips
    // it because it is no QToolBar.
    bars_[kStatusBar] = statusBar_;
}

void CMainFrame::CreateToolBar() {
    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QStringLiteral("ToolBar"));
    SetControlId(toolBar_, kBars[kToolBar].templateId);
    toolBar_->setIconSize(QSize(kToolBarIconSize, kToolBarIconSize));
    toolBar_->setFloatable(false);
    toolBar_->setAllowedAreas(Qt::TopToolBarArea);
    // The actions come from the router instead of being made here, so a button and a menu item
    // share one state.
    for (int command : kToolBarCommands) {
        if (command == 0) {
            toolBar_->addSeparator();
            continue;
        }
        QAction* action = router_->Action(command);
        // Toggles of views and the refresh are check-style buttons.
        action->setCheckable(command == 40013 || command == 32846 || command == 32875 || command == 32890 ||
                             command == 32876);
        action->setIcon(ToolBarIcon(command));
        // Menus show the check box, not the picture (a checked picture is
        // hard to tell from an unchecked one).
        action->setIconVisibleInMenu(false);
        // Tool tip and status text are different parts of one string with the command's id: the
        // second line, and the first line after its tab.
        action->setToolTip(ToolTipString(command));
        action->setStatusTip(MessageString(command));
        toolBar_->addAction(action);
    }
    // Not placed in the window yet: CreateBars adds it after the two fixed rows, because the order
    // of adding decides the position.
    bars_[kToolBar] = toolBar_;
}

void CMainFrame::CreateBars() {
    // The server list bar and the address bar stand fixed above the others.
    for (Bar bar : {kServerListBar, kAddressBar}) {
        auto* fixed = new QToolBar(this);
        fixed->setObjectName(QStringLiteral("Bar%1").arg(kBars[bar].templateId));
        fixed->setMovable(false);
        fixed->setFloatable(false);
        fixed->setAllowedAreas(Qt::TopToolBarArea);
        fixed->addWidget(MakePlaceholder(bar));
        addToolBar(Qt::TopToolBarArea, fixed);
        // The break gives each fixed bar a row to itself and makes the tool bar start the third.
        addToolBarBreak(Qt::TopToolBarArea);
        bars_[bar] = fixed;
    }
    addToolBar(Qt::TopToolBarArea, toolBar_);
    // These follow the tool bar without breaks, and unlike the two above they stay movable, though
    // only within the top area.
    for (Bar bar : kMovableBars) {
        auto* movable = new QToolBar(this);
        movable->setObjectName(QStringLiteral("Bar%1").arg(kBars[bar].templateId));
        movable->setFloatable(false);
        movable->setAllowedAreas(Qt::TopToolBarArea);
        movable->addWidget(MakePlaceholder(bar));
        addToolBar(Qt::TopToolBarArea, movable);
        bars_[bar] = movable;
    }
    // Focus lands on the address bar's body.
    bars_[kAddressBar]->setFocusPolicy(Qt::StrongFocus);
}

void CMainFrame::SetBarWidget(Bar bar, QWidget* widget) {
    auto* toolBar = qobject_cast<QToolBar*>(bars_[bar]);
    // The cast gives null for the status bar and for a bar not created yet; both are ignored, and
    // so is a null widget.
    if (!toolBar || !widget) return;
    // actions() returns a list by value, so removing from the bar inside the loop does not disturb
    // the iteration.
    for (QAction* action : toolBar->actions()) {
        // The widget has to be fetched while its action is still in the bar; after removeAction
        // the bar no longer knows it.
        QWidget* old = toolBar->widgetForAction(action);
        toolBar->removeAction(action);
        if (old) old->deleteLater();
    }
    toolBar->addWidget(widget);
    // Replacing the address bar's body would lose the focus set in the constructor, so it is given
    // to the new widget.
    if (bar == kAddressBar) widget->setFocus();
}

void CMainFrame::ShowBar(Bar bar, bool show) {
    // Kept apart from Qt's visibility, which is also false for every bar while the whole frame is
    // hidden.
    shown_[bar] = bars_[bar] && show;
    if (bars_[bar]) bars_[bar]->setVisible(show);
}

// Takes the first line and, in it, what follows the last tab: "Open\tOpens a file\nTip" gives
// "Opens a file". Without a tab the whole line is the message.
QString CMainFrame::MessageString(int id) {
    QString text = Translated(id);
    if (text.isEmpty()) return text;
    text = text.section(QLatin1Char('\n'), 0, 0);
    const qsizetype tab = text.lastIndexOf(QLatin1Char('\t'));
    return tab < 0 ? text : text.mid(tab + 1);
}

// Takes the second line only, so "Message\nTip\nMore" gives "Tip". A string of one line has no
// tool tip.
QString CMainFrame::ToolTipString(int id) {
    const QString text = Translated(id);
    const qsizetype feed = text.indexOf(QLatin1Char('\n'));
    return feed < 0 ? QString() : text.mid(feed + 1).section(QLatin1Char('\n'), 0, 0);
}

QIcon CMainFrame::ToolBarIcon(int command) {
    for (const ToolBarPicture& picture : kPictures)
        if (picture.command == command) return DrawnIcon(picture.glyph, QColor::fromRgba(picture.color));
    return QIcon();
}

QIcon CMainFrame::TrayIcon(bool traffic) {
    const QIcon coloured = DrawnIcon(u'Q', QColor(0x2E, 0x8B, 0x57));
    // The grey icon is derived from the coloured one, so a change to the drawing changes both.
    return traffic ? coloured : CSystemTray::GreyIcon(coloured);
}

void CMainFrame::SetStatusText(std::string_view text) { statusBar_->SetPaneText(0, ServerText(text)); }

void CMainFrame::SetProgress(int position, std::string_view text) {
    // Only -1 hides the bar; other values are clamped, so -5 shows 0 and 150 shows 100.
    if (position == -1) {
        statusBar_->ShowProgress(false);
        return;
    }
    statusBar_->ShowProgress(true);
    statusBar_->ProgressCtrl()->setValue(std::clamp(position, 0, 100));
    statusBar_->SetProgressText(ServerText(text));
}

// The hooks capture the frame itself, so they must not be called once it is gone.
CQtUserInterface::FrameHooks CMainFrame::UserInterfaceHooks() {
    CQtUserInterface::FrameHooks hooks;
    hooks.setStatusText = [this](std::string_view text) { SetStatusText(text); };
    hooks.setProgress = [this](int position, std::string_view text) { SetProgress(position, text); };
    hooks.serverListViewShown = [this] { return IsViewVisible(views::kServerListView); };
    hooks.windowState = [this] {
        const core::WindowState state = GetWindowState();
        // Hidden outside the tray: nothing of it can be seen.
        return state == core::WindowState::Normal && isHidden() ? core::WindowState::InTray : state;
    };
    return hooks;
}

void CMainFrame::UpdateSplitter(std::string_view name, const CSplitterLayout* layout, bool keepRedraw) {
    splitter_->UpdateSplitter(name, layout, keepRedraw);
}

void CMainFrame::LoadStoredLayout() {
    // The stored sizes scale to the views' area: the one the bars leave now,
    // not the one before they took their rows.
    barRows_->Place();
    // Applies a pending layout now instead of at the next event, so that the splitter measures the
    // area the rows just placed have left.
    if (layout()) layout()->activate();
    splitter_->LoadStoredLayout();
}

bool CMainFrame::IsViewVisible(std::string_view name) const { return splitter_->IsViewVisible(name); }

void CMainFrame::ActivateNextView() { splitter_->ActivateNextView(); }

void CMainFrame::ActivatePreviousView() { splitter_->ActivatePreviousView(); }

// --- placement and tray ---

void CMainFrame::SaveWindowPlacement() { frame::SaveWidgetPlacement(*this, frame::kMainframePlacement); }

void CMainFrame::RestoreWindowPlacement() {
    // When no placement could be restored the window is still shown, with the geometry it has.
    if (!frame::RestoreWidgetPlacement(*this, frame::kMainframePlacement, kMinimumSize)) show();
}

// With nothing stored, the size and position chosen by PlaceFirstTime in the constructor stay in
// force.
void CMainFrame::ShowFirstTime() {
    if (frame::ReadStoredPlacement())
        RestoreWindowPlacement();
    else
        show();
}

// The tray machine comes here when the desktop has no tray. A start straight into the tray may
// find the frame still hidden, so it is shown first.
void CMainFrame::MinimizeWindow() {
    if (!isVisible()) show();
    showMinimized();
}

void CMainFrame::BringToFront() {
    // Tested before visibility because Qt reports a minimised window as visible. A visible
    // maximised window takes neither branch and stays maximised.
    if (isMinimized())
        showNormal();
    else if (!isVisible())
        show();
    raise();
    activateWindow();
}

bool CMainFrame::CreateTrayIcon(Icon icon) {
    // A backend passed to the constructor is handed over on the first call and is null afterwards,
    // so a later call builds the default tray.
    trayIcon_ = trayBackend_ ? std::make_unique<CSystemTray>(std::move(trayBackend_)) : std::make_unique<CSystemTray>();
    const QString tip = QStringLiteral("%1 %2").arg(Translated(kStrAppName), Translated(kStrAppVersion));
    // The tray machine sets trayExists_ from this result; on false it minimises the window
    // instead.
    return trayIcon_->Create(this, tip, TrayIcon(icon == Icon::Traffic), CSystemTray::kTrayMenuId);
}

// trayIcon_ is used without a test: the tray machine calls this and HideTrayIcon only after
// CreateTrayIcon has succeeded.
void CMainFrame::ShowTrayIcon(Icon icon) {
    trayIcon_->SetIcon(TrayIcon(icon == Icon::Traffic));
    trayIcon_->ShowIcon();
}

void CMainFrame::HideTrayIcon() { trayIcon_->HideIcon(); }

void CMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // closing_ keeps a window on its way out from being sent to the tray.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && !closing_)
        // Left to the loop: hiding inside the state change confuses some desktops.
        QTimer::singleShot(0, this, [this] {
            // Asked again because the window may have been restored or hidden before the timer
            // ran. The setting is read each time, so a change takes effect at the next minimising.
            if (isMinimized() && isVisible())
                tray_.OnMinimized(CRegistrySettings::ReadDword("Settings", "MinimizeTray", 0) != 0);
        });
}

// --- start, hand-over, events ---

void CMainFrame::Start(const Services& services, StartOptions options) {
    // Must come first: the openers, the menus and the lambdas below all go through services_.
    services_ = std::make_unique<Services>(services);
    start_ = std::move(options);
    openers_ = std::make_unique<frame::CFrameOpeners>(
        services_->controller, services_->lists, services_->workingDir,
        frame::CFrameOpeners::Ports{ownUi_,
                                    [this] {
                                        // A link handled while the frame is in the tray changes
                                        // the current server but leaves the window there.
                                        if (!tray_.InTray()) BringToFront();
                                    },
                                    [this] {
                                        // Joining may ask the user: never inside a hand-over.
                                        if (services_->connect) QTimer::singleShot(0, this, services_->connect);
                                    }});
    // Commands and menu are made before the events are connected, so the first tick finds them in
    // place.
    MakeFrameCommands();
    BuildMenu();
    if (services_->timer1000) services_->timer1000->Connect(this, "CMainFrame::CMainFrame");
    if (services_->timer100) {
        // The tool bar follows whatever tick comes: every 100 ms while a
        // refresh steps, once a second at rest.
        services_->timer100->Connect(this, "CMainFrame::CMainFrame");
        services_->timer100->SetAsking(this, false);
    }
    services_->controller.serverSource.Connect(this, "CMainFrame::CMainFrame");
    // Left to the event loop, so that Start returns before a link is opened or a question is
    // asked.
    QTimer::singleShot(0, this, [this] { RunStartSequence(); });
}

void CMainFrame::RunStartSequence() {
    // Keeps the start options from being carried out twice.
    if (startRan_) return;
    startRan_ = true;
    // exchange empties the stored text as it is taken. Opening a link or list raises the window,
    // so both come before the trip to the tray, which would otherwise be undone.
    if (std::string url = std::exchange(start_.url, {}); !url.empty()) openers_->OpenURL(url);
    if (std::string list = std::exchange(start_.serverList, {}); !list.empty()) openers_->OpenServerListFile(list);
    if (start_.tray) MinimizeToTray(start_.trayTraffic);
    if (start_.lanServer && services_->lanServer) services_->lanServer();
    // Follows the opening and the tray step, so the splitter sizes are applied to the state the
    // frame starts in.
    LoadStoredLayout();
    if (startHook_) startHook_();
    UpdateToolBarStates();
}

bool CMainFrame::OpenHandedOver(bool isLink, const std::string& text) {
    // False tells the caller that Start has not run and nothing was accepted. True means only that
    // the opening is queued, not that it worked.
    if (!openers_) return false;
    // Both open from the loop, so the later start has its answer at once:
    // a list file asks the user first, and a link may open the
    // "Connecting..." window.
    QTimer::singleShot(0, this, [this, isLink, text] {
        if (isLink)
            openers_->OpenURL(text);
        else
            openers_->OpenServerListFile(text);
    });
    return true;
}

void CMainFrame::UpdateTrafficPanes() {
    if (!services_) return;
    // Without a traffic source the rates are default ones, and the panes are still refreshed.
    const CQVOXSocket::TrafficRates rates = services_->traffic ? services_->traffic() : CQVOXSocket::TrafficRates{};
    statusBar_->SetPaneText(kPaneSend, QString::fromStdString(frame::FormatByteRate(int32_t(rates.sent))));
    statusBar_->SetPaneText(kPaneReceive, QString::fromStdString(frame::FormatByteRate(int32_t(rates.received))));
    // "Users: 0000" with the count in place of the zeros.
    QString users = Translated(kPaneProcess);
    const qsizetype zeros = users.lastIndexOf(QStringLiteral("0000"));
    const QString count = QString::number(services_->master.GetUsersOnline());
    // With 12 users "Users: 0000" becomes "Users: 12", without padding. A translation that lacks
    // the zeros gets the count appended after a space.
    users = zeros < 0 ? users + QLatin1Char(' ') + count : users.replace(zeros, 4, count);
    statusBar_->SetPaneText(kPaneProcess, users);
}

void CMainFrame::OnEvent(int sourceId, intptr_t a, intptr_t) {
    if (sourceId == kEventTimer1000) {
        UpdateTrafficPanes();
    } else if (sourceId == kEventTimer100) {
        UpdateToolBarStates();
    } else if (sourceId == kEventServer && (uint32_t(a) & kServerChangePlayers) && services_) {
        frame::RequestPlayerList(services_->controller);
    }
}

QMenu* CMainFrame::MakeListMenu(bool move, QWidget* parent) {
    // Only the part before the tab is the menu title; the rest of the string is the status
    // message.
    auto* menu = new QMenu(Translated(move ? kCmdMoveToList : kCmdCopyToList).section(QLatin1Char('\t'), 0, 0), parent);
    CommandState state;
    // Asks the same target the router uses, so the menu cannot disagree with the command state.
    // States are taken once, while the menu is built.
    listTarget_->UpdateCommand(move ? kCmdMoveToList : kCmdCopyToList, state);
    menu->setEnabled(state.enabled);
    if (!services_) return menu;
    // The cap keeps every id inside its own range; a list beyond it gets no item, since its id
    // would not map back to an index.
    const int count = std::min(services_->lists.GetSize(), kMaxListItems);
    const int first = move ? kCmdMoveFirst : kCmdCopyFirst;
    for (int i = 0; i < count; ++i) {
        QAction* action = menu->addAction(ServerText(services_->lists.GetAt(i)->GetCaption()));
        const int id = first + i;
        SetControlId(action, id);
        CommandState itemState;
        listTarget_->UpdateCommand(id, itemState);
        action->setEnabled(itemState.enabled);
        // The id is captured by value and goes through the router to ListTarget::RunCommand, which
        // turns it back into the index.
        connect(action, &QAction::triggered, this, [this, id] { router_->Run(id); });
    }
    return menu;
}

// --- close ---

void CMainFrame::StoreState() {
    // Bar choices are written only while the window is visible, and the splitter is told the same
    // so that it can take it into account.
    const bool visible = isVisible();
    if (visible)
        for (int bar = 0; bar < kBarCount; ++bar)
            if (kBars[bar].value) CRegistrySettings::WriteDword(kView, kBars[bar].value, IsBarShown(Bar(bar)) ? 1 : 0);
    SaveWindowPlacement();
    splitter_->StoreLayout(visible);
    // findChildren searches the whole tree below the frame, so list headers deep inside the views
    // are stored too.
    for (const CSortHeaderCtrl* header : findChildren<CSortHeaderCtrl*>()) header->StoreWidths();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    closing_ = true;
    // In this mode the window stays open and nothing is stored; the Closed signal still goes out,
    // and its receiver decides what follows.
    if (holdOnClose_) {
        event->ignore();
        Q_EMIT Closed();
        return;
    }
    // Must run before the base class accepts the event, while the window is still visible, or
    // StoreState would skip the bars.
    StoreState();
    if (trayIcon_) trayIcon_->RemoveIcon();
    QMainWindow::closeEvent(event);
    // Sent only for a close that really happens; an event the base class refused gives no signal.
    if (event->isAccepted()) Q_EMIT Closed();
}

void CMainFrame::PlaceFirstTime() {
    const QSize wanted(1000, 700);
    const QScreen* screen = this->screen();
    if (!screen) {
        resize(wanted);
        return;
    }
    // Room for the title bar and borders the window manager adds.
    const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    // The frame adds a border on both sides and a title bar on top. With a border of 4 and a title
    // of 24 this is 8 x 32.
    const QSize decoration(2 * border, 2 * border + style()->pixelMetric(QStyle::PM_TitleBarHeight));
    const QRect area = screen->availableGeometry();
    // On an available area of 1280 x 720 with that decoration, 1000 x 700 shrinks to 1000 x 688,
    // so the title bar stays on the screen.
    const QSize size = wanted.boundedTo(area.size() - decoration);
    resize(size);
    const QSize spare = area.size() - size - decoration;
    // Half the spare room goes on each side: in the same example 272 x 0 is left, which puts the
    // window 136 from the left edge.
    move(area.topLeft() + QPoint(spare.width() / 2, spare.height() / 2));
}
