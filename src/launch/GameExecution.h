#pragma once
// The game launcher: joining a server starts the game connected to it and
// does around that start what the user configured (messengers and IRC away,
// the own presence "in game", extra programs, game-folder files, the log).
// While the game runs it is watched on "Timer100"; its end is the return.
// The launch is a sequence on the event loop: a step that waits (an extra
// program, closing processes, Steam handing the game over) resumes from a
// timer or a process watch, so the windows keep running meanwhile.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/events/Events.h"
#include "launch/ConnectInfo.h"
#include "launch/GameReturn.h"
#include "launch/ProgramStart.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "program/AppCommands.h"

class CPluginHost;
namespace master {
class CMasterServerConnectionNew;
}
namespace core {
class CPlayerNameList;
}

struct GameExecutionContext {
    platform::EventLoop& loop;
    const platform::Clock& clock;
    core::IUserInterface& ui;
    core::IAppDialogs& dialogs;
    CPluginHost* plugins = nullptr;
    master::CMasterServerConnectionNew* master = nullptr;
    core::CPlayerNameList* playerNames = nullptr;
    // The program's working folder ("connect.log", the second instance's -PATH).
    std::filesystem::path workingDir{};
    // This program, started again after the game for "ConnectionExit" 2.
    std::string programFile{};
    // Switches back what a join switched: when the game ends, and with the
    // partly filled record when a join fails.
    CGameReturn* returns = nullptr;
    // Watches the running game.
    CEventSource* timer100 = nullptr;
    // The running processes; GetProcessList unless a test gives its own.
    ProcessLister listProcesses{};
};

class CGameExecution final : public core::IGameLauncher, public CEventListener {
public:
    static constexpr int kCloseWaitMs = 5000;       // closing same-path programs
    static constexpr int kHandOverGameMs = 5000;    // the started program is the game itself
    static constexpr int kHandOverLimitMs = 30000;  // Steam never handed over
    static constexpr int kTickMs = 100;

    explicit CGameExecution(GameExecutionContext context);
    ~CGameExecution() override;
    CGameExecution(const CGameExecution&) = delete;
    CGameExecution& operator=(const CGameExecution&) = delete;

    // The account question and Cheating-Death's failure to start are asked
    // without waiting; a join counts as under way while one is open.
    void PrepareConnect(CServerEntry& server, std::function<void(bool)> ready) override;
    void ConnectToServer(CServerEntry& server, std::function<void(bool started)> done) override;
    bool IsJoining() const override { return join_ != nullptr || preparing_; }
    // The game ended (or the program starts again for it): the stored record
    // is applied.
    void ReturnFromServer() override;
    void RunReturnActions(CConnectInfo& record);
    // "Timer100": the watched game's end, and the in-game player ID query.
    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;
    void InGameWONIDQuery();

    // The launch itself, filling info; done(true) when the game runs and is
    // watched. One at a time.
    void StartGame(const CServerEntry& server, CConnectInfo& info, std::function<void(bool)> done);

    // --- the game being watched ---
    bool IsRunning() const { return running_; }
    const platform::ProcessId& WatchedProcess() const { return process_; }
    int GameKind() const { return gameKind_; }
    const std::string& ModDir() const { return modDir_; }
    // The record of the current join; null before the first.
    const CConnectInfo* ConnectInfo() const { return info_.get(); }

    // One stamped line appended to "connect.log" in the working folder.
    void AppendConnectLog(std::string_view text) const;
    // A running Cheating-Death (a process whose program is "cdeath.exe").
    std::optional<platform::ProcessId> FindCheatingDeathWindow() const;

private:
    class Join;
    friend class Join;
    void Finished(bool started);
    bool GameEnded();
    // PrepareConnect's steps after the account question.
    void PrepareHelpers(const CServerEntry& server, std::function<void(bool)> ready);

    GameExecutionContext context_;
    bool running_ = false;
    platform::ProcessId process_;
    int gameKind_ = 0;
    std::string modDir_;
    std::shared_ptr<CConnectInfo> info_;
    bool recordStored_ = true;  // the current join's record is in the settings
    std::optional<platform::ChildProcess> game_;  // the started program, when it is ours
    std::optional<platform::ProcessHandle> watch_;  // the watched game when it is not
    std::unique_ptr<Join> join_;
    std::function<void(bool)> joinDone_;
    std::function<void(bool)> done_;
    bool preparing_ = false;  // a question of PrepareConnect is open
    // The questions' answers hold it weakly: one after the launcher is gone does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
