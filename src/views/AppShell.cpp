/*
 * Wires the main window to the core's commands and services, and undoes that wiring on
 * destruction. Command ids arrive through the router, pass to CAppCommandTarget and end in
 * commands_, which reaches the window, dialogs and launcher through its ports. CMainFrameWindow
 * carries calls the other way, from the core to the frame, and its event filter reports state
 * changes so that the title is refreshed.
 */
#include "views/AppShell.h"

#include <QAction>
#include <QEvent>
#include <QKeySequence>

#include "views/MainFrame.h"

bool CAppCommandTarget::UpdateCommand(int id, CommandState& state) {
    core::AppCommandState s;
    if (!commands_.Update(id, s)) return false;
    state.enabled = s.enabled;
    state.checked = s.checked;
    return true;
}

void CAppCommandTarget::RunCommand(int id) { commands_.Run(id); }

CMainFrameWindow::CMainFrameWindow(CMainFrame& frame) : frame_(frame) { frame_.installEventFilter(this); }

void CMainFrameWindow::SetTitle(std::string_view title) {
    frame_.setWindowTitle(QString::fromUtf8(title.data(), qsizetype(title.size())));
}

void CMainFrameWindow::MinimizeToTray(bool traffic) { frame_.MinimizeToTray(traffic); }

// Queued, so the frame closes from the event loop after the caller has returned, not in the middle
// of its call.
void CMainFrameWindow::PostClose() { QMetaObject::invokeMethod(&frame_, &QWidget::close, Qt::QueuedConnection); }

bool CMainFrameWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &frame_ && changed_ &&
        (event->type() == QEvent::WindowStateChange || event->type() == QEvent::Show ||
         event->type() == QEvent::Hide))
        changed_();
    // False lets the frame still handle the event itself; this filter just observes.
    return false;
}

CAppShell::CAppShell(const core::AppContext& context, core::CQVOXApp& app, CServerController& controller,
                     CAllServerLists& lists, CMainFrame& frame, const ServerListQueryServices* queryServices,
                     core::IAppDialogs* dialogs, core::IGameLauncher* launcher)
    : frame_(frame),
      missingDialogs_(context.ui),
      dialogs_(dialogs ? *dialogs : missingDialogs_),
      missingLauncher_(context.ui),
      launcher_(launcher ? *launcher : missingLauncher_),
      window_(frame),
      services_(context, app, controller, window_),
      commands_(context, app, controller, lists,
                [&] {
                    core::AppCommandPorts ports(dialogs_, launcher_, window_);
                    if (queryServices) ports.makeLogQuery = core::ListQueryFactory(*queryServices);
                    return ports;
                }()),
      router_(CCommandRouter::Of(&frame)) {
    if (!router_) router_ = new CCommandRouter(&frame);
    router_->SetApplicationTarget(&target_);
    router_->Action(core::kCmdConnect)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    router_->Action(core::kCmdPlayerDatabase)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    window_.SetStateChanged([this] { services_.UpdateWindowTitle(); });
    services_.FollowServerEvents();
    services_.UpdateWindowTitle();
}

CAppShell::~CAppShell() {
    window_.SetStateChanged({});
    frame_.removeEventFilter(&window_);
    // router_ is a QPointer, so it reads null once the router is destroyed. A target that someone
    // else has set since is left in place.
    if (router_ && router_->ApplicationTarget() == &target_) router_->SetApplicationTarget(nullptr);
}
