#pragma once
// The rules of the RCON section's first page: the current server's RCON
// password, hide and save flags and its status; the test of the password and
// the walk through the server's alternative passwords; and the procedure
// that makes the server send its log to this program (the game's own
// log-address commands, or the LogMod plug-in).
//
// Everything the page changes goes into a copy of the current entry that is
// made the current server again, with the presenter as sender. Both timed
// procedures step on "Timer100" and the current server's console lines; the
// boxes they end with are posted to the loop, so none opens while a server's
// answer is being handled. Both belong to the server they started on: once
// another one is current they end without a box, and only the probe's
// clean-up still goes to the server probed.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/events/Events.h"
#include "foundation/events/TimeMs.h"
#include "foundation/net/Endpoint.h"
#include "foundation/text/Helpers.h"
#include "model/ServerChange.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "views/TimedCommandSequence.h"

class CServerController;
class CServerLogLine;
struct CLogEvent;
class IViewDialogs;
namespace core {
class IUserInterface;
class IMasterServerPort;
}  // namespace core

// What the page shows; the widget writes it into its controls.
struct RconConfigForm {
    std::string password;
    bool hide = false;
    bool save = false;
    bool autoUpdate = false;
    bool mapChange = true;  // "Settings\RconLogaddressMapchange"
    std::string status;
    ColorRef statusColor = 0;
    std::string logCaption;  // button "Get Log (Internet)" or "(LM)"
    std::string lanCaption;  // button "Get Log (LAN)" or "(LM II)"
    bool testEnabled = false;
    bool tryAllEnabled = false;
    bool getLogEnabled = false;
    bool mapChangeEnabled = false;
    bool propertiesEnabled = false;
};

class RconConfigPresenter final : public CEventListener {
public:
    struct Services {
        Services(CServerController& c, core::IUserInterface& u, platform::EventLoop& l, const platform::Clock& k,
                 CEventSource& t)
            : controller(c), ui(u), loop(l), clock(k), timer100(t) {}
        CServerController& controller;
        core::IUserInterface& ui;
        platform::EventLoop& loop;
        const platform::Clock& clock;
        CEventSource& timer100;
        // The master-server part (this machine's external address); null:
        // offline, an Internet log cannot find the address.
        core::IMasterServerPort* master = nullptr;
        // The program's UDP port.
        std::function<uint16_t()> udpPort;
        // A command to the current server's LogMod plug-in; false when it
        // could not go.
        std::function<bool(std::string_view command)> sendLogMod;
        // This machine's IPv4 addresses (network order) on interfaces that
        // are up, loopback left out; unset: read from the system.
        std::function<std::vector<uint32_t>()> localAddresses;
        // The frame's dialogs (server properties); null: none open.
        IViewDialogs* dialogs = nullptr;
        // Sends a command to the current server as the program's own;
        // unset: the controller's.
        CTimedCommandSequence::Send send;
        // A send that stays with the current server, for the probe's
        // clean-up once another one is current; unset: the controller's.
        CTimedCommandSequence::Pin pin;
    };

    // Log procedure states.
    enum LogState : int {
        kLogIdle = 0,
        kLogExternalAddress = 1,  // waiting for this machine's Internet address
        kLogState = 2,            // waiting for the answer to "log"
        kLogProbe = 3,            // waiting for a probe to come back in the log stream
        kLogModEnable = 4,        // waiting for LogMod's key
        kLogModConfirm = 5,       // waiting for LogMod's confirmation
    };
    static constexpr uint32_t kLogTimeoutMs = 3000;
    static constexpr uint32_t kExternalRetryMs = 1000;
    static constexpr uint32_t kTestTimeoutMs = 2000;
    static constexpr uint32_t kProbeGapMs = 50;
    // "Server" changes that bring the page up to date; the game kind too,
    // since the enabled buttons follow the game.
    static constexpr uint32_t kUpdateMask = kServerChangeEntry | kServerChangeInfo | kServerChangeRconSettings |
                                            kServerChangeChallenge | kServerChangeRconStatus |
                                            kServerChangeRconLists | kServerChangeGameKind;

    explicit RconConfigPresenter(Services services);
    ~RconConfigPresenter() override;
    RconConfigPresenter(const RconConfigPresenter&) = delete;
    RconConfigPresenter& operator=(const RconConfigPresenter&) = delete;

    // Listens to the controller and fills the form.
    void Start();
    const RconConfigForm& Form() const { return form_; }
    // Runs after every change of the form.
    void SetFormChanged(std::function<void()> changed) { formChanged_ = std::move(changed); }

    // --- what the user does ---
    void PasswordEdited(std::string_view password);
    void HideClicked(bool hide);
    void SaveClicked(bool save);
    void AutoUpdateClicked(bool on);
    void MapChangeClicked(bool on);
    void Test();
    void TryAll();
    void Properties();
    void GetLog(bool lan);

    int GetLogState() const { return logState_; }
    bool IsTryingAll() const { return tryAll_; }
    // The endpoints the last log procedure probed, in order.
    const std::vector<CEndpoint>& Candidates() const { return candidates_; }

    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;

private:
    void UpdateStatus();
    void Changed();
    void Send(std::string_view command);
    void StorePassword();
    // A message box once the loop is back; error: the error box.
    void Box(std::string text, bool error = false);
    // Runs work from the loop, unless the presenter is gone by then.
    void Later(std::function<void()> work);

    void OnTimer();
    void OnLine(const CServerLogLine& line);
    void SetLogState(int state);
    void StopLog(unsigned textId);
    // Whether the log procedure's server is still the current one.
    bool OnLogServer() const;
    // False when there is none to probe.
    bool BuildCandidates();
    void ProbeCandidates();
    static CEndpoint ProbedEndpoint(const CLogEvent& event, int gameKind);
    void AcceptLogAddress(const CEndpoint& endpoint);
    // "logaddress_add" or "_del" for endpoint in the game's form.
    std::string LogAddressCommand(std::string_view name, const CEndpoint& endpoint) const;

    void TryAllTick();
    // Ends Try All and gives the server tried its password back; textId,
    // when not 0, is said in a box.
    void StopTryAll(unsigned textId);
    bool OnTryServer() const { return IsCurrent(tryServer_); }
    bool IsCurrent(const CEndpoint& server) const;
    void SetTriedPassword(const std::string& password);
    bool StatusAnsweredSinceTest() const;
    void StopTimerIfIdle();

    Services services_;
    CTimedCommandSequence sequence_;
    RconConfigForm form_;
    std::function<void()> formChanged_;

    int logState_ = kLogIdle;
    CEndpoint logServer_;  // the server the log procedure runs for
    bool lan_ = false;
    uint32_t logStamp_ = 0;
    uint32_t externalRequest_ = 0;
    CEndpoint external_;
    std::vector<CEndpoint> candidates_;

    bool tryAll_ = false;
    int tryIndex_ = -1;
    uint32_t testStamp_ = 0;
    CEndpoint tryServer_;          // the server Try All started on
    std::string restorePassword_;
    std::string triedPassword_;    // the password Try All last gave it
    // The status as it stood when the last test went.
    int32_t testStatus_ = 0;
    int32_t testStatusCount_ = 0;
    CTimeMs testStatusTime_;
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};
