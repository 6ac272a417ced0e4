#include "views/MainFrame.h"

#include <QProgressBar>
#include <algorithm>

#include "ui/SafeText.h"
#include "ui/StatusBarWithProgress.h"

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent), statusBar_(new CStatusBarWithProgress(100, this)) {
    setWindowTitle(QStringLiteral("QVOX"));
    resize(1000, 700);
    statusBar_->SetIndicators({0});
    setStatusBar(statusBar_);
}

void CMainFrame::SetStatusText(std::string_view text) { statusBar_->SetPaneText(0, ServerText(text)); }

void CMainFrame::SetProgress(int position, std::string_view text) {
    if (position == -1) {
        statusBar_->ShowProgress(false);
        return;
    }
    statusBar_->ShowProgress(true);
    statusBar_->ProgressCtrl()->setValue(std::clamp(position, 0, 100));
    statusBar_->SetProgressText(ServerText(text));
}

core::WindowState CMainFrame::GetWindowState() const {
    if (isMinimized()) return core::WindowState::Minimized;
    if (isVisible()) return core::WindowState::Normal;
    return inTray_ && trayTraffic_ ? core::WindowState::InTrayWithTraffic : core::WindowState::InTray;
}

void CMainFrame::SetTrayState(bool inTray, bool traffic) {
    inTray_ = inTray;
    trayTraffic_ = traffic;
}

CQtUserInterface::FrameHooks CMainFrame::UserInterfaceHooks() {
    CQtUserInterface::FrameHooks hooks;
    hooks.setStatusText = [this](std::string_view text) { SetStatusText(text); };
    hooks.setProgress = [this](int position, std::string_view text) { SetProgress(position, text); };
    hooks.windowState = [this] { return GetWindowState(); };
    return hooks;
}
