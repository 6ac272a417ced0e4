#pragma once
// The application's commands and services in the main window. The commands
// themselves live in core::CAppCommands; this side routes their ids from the
// window's command chain, opens the file dialog, and gives the core the main
// window as its title, tray and close port. The dialogs come from above
// (src/dialogs, through main()).
#include <QObject>
#include <QPointer>
#include <memory>
#include <vector>

#include "program/AppCommands.h"
#include "ui/Commands.h"

class CMainFrame;
class QWidget;

// The application as the last target of a window's command chain.
class CAppCommandTarget final : public ICommandTarget {
public:
    explicit CAppCommandTarget(core::CAppCommands& commands) : commands_(commands) {}
    bool UpdateCommand(int id, CommandState& state) override;
    void RunCommand(int id) override;

private:
    core::CAppCommands& commands_;
};

// The main window as the core's window port. Going to the tray hides the
// window only where the desktop has a tray; elsewhere it is minimised, so it
// can always be found again. Showing, minimising and hiding it bring the title up to date.
class CMainFrameWindow final : public QObject, public core::IAppWindow {
    Q_OBJECT

public:
    explicit CMainFrameWindow(CMainFrame& frame);
    void SetTitle(std::string_view title) override;
    void MinimizeToTray(bool traffic) override;
    void PostClose() override;
    // Runs on every change of the window's state.
    void SetStateChanged(std::function<void()> changed) { changed_ = std::move(changed); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CMainFrame& frame_;
    std::function<void()> changed_;
};

// Everything the main window needs for the application's commands: built
// once the program has started, gone before the window. Null dialogs or
// launcher: the stand-ins that say they are missing.
class CAppShell {
public:
    CAppShell(const core::AppContext& context, core::CQVOXApp& app, CServerController& controller,
              CAllServerLists& lists, CMainFrame& frame, const ServerListQueryServices* queryServices,
              core::IAppDialogs* dialogs = nullptr, core::IGameLauncher* launcher = nullptr);
    ~CAppShell();
    CAppShell(const CAppShell&) = delete;
    CAppShell& operator=(const CAppShell&) = delete;

    core::CAppCommands& Commands() { return commands_; }
    core::CAppServices& Services() { return services_; }
    CCommandRouter& Router() { return *router_; }

private:
    CMainFrame& frame_;
    core::CMissingAppDialogs missingDialogs_;
    core::IAppDialogs& dialogs_;
    core::CMissingGameLauncher missingLauncher_;
    core::IGameLauncher& launcher_;
    CMainFrameWindow window_;
    core::CAppServices services_;
    core::CAppCommands commands_;
    CAppCommandTarget target_{commands_};
    QPointer<CCommandRouter> router_;
};
