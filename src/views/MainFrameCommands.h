#pragma once
// Inside the main window: its own commands as a link of the command chain,
// and the window as the port those commands work on. Only MainFrame*.cpp
// include this.
#include "views/MainFrame.h"

// The frame's own link of the command chain (after the focused view, as the
// class library routes): its commands without Qt, then the few it serves
// before the start (the tray's "Open", Exit, the list pop-ups' titles).
class CMainFrame::FrameTarget final : public ICommandTarget {
public:
    explicit FrameTarget(CMainFrame& frame) : frame_(frame) {}
    bool UpdateCommand(int id, CommandState& state) override;
    void RunCommand(int id) override;

private:
    CMainFrame& frame_;
};

class CMainFrame::CommandWindow final : public IFrameCommandWindow {
public:
    explicit CommandWindow(CMainFrame& frame) : frame_(frame) {}
    void MinimizeToTray(bool traffic) override { frame_.MinimizeToTray(traffic); }
    void OpenFromTray() override { frame_.OnSystemtrayOpen(); }
    void Close() override { frame_.close(); }
    bool IsBarVisible(int command) const override;
    void ShowBar(int command, bool visible) override;
    bool IsViewVisible(std::string_view view) const override { return frame_.IsViewVisible(view); }
    void UpdateSplitter(std::string_view view, const CSplitterLayout* layout) override {
        frame_.UpdateSplitter(view, layout, false);
    }
    const CSplitterLayout& CurrentLayout() const override;
    void ActivateNextView(bool forward) override {
        if (forward)
            frame_.ActivateNextView();
        else
            frame_.ActivatePreviousView();
    }

    // The bar a toggle command shows and hides; kBarCount when none.
    static Bar BarOf(int command);

private:
    CMainFrame& frame_;
};
