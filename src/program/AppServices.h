#pragma once
// The application's services that need the server model: the per-server log
// folders and daily log files, the main window's title and the LogMod
// command datagram. What they need of the main window is a small port the
// window implements.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "program/QVOXApp.h"
#include "model/ServerChange.h"
#include "foundation/net/Endpoint.h"

class CServerController;
class CServerState;

namespace core {

// The main window as the application's commands and services use it.
class IAppWindow {
public:
    virtual ~IAppWindow() = default;
    virtual void SetTitle(std::string_view title) = 0;
    // Hides the window in the tray; traffic: the tray icon shows the traffic.
    virtual void MinimizeToTray(bool traffic) = 0;
    // Closes the main window later, from the loop (the program ends).
    virtual void PostClose() = 0;
};

// The title of the main window: "QVOX <version>   <server>" while it is
// shown, "QVOX   <players>/<max> <server>" while it is minimised or in the
// tray and the server has answered, else "QVOX"; the server's name as
// TitleText gives it. A second instance finds the first one by the title's
// leading "QVOX ".
std::string MakeWindowTitle(std::string_view version, const CServerState& state, WindowState window);

class CAppServices final : public CEventListener {
public:
    // "Server" changes that change the title: the information, or another
    // current server.
    static constexpr uint32_t kTitleChangeMask = kServerChangeReplaced | kServerChangeInfo;

    CAppServices(const AppContext& context, CQVOXApp& app, CServerController& controller, IAppWindow& window)
        : context_(context), app_(app), controller_(controller), window_(window) {}
    ~CAppServices() override { DisconnectAll(); }

    // Keeps the title current on the controller's "Server" events.
    void FollowServerEvents();
    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;

    // logs/<host>_<port> below the working folder, created when missing;
    // empty for an invalid address or a folder that cannot be made.
    std::filesystem::path GetServerLogDir(const CHostAddress& address) const;
    // Appends text to the server's file "<%Y_%m_%d><suffix>" of the local
    // date of the clock; false when nothing was written.
    bool WriteServerLog(const CHostAddress& address, std::string_view text, std::string_view suffix) const;
    // Sets the main window's title from the current server.
    void UpdateWindowTitle();
    // ff ff ff ff "LogMod: " command to the plug-in of state's server (the
    // current server's when null): to the rule "lm_addr" when it holds a
    // numeric address, else to the server, at the port of "lm_port". False
    // when nothing was sent (no usable port or address).
    bool SendLogModCommand(std::string_view command, const CServerState* state = nullptr);

private:
    AppContext context_;
    CQVOXApp& app_;
    CServerController& controller_;
    IAppWindow& window_;
};

}  // namespace core
