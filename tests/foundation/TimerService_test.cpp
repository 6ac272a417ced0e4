#include "foundation/events/TimerService.h"
#include "platform/Clock.h"
#include "platform/PollEventLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Records "name/b" for every timer event; checks that a is the tick count.
struct TickLog : CEventListener {
    explicit TickLog(CTimerService& timers) {
        timers.timer10.Connect(this, "TickLog");
        timers.timer100.Connect(this, "TickLog");
        timers.timer1000.Connect(this, "TickLog");
        timers.timer1Min.Connect(this, "TickLog");
    }
    void OnEvent(int sourceId, intptr_t a, intptr_t b) override {
        if (!log.empty()) log += ' ';
        log += EventSourceName(sourceId) + std::string("/") + std::to_string(b);
        EXPECT_EQ(a, intptr_t(tick));
        if (sourceId == kEventTimer10) ++ticks10;
    }
    std::string log;
    uint32_t tick = 0;
    int ticks10 = 0;
};

}  // namespace

TEST(TimerService, PublishesItself) {
    {
        CTimerService timers;
        EXPECT_EQ(g_pTimerService, &timers);
        EXPECT_EQ(timers.timer1Min.GetId(), kEventTimer1Min);
        EXPECT_STREQ(timers.timer1000.GetName(), "Timer1000");
        EXPECT_FALSE(timers.IsStarted());
    }
    EXPECT_EQ(g_pTimerService, nullptr);
}

// All marks start at 0; each row is one tick and the events it must fire.
TEST(TimerService, TicksAndCatchUp) {
    struct Step {
        uint32_t tick;
        const char* fired;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        bool slow = false;
    };
    const Case cases[] = {
        {"Timer100 keeps its phase when less than two periods behind",
         {{250, "Timer10/250 Timer100/250"},
          {430, "Timer10/180 Timer100/180"},
          {449, "Timer10/19"},
          {450, "Timer10/1 Timer100/100"}}},
        {"Timer1Min fires at 60000, advances by one period, restarts after two",
         {{200000, "Timer10/200000 Timer100/200000 Timer1000/200000 Timer1Min/200000"},
          {259999, "Timer10/59999 Timer100/59999 Timer1000/59999"},
          {260500, "Timer10/501 Timer100/501 Timer1Min/60500"},
          {320000, "Timer10/59500 Timer100/59500 Timer1000/60001 Timer1Min/60000"},
          {440000, "Timer10/120000 Timer100/120000 Timer1000/120000 Timer1Min/120000"},
          {499999, "Timer10/59999 Timer100/59999 Timer1000/59999"},
          {500000, "Timer10/1 Timer1Min/60000"}}},
        {"the tick count wraps between two ticks",
         {{0xFFFFFFF0u, "Timer10/4294967280 Timer100/4294967280 Timer1000/4294967280 Timer1Min/4294967280"},
          {80, "Timer10/96"},
          {84, "Timer10/4 Timer100/100"},
          {0xFFFFFFF0u + 1000, "Timer10/900 Timer100/900 Timer1000/1000"}}},
        {"slow ticks fire a source up to one fast tick early, keeping its phase",
         {{95, "Timer10/95 Timer100/95"},
          {190, "Timer10/95 Timer100/90"},
          {279, "Timer10/89"},
          {995, "Timer10/716 Timer100/795 Timer1000/995"}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ManualClock clock;
        platform::ScopedClock scoped(clock);
        CTimerService timers;
        TickLog log(timers);
        timers.SetFastTicks(!c.slow);
        for (const Step& s : c.steps) {
            log.log.clear();
            log.tick = s.tick;
            clock.SetTick(s.tick);
            timers.OnTimer();
            EXPECT_EQ(log.log, s.fired) << "at tick " << s.tick;
        }
    }
}

TEST(TimerService, TwoServicesRunOnTheirOwnClocks) {
    platform::ManualClock clockA, clockB;
    CTimerService a(clockA), b(clockB);
    TickLog logA(a), logB(b);
    clockA.SetTick(logA.tick = 150);
    clockB.SetTick(logB.tick = 1500);
    a.OnTimer();
    b.OnTimer();
    EXPECT_EQ(logA.log, "Timer10/150 Timer100/150");
    EXPECT_EQ(logB.log, "Timer10/1500 Timer100/1500 Timer1000/1500");
}

TEST(TimerService, DestroyingDisconnectsListeners) {
    auto timers = std::make_unique<CTimerService>();
    TickLog log(*timers);
    EXPECT_TRUE(log.IsConnectedTo(timers->timer1Min));
    // The listener must hold no entry of the destroyed sources (ASan checks
    // its own destruction below).
    timers.reset();
}

// A real poll loop for one second drives the sources (how many ticks fire
// when is the manual-clock table's business; a busy machine delays ticks).
TEST(TimerService, RunsOnARealLoop) {
    platform::PollEventLoop loop;
    auto timers = std::make_unique<CTimerService>();
    struct Counter : CEventListener {
        void OnEvent(int, intptr_t, intptr_t) override { ++ticks; }
        int ticks = 0;
    } counter10, counter100;
    timers->timer10.Connect(&counter10, "test");
    timers->timer100.Connect(&counter100, "test");
    timers->Start(loop);
    EXPECT_TRUE(timers->IsStarted());
    loop.AddTimer(1000, [&] { loop.Quit(); });
    loop.Run();
    EXPECT_GE(counter10.ticks, 50);
    EXPECT_GE(counter100.ticks, 5);

    // Slow ticks: every tick still runs the 100 ms duties, and the loop
    // wakes no more than ten times a second.
    counter10.ticks = counter100.ticks = 0;
    timers->SetFastTicks(false);
    loop.AddTimer(1000, [&] { loop.Quit(); });
    loop.Run();
    EXPECT_LE(counter10.ticks, 10);
    EXPECT_GE(counter100.ticks, 3);

    // Destroyed, the service has left the loop: no more ticks reach it.
    timers.reset();
    int before = counter10.ticks;
    for (int i = 0; i < 5; ++i) loop.RunOnce(20);
    EXPECT_EQ(counter10.ticks, before);
}
