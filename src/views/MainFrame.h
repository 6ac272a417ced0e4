#pragma once
#include <QMainWindow>
#include <string_view>

#include "core/model/UserInterface.h"
#include "ui/QtUserInterface.h"

class CStatusBarWithProgress;

// The program's main window.
class CMainFrame : public QMainWindow {
    Q_OBJECT

public:
    explicit CMainFrame(QWidget* parent = nullptr);

    // The message pane's text.
    void SetStatusText(std::string_view text);
    // position -1 hides the progress; any other shows it at position (0..100)
    // with text beside it.
    void SetProgress(int position, std::string_view text);
    // Shown, minimised, or hidden in the tray (with or without the traffic
    // display); a window hidden without a tray icon counts as in the tray
    // without traffic, since nothing of it can be seen.
    core::WindowState GetWindowState() const;
    // The tray icon stands for the hidden window; traffic: it shows the
    // traffic display, and the current server keeps being queried.
    void SetTrayState(bool inTray, bool traffic);

    CStatusBarWithProgress* StatusBar() const { return statusBar_; }
    // What the user-interface port needs of this window.
    CQtUserInterface::FrameHooks UserInterfaceHooks();

private:
    CStatusBarWithProgress* statusBar_;
    bool inTray_ = false;
    bool trayTraffic_ = false;
};
