#pragma once
// The return from a game: what the join switched is switched back (messenger
// away states, the own presence, IRC away and nick), the return's extra
// programs run, the join's are ended, the play time is logged and the window
// comes back. It also answers the in-game player ID query while the game
// runs. Built before start-up, which applies a record left by a run that
// closed itself for the game.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>

#include "launch/ConnectInfo.h"
#include "foundation/net/Endpoint.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "program/AppCommands.h"

class CPluginHost;
class CWONIDDatabase;
namespace master {
class CMasterServerConnectionNew;
}

struct GameReturnContext {
    platform::EventLoop& loop;
    const platform::Clock& clock;
    CPluginHost* plugins = nullptr;
    master::CMasterServerConnectionNew* master = nullptr;
    // "connect.log" lives here.
    std::filesystem::path workingDir{};
    // A console message to the game on this computer (the program's socket).
    std::function<void(const CEndpoint&, std::string_view)> sendConsoleMessage{};
    // g_WONIDDatabase when null.
    CWONIDDatabase* database = nullptr;
    // The game client's port for console messages.
    uint16_t gameConsolePort = 27005;
};

class CGameReturn final : public core::IGameReturn {
public:
    explicit CGameReturn(GameReturnContext context);
    ~CGameReturn() override;
    CGameReturn(const CGameReturn&) = delete;
    CGameReturn& operator=(const CGameReturn&) = delete;

    // The main window back from the tray; none until the window exists.
    void SetShowWindow(std::function<void()> show) { showWindow_ = std::move(show); }

    // Reads and removes the stored join record and returns with it; a
    // missing or unreadable record does nothing more.
    void ReturnFromServer() override;
    // The return itself; programs that are waited for keep it going on the
    // loop. It starts by removing the files the join wrote into the game's
    // folder.
    void RunReturnActions(CConnectInfo& record);
    // A start that is no return: the files of a stored join record are
    // removed, the record stays for its return.
    void RemoveLeftGameFiles() override;
    // A new dump of the game's console in modDir answered (see Condump.h).
    void InGameWONIDQuery(const std::string& modDir);

    // Returns still waiting for an extra program.
    size_t PendingReturns() const { return pending_.size(); }

private:
    class Finish;
    void Done(Finish* finish);
    static void RemoveGameFiles(CConnectInfo& record);

    GameReturnContext context_;
    std::function<void()> showWindow_;
    std::string lastDump_;  // for the whole run
    std::list<std::unique_ptr<Finish>> pending_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// One stamped line ("YYYY-mm-dd HH:MM:SS text") appended to "connect.log",
// the control bytes of text escaped (LogText).
void AppendConnectLog(const std::filesystem::path& workingDir, const platform::Clock& clock, std::string_view text);

// The IRC texts of a join and a return: a message as an action to the
// channels "MIRCChannelType" and "MIRCChannelList" choose; each line of
// lines, substituted, as a command.
void SendToChosenChannels(const CMIRCWindow& irc, std::string_view text);
void SendCommandLines(const CMIRCWindow& irc, const CVariableList& vars, std::string_view lines);
