/*
 * Drives four event sources from a single loop timer whose period follows demand. Each change of
 * connections or asking reaches Rearm through the source's demand watch, and Rearm arms the period
 * WantedMs picks. OnTimer then fires "Timer10" on every tick and lets Step decide for the slower
 * sources whether they are due.
 */
#include "foundation/events/TimerService.h"

#include <algorithm>

CTimerService* g_pTimerService = nullptr;

namespace {
// Unsigned differences keep the wrap of the tick count harmless.
void Step(CEventSource& source, uint32_t now, uint32_t& mark, uint32_t period, uint32_t early) {
    uint32_t behind = now - mark;
    if (behind + early < period) return;
    source.Fire(nullptr, static_cast<intptr_t>(now), static_cast<intptr_t>(behind));
    // With mark 1000, period 100 and early 10, a tick at 1095 fires and sets mark to 1100, keeping
    // the phase. A tick at 1250 is 250 behind, so mark becomes 1250 and the missed period is not
    // made up.
    mark = behind >= 2 * period ? now : mark + period;
}
}  // namespace

CTimerService::CTimerService(const platform::Clock& clock) : clock_(clock) {
    g_pTimerService = this;
    for (CEventSource* source : {&timer10, &timer100, &timer1000, &timer1Min})
        source->SetDemandWatch([this] { Rearm(); });
}

CTimerService::~CTimerService() {
    // The sources outlive this body; their listeners leaving must not re-arm.
    for (CEventSource* source : {&timer10, &timer100, &timer1000, &timer1Min}) source->SetDemandWatch(nullptr);
    Stop();
    if (g_pTimerService == this) g_pTimerService = nullptr;
}

void CTimerService::Start(platform::EventLoop& loop) {
    // Takes the timer off an earlier loop before loop_ is replaced.
    Stop();
    loop_ = &loop;
    Rearm();
}

void CTimerService::SetFastTicks(bool fast, int periodMs) {
    periodMs = std::clamp(periodMs, int(kFastTickMs), int(kSlowTickMs));
    if (fast == fast_ && periodMs == fastMs_) return;
    fast_ = fast;
    fastMs_ = periodMs;
    Rearm();
}

void CTimerService::Stop() {
    if (timerId_ != 0 && loop_) loop_->RemoveTimer(timerId_);
    timerId_ = 0;
    armedMs_ = 0;
    loop_ = nullptr;
}

int CTimerService::WantedMs() const {
    if (fast_) return fastMs_;
    if (timer10.IsAsked() || timer100.IsAsked()) return kSlowTickMs;
    // Here connections count, not asking: a "Timer10" listener that stopped asking still gets a
    // tick a second.
    if (timer10.GetListenerCount() + timer100.GetListenerCount() + timer1000.GetListenerCount() != 0)
        return kRestTickMs;
    return timer1Min.GetListenerCount() != 0 ? kMinuteTickMs : 0;
}

void CTimerService::Rearm() {
    // During a tick this does nothing; Done calls it again afterwards.
    if (!loop_ || ticking_) return;
    const int wanted = WantedMs();
    if (timerId_ != 0 && wanted == armedMs_) return;
    if (timerId_ != 0) loop_->RemoveTimer(timerId_);
    timerId_ = 0;
    armedMs_ = wanted;
    if (wanted != 0) timerId_ = loop_->AddTimer(wanted, [this] { OnTimer(); });
}

void CTimerService::OnTimer() {
    const uint32_t now = clock_.TickMs();
    // Listeners may ask and stop asking during the tick: the timer is armed once, after it.
    ticking_ = true;
    struct Done {
        CTimerService* service;
        ~Done() {
            // Cleared first, since Rearm returns at once while it is set. The destructor does this
            // also when a listener throws.
            service->ticking_ = false;
            service->Rearm();
        }
    } done{this};
    timer10.Fire(nullptr, static_cast<intptr_t>(now), static_cast<intptr_t>(now - lastTick_));
    lastTick_ = now;
    // Fast ticks finer than 100 ms need no allowance; fast ticks of 100 ms are as coarse as slow
    // ones and get it.
    const uint32_t early = fast_ && fastMs_ < kSlowTickMs ? 0 : kFastTickMs;
    Step(timer100, now, mark100_, 100, early);
    Step(timer1000, now, mark1000_, 1000, early);
    Step(timer1Min, now, mark1Min_, 60000, early);
}
