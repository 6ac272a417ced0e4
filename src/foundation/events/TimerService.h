#pragma once
// Turns one loop timer into the four timer sources on which all periodic
// work runs. Every tick passes a = the tick count and b = the time since the
// source last fired. The loop timer is armed for the finest work asked for
// only: every 10 ms while fast ticks are wanted (a refresh pass, a LAN
// search), every 100 ms while a listener asks for "Timer10" or "Timer100"
// (see CEventSource::SetAsking), and otherwise once a second, when every due
// source fires in one wake: listeners that do not ask still run, coalesced.
// With listeners on "Timer1Min" only it wakes once a minute, with none never.
#include "foundation/events/Events.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"

#include <cstdint>

class CTimerService {
public:
    // Reads the tick count of clock, which must outlive the service.
    // Publishes this instance as g_pTimerService.
    explicit CTimerService(const platform::Clock& clock = platform::CurrentClock());
    // Stops the timer, then destroys the sources ("Timer1Min" first), which
    // disconnects their listeners.
    ~CTimerService();
    CTimerService(const CTimerService&) = delete;
    CTimerService& operator=(const CTimerService&) = delete;

    // Ticks on loop, which must outlive this service or Stop. A loop that
    // refuses the timer leaves the service without ticks.
    void Start(platform::EventLoop& loop);
    void Stop();
    bool IsStarted() const { return loop_ != nullptr; }

    // Fast ticks every periodMs (held to 10..100 ms) or ticks as asked for;
    // fast every 10 ms until told otherwise. "Timer10" fires on every tick
    // either way.
    void SetFastTicks(bool fast, int periodMs = kFastTickMs);
    bool FastTicks() const { return fast_; }
    static constexpr int kFastTickMs = 10;
    static constexpr int kSlowTickMs = 100;
    static constexpr int kRestTickMs = 1000;
    static constexpr int kMinuteTickMs = 60000;
    // The period the loop timer is armed with: the fast ticks' or one of the
    // above, 0 when none is armed (not started, or no listener at all).
    int ArmedMs() const { return timerId_ != 0 ? armedMs_ : 0; }

    // One tick at the clock's current tick count. Each source fires at most
    // once, in the order 10, 100, 1000, 1Min. A source less than two periods
    // behind keeps its phase; one further behind restarts its period now
    // instead of firing a burst. On ticks of 100 ms or more a source fires up
    // to 10 ms early, so a tick that lands just short of a period does not
    // make the source wait a whole tick more. Then the loop timer is armed
    // anew if what is asked for changed.
    void OnTimer();

    // Destroyed in reverse order: "Timer1Min" first.
    CEventSource timer10{kEventTimer10};
    CEventSource timer100{kEventTimer100};
    CEventSource timer1000{kEventTimer1000};
    CEventSource timer1Min{kEventTimer1Min};

private:
    // The period the sources and their listeners ask for now.
    int WantedMs() const;
    // Arms the loop timer with WantedMs unless it is armed so; after the
    // tick when called during one.
    void Rearm();

    const platform::Clock& clock_;
    platform::EventLoop* loop_ = nullptr;
    platform::EventLoop::Id timerId_ = 0;
    int armedMs_ = 0;
    int fastMs_ = kFastTickMs;
    bool fast_ = true;
    bool ticking_ = false;
    uint32_t lastTick_ = 0;
    // The tick count at which each source's current period began.
    uint32_t mark100_ = 0;
    uint32_t mark1000_ = 0;
    uint32_t mark1Min_ = 0;
};

// The program's timer service; null while none exists.
extern CTimerService* g_pTimerService;
