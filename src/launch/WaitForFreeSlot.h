#pragma once
// The wait between the checks of joining a server and starting the game:
// until the server's data is fresh, its connect password is known (asked of
// the server over RCON, else of the user) and it has a free slot. It never
// queries the server itself: the application polls the current server, and
// each "Timer100" tick or "Server" event steps the machine on what the
// controller's current entry holds; when another server becomes current the
// wait starts over for it. The window shows the texts and carries out the
// outcomes.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/events/Events.h"
#include "foundation/events/TimeMs.h"
#include "rcon/RconTypes.h"

class CServerController;
class CServerEntry;

namespace platform {
class Clock;
}

// What the window shows; every text is UTF-8 except name and map, which are
// the server's bytes as received.
struct WaitForFreeSlotTexts {
    bool connectEnabled = false;  // the server answered at least once
    std::string time;             // "mm:ss" since the wait began
    std::string ping;
    std::string players;
    std::string map;
    std::string name;
    std::string password;
    std::string status;
};

// The window of the wait.
class IWaitForFreeSlotWindow {
public:
    virtual ~IWaitForFreeSlotWindow() = default;
    virtual void Show(const WaitForFreeSlotTexts& texts) = 0;
    // The password is missing: enable its field, focus it and beep.
    virtual void AskPassword() = 0;
    // A slot is free: end with OK.
    virtual void CloseWithOk() = 0;
};

struct WaitForFreeSlotServices {
    WaitForFreeSlotServices(const platform::Clock& c, CServerController& s, CEventSource& t)
        : clock(c), controller(s), timer100(t) {}
    // Sends an RCON command to the server of the entry; unset: RCON_FAILED.
    using SendRcon = std::function<RconSendResult(CServerEntry& entry, std::string_view command)>;

    const platform::Clock& clock;
    CServerController& controller;
    CEventSource& timer100;
    SendRcon sendRcon;
};

// The controller's listed-server query as the RCON sender; RCON_FAILED while
// the controller has no query services.
WaitForFreeSlotServices::SendRcon ListQueryRconSender(CServerController& controller);

class CWaitForFreeSlot final : public CEventListener {
public:
    enum State : int {
        kStateNew = 0,
        kStateWaitingForData = 1,
        kStateDetectingPassword = 2,
        kStateAskingPassword = 3,
        kStateWaitingForSlot = 4,
    };
    static constexpr int64_t kFreshDataMs = 5000;
    static constexpr int64_t kRconAnswerMs = 1000;

    CWaitForFreeSlot(WaitForFreeSlotServices services, IWaitForFreeSlotWindow& window);
    ~CWaitForFreeSlot() override;
    CWaitForFreeSlot(const CWaitForFreeSlot&) = delete;
    CWaitForFreeSlot& operator=(const CWaitForFreeSlot&) = delete;

    // The window exists: listens to the timer and the controller, then takes
    // one step as on a tick.
    void Start();
    // Drops every subscription; no step follows.
    void Stop();

    // The user typed a password: the current entry holds it at once. The
    // machine is the sender of that change, so it does not hear of it.
    void SetPassword(std::string_view password);

    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;

    int GetState() const { return state_; }
    bool IsClosed() const { return closed_; }
    const WaitForFreeSlotTexts& Texts() const { return texts_; }

    // The status text's string id for a state.
    static unsigned StatusTextId(int state);
    // "%02d:%02d" of whole minutes and seconds.
    static std::string TimeText(uint32_t elapsedMs);

private:
    void Step(bool newEntry);
    void DetectPassword(CServerEntry& entry, bool justEntered, CTimeMs now);
    void Refresh(const CServerEntry& entry);

    WaitForFreeSlotServices services_;
    IWaitForFreeSlotWindow& window_;
    int state_ = kStateNew;
    CTimeMs rconRequestTime_;
    uint32_t startTick_;
    std::string server_;  // the address waited for
    WaitForFreeSlotTexts texts_;
    bool started_ = false;
    bool closed_ = false;
    // A step is running; events it causes are taken after it.
    bool stepping_ = false;
    bool entryChangedMeanwhile_ = false;
};
