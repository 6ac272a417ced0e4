#pragma once
// The core's user-interface port through Qt. Boxes, the beep and web
// addresses are served here; the main window supplies status text, progress
// and its state through hooks once it exists. Every text is shown as plain
// text: server and list names reach the boxes unchanged.
//
// Notices (ShowMessage, ShowErrorBox) open without a loop of their own, one
// window per caption and icon, a newer text replacing the older: a burst of
// them from the network opens one window, not a thousand nested ones. Only
// while no loop runs yet (start-up) or any more does a notice wait, since
// the program would otherwise end under it.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <string>

#include "model/UserInterface.h"
#include "ui/UrlOpener.h"

class QMessageBox;

class CQtUserInterface final : public core::IUserInterface {
public:
    struct FrameHooks {
        std::function<void(std::string_view text)> setStatusText;
        std::function<void(int position, std::string_view text)> setProgress;
        std::function<core::WindowState()> windowState;
        std::function<bool()> serverListViewShown;
    };

    explicit CQtUserInterface(CUrlOpener opener = CUrlOpener());
    // Open notices close with it.
    ~CQtUserInterface() override;

    // Boxes are modal to owner (application-modal while it is null).
    void SetOwner(QWidget* owner) { owner_ = owner; }
    void SetFrameHooks(FrameHooks hooks) { hooks_ = std::move(hooks); }
    // Ends the program after an error box that asks for it; by default
    // QCoreApplication::exit.
    void SetExitHandler(std::function<void(int code)> exit) { exit_ = std::move(exit); }
    CUrlOpener& UrlOpener() { return opener_; }
    // What happens when Ask is called inside a datagram, timer or socket
    // handler or a posted call, where it must not wait: by default a debug
    // build stops with the reason, a release build warns. Either way no box
    // opens there and the question counts as refused.
    void SetNestedAskReport(std::function<void(const char* reason)> report) { nestedAsk_ = std::move(report); }

    void ShowMessage(std::string_view text, std::string_view caption, core::MessageIcon icon) override;
    core::MessageAnswer Ask(std::string_view text, std::string_view caption, core::MessageButtons buttons,
                            core::MessageIcon icon) override;
    void AskLater(std::string text, std::string caption, core::MessageButtons buttons, core::MessageIcon icon,
                  std::function<void(core::MessageAnswer)> done) override;
    void ShowErrorBox(std::string_view text, bool exitAfter) override;
    void SetStatusText(std::string_view text) override;
    void SetProgress(int position, std::string_view text) override;
    void Beep() override;
    core::WindowState GetWindowState() const override;
    core::DesktopSize GetDesktopSize() const override;
    bool IsServerListViewShown() const override;
    bool OpenUrl(std::string_view url) override;

private:
    QMessageBox* MakeBox(std::string_view text, std::string_view caption, core::MessageButtons buttons,
                         core::MessageIcon icon) const;
    void Notice(std::string_view text, std::string_view caption, core::MessageIcon icon, bool exitAfter);
    void Exit(int code);

    struct OpenNotice {
        QPointer<QMessageBox> box;
        bool exitAfter = false;
    };

    CUrlOpener opener_;
    QPointer<QWidget> owner_;
    FrameHooks hooks_;
    std::function<void(int)> exit_;
    std::function<void(const char*)> nestedAsk_;
    // By caption and icon.
    std::map<std::string, OpenNotice> notices_;
};
