#pragma once
// Turns one loop timer into the four timer sources on which all periodic
// work runs. Every tick passes a = the tick count and b = the time since the
// source last fired. The loop timer ticks every 10 ms while fast ticks are
// wanted (a refresh pass, a LAN search) and every 100 ms otherwise, so a
// program at rest sleeps between its 100 ms duties.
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
    bool IsStarted() const { return timerId_ != 0; }

    // Fast ticks (10 ms) or slow ones (100 ms); fast until told otherwise.
    // "Timer10" fires on every tick either way.
    void SetFastTicks(bool fast);
    bool FastTicks() const { return fast_; }
    static constexpr int kFastTickMs = 10;
    static constexpr int kSlowTickMs = 100;

    // One tick at the clock's current tick count. Each source fires at most
    // once, in the order 10, 100, 1000, 1Min. A source less than two periods
    // behind keeps its phase; one further behind restarts its period now
    // instead of firing a burst. On slow ticks a source fires up to one fast
    // tick early, so a tick that lands just short of a period does not make
    // the source wait a whole slow tick more.
    void OnTimer();

    // Destroyed in reverse order: "Timer1Min" first.
    CEventSource timer10{kEventTimer10};
    CEventSource timer100{kEventTimer100};
    CEventSource timer1000{kEventTimer1000};
    CEventSource timer1Min{kEventTimer1Min};

private:
    const platform::Clock& clock_;
    platform::EventLoop* loop_ = nullptr;
    platform::EventLoop::Id timerId_ = 0;
    bool fast_ = true;
    uint32_t lastTick_ = 0;
    // The tick count at which each source's current period began.
    uint32_t mark100_ = 0;
    uint32_t mark1000_ = 0;
    uint32_t mark1Min_ = 0;
};

// The program's timer service; null while none exists.
extern CTimerService* g_pTimerService;
