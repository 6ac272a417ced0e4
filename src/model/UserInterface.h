#pragma once
// What the core asks of the user interface. The Qt side implements it; tests
// use a scripted fake; a headless run uses CNoUserInterface.
#include <functional>
#include <string>
#include <string_view>

#include "platform/EventLoop.h"

namespace core {

enum class MessageIcon { None, Information, Warning, Error, Question };
// YesNoDefaultNo: yes and no with no preselected, for a question whose yes
// cannot be undone.
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, YesNoDefaultNo };
enum class MessageAnswer { Ok, Cancel, Yes, No };
// How the main window is shown; NoWindow before it exists and after it closed.
// In the tray it either shows the traffic display or nothing.
enum class WindowState { NoWindow, Normal, Minimized, InTray, InTrayWithTraffic };
struct DesktopSize {
    int width = 0;
    int height = 0;
};

// The answer of a box's most cautious button: OK alone, else No or Cancel.
inline MessageAnswer CautiousAnswer(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::Ok: return MessageAnswer::Ok;
        case MessageButtons::YesNo:
        case MessageButtons::YesNoDefaultNo: return MessageAnswer::No;
        case MessageButtons::OkCancel:
        case MessageButtons::YesNoCancel: break;
    }
    return MessageAnswer::Cancel;
}

class IUserInterface {
public:
    virtual ~IUserInterface() = default;

    // A notice with OK; returns at once, without a loop of its own (a box
    // that waited would run other handlers inside the caller). One window
    // per caption and icon: a newer text replaces the one still shown.
    virtual void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) = 0;
    // A modal question. Never from a datagram, timer or socket handler or a
    // posted call, where it would run a loop inside the handler: there it is
    // refused (the cautious answer, no box). Use AskLater.
    virtual MessageAnswer Ask(std::string_view text, std::string_view caption, MessageButtons buttons,
                              MessageIcon icon) = 0;
    // The same question without waiting: done runs later, from the loop, with
    // the answer, after the caller has returned.
    virtual void AskLater(std::string text, std::string caption, MessageButtons buttons, MessageIcon icon,
                          std::function<void(MessageAnswer)> done) = 0;
    // The notice "Error" with the error icon; with exitAfter the program
    // ends (exit code 1) once it is closed.
    virtual void ShowErrorBox(std::string_view text, bool exitAfter) = 0;
    // The main window's status bar and progress display; nothing while there
    // is no main window.
    virtual void SetStatusText(std::string_view text) = 0;
    virtual void SetProgress(int position, std::string_view text) = 0;
    virtual void Beep() = 0;
    virtual WindowState GetWindowState() const = 0;
    // The server list view is visible (automatic refreshes run only then).
    virtual bool IsServerListViewShown() const = 0;
    // Opens a web address in the user's browser; false when it was refused
    // or could not be opened.
    virtual bool OpenUrl(std::string_view url) = 0;
    // The size of the desktop; 0 x 0 without a screen.
    virtual DesktopSize GetDesktopSize() const { return {}; }
};

// Shows nothing and answers every question with "no" (or "cancel", or "OK"
// for a box with one button). Later answers go through the loop.
class CNoUserInterface final : public IUserInterface {
public:
    explicit CNoUserInterface(platform::EventLoop& loop) : loop_(loop) {}

    void ShowMessage(std::string_view, std::string_view, MessageIcon) override {}
    MessageAnswer Ask(std::string_view, std::string_view, MessageButtons buttons, MessageIcon) override {
        return buttons == MessageButtons::Ok ? MessageAnswer::Ok
               : buttons == MessageButtons::OkCancel ? MessageAnswer::Cancel
                                                      : MessageAnswer::No;
    }
    void AskLater(std::string text, std::string caption, MessageButtons buttons, MessageIcon icon,
                  std::function<void(MessageAnswer)> done) override {
        if (!done) return;
        MessageAnswer answer = Ask(text, caption, buttons, icon);
        loop_.Post([done = std::move(done), answer] { done(answer); });
    }
    void ShowErrorBox(std::string_view, bool) override {}
    void SetStatusText(std::string_view) override {}
    void SetProgress(int, std::string_view) override {}
    void Beep() override {}
    WindowState GetWindowState() const override { return WindowState::NoWindow; }
    bool IsServerListViewShown() const override { return false; }
    bool OpenUrl(std::string_view) override { return false; }

private:
    platform::EventLoop& loop_;
};

}  // namespace core
