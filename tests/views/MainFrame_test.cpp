// The main window as the user-interface port sees it: status text, progress
// and window state reach the core through the port's frame hooks.
#include "views/MainFrame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>

#include "ui/QtUserInterface.h"
#include "ui/controls/StatusBarWithProgress.h"

namespace {

using core::WindowState;

TEST(MainFrame, StatusTextAndProgressThroughThePort) {
    CMainFrame frame;
    CQtUserInterface ui;
    EXPECT_EQ(ui.GetWindowState(), WindowState::NoWindow);  // before the window joins
    ui.SetFrameHooks(frame.UserInterfaceHooks());
    frame.show();
    QApplication::processEvents();

    ui.SetStatusText("Server \xE4 down");  // not UTF-8: read as Windows-1252
    EXPECT_EQ(frame.StatusBar()->PaneText(0), QString::fromUtf8("Server \xC3\xA4 down"));

    ui.SetProgress(40, "Refreshing");
    EXPECT_TRUE(frame.StatusBar()->IsProgressShown());
    EXPECT_EQ(frame.StatusBar()->ProgressCtrl()->value(), 40);
    EXPECT_EQ(frame.StatusBar()->GetProgressText(), "Refreshing");
    ui.SetProgress(250, "");
    EXPECT_EQ(frame.StatusBar()->ProgressCtrl()->value(), 100);
    ui.SetProgress(-1, "");
    EXPECT_FALSE(frame.StatusBar()->IsProgressShown());
}

TEST(MainFrame, WindowStates) {
    CMainFrame frame;
    CQtUserInterface ui;
    ui.SetFrameHooks(frame.UserInterfaceHooks());
    frame.show();
    QApplication::processEvents();
    EXPECT_EQ(ui.GetWindowState(), WindowState::Normal);
    frame.showMinimized();
    QApplication::processEvents();
    EXPECT_EQ(ui.GetWindowState(), WindowState::Minimized);

    frame.showNormal();
    frame.hide();
    // Hidden outside the tray: nothing to see. The tray's states are
    // tested with the window's tray (views/frame).
    EXPECT_EQ(ui.GetWindowState(), WindowState::InTray);
}

}  // namespace
