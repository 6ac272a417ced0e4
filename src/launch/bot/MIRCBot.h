#pragma once
// A mIRC bot: relays what happens on one game server (its log stream, one
// parsed line at a time) to one IRC channel, in the texts of its skin. It
// keeps the server's data fresh by querying it every second, can pause by
// hand, with the server's "gamestatus" rule or between map load and round
// restart, and can tell the server the system's log address again when
// someone redirects the log.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/events/Events.h"
#include "launch/bot/BotEvents.h"
#include "launch/bot/BotOutput.h"
#include "launch/bot/BotSkin.h"

class CQuerySender;
class CServerController;
class CServerEntry;
class CServerLogLine;
class CServerState;
struct CHostAddress;

namespace core {
class IUserInterface;
}

enum BotPauseMode : int {
    BOTPAUSE_MANUAL = 0,        // only the user changes paused
    BOTPAUSE_GAMESTATUS = 1,    // paused follows the server's "gamestatus" rule
    BOTPAUSE_RESTARTROUND = 2,  // paused at a map load, running again at a round restart
};

// The states the user chooses from.
enum BotState : int {
    BOTSTATE_RUNNING = 0,
    BOTSTATE_PAUSED = 1,
    BOTSTATE_GAMESTATUS = 2,
    BOTSTATE_RESTARTROUND_RUNNING = 3,
    BOTSTATE_RESTARTROUND_PAUSED = 4,
    BOTSTATE_COUNT = 5,
    BOTSTATE_CURRENT = 5,  // GetStateText: the bot's own state
};

// What a bot needs of the program; everything must outlive the bot.
struct MIRCBotContext {
    MIRCBotContext(const platform::Clock& c, CServerController& s, CQuerySender& q, CEventSource& t,
                   core::IUserInterface& u, std::filesystem::path w)
        : clock(c), controller(s), sender(q), timer1000(t), ui(u), workDir(std::move(w)) {}

    const platform::Clock& clock;
    CServerController& controller;
    CQuerySender& sender;
    CEventSource& timer1000;
    core::IUserInterface& ui;
    std::filesystem::path workDir;  // where "BotSkins" lies
    // The server's log folder, empty when it cannot be had; unset: no IRC logs.
    std::function<std::filesystem::path(const CHostAddress&)> serverLogDir;
    // "MIRCBot" of the bot list; null: no events.
    CEventSource* botEvents = nullptr;
    // Sends an RCON command to the entry's server; unset: through the
    // controller's listed-server query.
    std::function<void(CServerEntry& entry, std::string_view command)> sendRcon;
};

class CMIRCBot final : public CMIRCBotOutput, public CEventListener {
public:
    // Starts the bot: listens to the timer and the server's lines, loads the
    // skin, opens the logs and sends the start lines (joining the channel
    // first when the connection has not).
    CMIRCBot(const MIRCBotContext& context, CServerState* state, CMIRCWindow window, const MIRCBotOptions& options);
    // Sends the stop line and closes the logs.
    ~CMIRCBot() override;
    CMIRCBot(const CMIRCBot&) = delete;
    CMIRCBot& operator=(const CMIRCBot&) = delete;

    // "PreRcvRconData" (a = the stored line) and "Timer1000".
    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;

    // Takes the options and reloads the skin: the built-in one, then
    // "BotSkins/<skin>.cfg" over it.
    void SetOptions(const MIRCBotOptions& options);
    const MIRCBotOptions& GetOptions() const { return options_; }
    CServerState* GetServerState() const { return state_; }

    // One of the BotState values; others do nothing.
    void SetState(int index);
    int GetStateIndex() const;
    // The state's text (BOTSTATE_CURRENT: the bot's own); empty outside 0 to 5.
    std::string GetStateText(int index, bool detailed) const;
    // The plain text of a state 0 to 4 (not translated); "" for others.
    static const char* StateName(int index);
    // False when paused already had that value; a change sends the pause or
    // resume text.
    bool SetPaused(bool paused);
    bool IsPaused() const { return paused_; }
    int GetPauseMode() const { return pauseMode_; }
    // 0 running, 1 paused, 2 unknown (no such rule, or the server is not listed).
    int GetGameStatus() const;
    // The bot's server: the current one, else in the current list; null when neither.
    CServerEntry* FindServer() const;

    // Relays one line of the server's log (kind 1 with an event from the
    // log stream); marks it as not relayed when the skin has no text for it.
    void ProcessLine(CServerLogLine* line);

    // Seconds of log silence after which the log address is told again.
    static constexpr int64_t kLogSilentFromMs = 30000;
    static constexpr int64_t kLogSilentToMs = 35000;

private:
    void Upkeep();
    void UpdateFromGameStatus();
    // A skin text as a line of its own, sent even while paused.
    void RelayBotText(std::string text);
    bool LogAddressValid() const;
    void SendLogAddress(CServerEntry& entry) const;
    void JoinChannel() const;
    void FireChanged();
    // The skin's text of key, or fallback followed by the home page in
    // parentheses when it is empty.
    std::string TextOr(const char* key, const char* fallback) const;

    MIRCBotContext context_;
    CServerState* state_;
    MIRCBotOptions options_;
    MIRCBotSkin skin_;
    bool paused_ = false;
    int pauseMode_ = BOTPAUSE_MANUAL;
    // Someone redirected the log: tell the server again on the next tick.
    bool logAddressDue_ = false;
};
