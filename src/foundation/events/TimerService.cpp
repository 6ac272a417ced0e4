#include "foundation/events/TimerService.h"


CTimerService* g_pTimerService = nullptr;

namespace {
// Unsigned differences keep the wrap of the tick count harmless.
void Step(CEventSource& source, uint32_t now, uint32_t& mark, uint32_t period, uint32_t early) {
    uint32_t behind = now - mark;
    if (behind + early < period) return;
    source.Fire(nullptr, static_cast<intptr_t>(now), static_cast<intptr_t>(behind));
    mark = behind >= 2 * period ? now : mark + period;
}
}  // namespace

CTimerService::CTimerService(const platform::Clock& clock) : clock_(clock) { g_pTimerService = this; }

CTimerService::~CTimerService() {
    Stop();
    if (g_pTimerService == this) g_pTimerService = nullptr;
}

void CTimerService::Start(platform::EventLoop& loop) {
    Stop();
    loop_ = &loop;
    timerId_ = loop.AddTimer(fast_ ? kFastTickMs : kSlowTickMs, [this] { OnTimer(); });
}

void CTimerService::SetFastTicks(bool fast) {
    if (fast == fast_) return;
    fast_ = fast;
    if (platform::EventLoop* loop = loop_) Start(*loop);
}

void CTimerService::Stop() {
    if (timerId_ != 0 && loop_) loop_->RemoveTimer(timerId_);
    timerId_ = 0;
    loop_ = nullptr;
}

void CTimerService::OnTimer() {
    const uint32_t now = clock_.TickMs();
    timer10.Fire(nullptr, static_cast<intptr_t>(now), static_cast<intptr_t>(now - lastTick_));
    lastTick_ = now;
    const uint32_t early = fast_ ? 0 : kFastTickMs;
    Step(timer100, now, mark100_, 100, early);
    Step(timer1000, now, mark1000_, 1000, early);
    Step(timer1Min, now, mark1Min_, 60000, early);
}
