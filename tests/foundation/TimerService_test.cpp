#include "foundation/events/TimerService.h"
#include "platform/Clock.h"
#include "platform/PollEventLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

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

namespace {

// Counts the events of one source; asks for them as the test says.
struct Duty : CEventListener {
    Duty(CEventSource& source, bool asking) : source(source) {
        source.Connect(this, "Duty");
        source.SetAsking(this, asking);
    }
    void OnEvent(int, intptr_t, intptr_t) override { ++fired; }
    CEventSource& source;
    int fired = 0;
};

}  // namespace

// The loop timer is armed for the finest period asked for, or for the rest
// tick when listeners only ride along; none without listeners.
TEST(TimerService, ArmsForWhatIsAsked) {
    struct Case {
        const char* what;
        std::function<void(CTimerService&, std::vector<std::unique_ptr<Duty>>&)> setUp;
        int armedMs;
    };
    auto duty = [](CEventSource& source, bool asking) { return std::make_unique<Duty>(source, asking); };
    const Case cases[] = {
        {"nothing listens: no wake armed", [](CTimerService&, auto&) {}, 0},
        {"fast ticks while asked for", [](CTimerService& t, auto&) { t.SetFastTicks(true); }, 10},
        {"fast ticks as often as a pass wants them", [](CTimerService& t, auto&) { t.SetFastTicks(true, 30); }, 30},
        {"fast ticks held to 10..100 ms",
         [](CTimerService& t, auto&) {
             t.SetFastTicks(true, 1);
             t.SetFastTicks(true, 500);
         },
         100},
        {"a 100 ms duty that asks",
         [&](CTimerService& t, auto& d) { d.push_back(duty(t.timer100, true)); }, 100},
        {"a 10 ms step that asks",
         [&](CTimerService& t, auto& d) { d.push_back(duty(t.timer10, true)); }, 100},
        {"100 ms and 10 ms duties that do not ask ride on the rest tick",
         [&](CTimerService& t, auto& d) {
             d.push_back(duty(t.timer100, false));
             d.push_back(duty(t.timer10, false));
         },
         1000},
        {"a 1 s duty", [&](CTimerService& t, auto& d) { d.push_back(duty(t.timer1000, true)); }, 1000},
        {"a 1 s duty that does not ask still gets its second",
         [&](CTimerService& t, auto& d) { d.push_back(duty(t.timer1000, false)); }, 1000},
        {"a minute duty alone", [&](CTimerService& t, auto& d) { d.push_back(duty(t.timer1Min, true)); }, 60000},
        {"the one that asks wins",
         [&](CTimerService& t, auto& d) {
             d.push_back(duty(t.timer1Min, true));
             d.push_back(duty(t.timer1000, true));
             d.push_back(duty(t.timer100, false));
             d.push_back(duty(t.timer100, true));
         },
         100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ManualClock clock;
        platform::PollEventLoop loop;
        CTimerService timers(clock);
        timers.SetFastTicks(false);
        std::vector<std::unique_ptr<Duty>> duties;
        c.setUp(timers, duties);
        EXPECT_EQ(timers.ArmedMs(), 0) << "not started yet";
        timers.Start(loop);
        EXPECT_EQ(timers.ArmedMs(), c.armedMs);
        // Set up after the start, the same.
        timers.Stop();
        duties.clear();
        timers.SetFastTicks(false);
        timers.Start(loop);
        c.setUp(timers, duties);
        EXPECT_EQ(timers.ArmedMs(), c.armedMs);
        duties.clear();
        timers.SetFastTicks(false);
        EXPECT_EQ(timers.ArmedMs(), 0) << "all gone";
    }
}

// A duty gets 100 ms ticks while it asks and rides on the rest ticks after;
// a connection made only while needed asks by itself.
TEST(TimerService, ADutyGetsTicksWhileItAsks) {
    platform::ManualClock clock;
    platform::PollEventLoop loop;
    CTimerService timers(clock);
    timers.SetFastTicks(false);
    Duty upkeep(timers.timer1000, true);
    Duty queue(timers.timer100, false);
    timers.Start(loop);
    EXPECT_EQ(timers.ArmedMs(), 1000);

    timers.timer100.SetAsking(&queue, true);
    EXPECT_EQ(timers.ArmedMs(), 100);
    uint32_t tick = 0;
    for (int i = 0; i < 5; ++i) {
        clock.SetTick(tick += 100);
        timers.OnTimer();
    }
    EXPECT_EQ(queue.fired, 5);

    // It stops asking during its own tick: the timer is armed anew after it.
    struct StopAsking : CEventListener {
        void OnEvent(int, intptr_t, intptr_t) override {
            duty->source.SetAsking(duty, false);
            armedDuringTick = service->ArmedMs();
        }
        Duty* duty;
        CTimerService* service;
        int armedDuringTick = 0;
    } stop;
    stop.duty = &queue;
    stop.service = &timers;
    timers.timer100.Connect(&stop, "StopAsking");
    timers.timer100.SetAsking(&stop, false);
    clock.SetTick(tick += 100);
    timers.OnTimer();
    EXPECT_EQ(stop.armedDuringTick, 100);
    EXPECT_EQ(timers.ArmedMs(), 1000);
    timers.timer100.Disconnect(&stop);

    // A dialog that connects while it needs ticks asks without saying so.
    {
        Duty dialog(timers.timer100, true);
        timers.timer100.Disconnect(&dialog);
        timers.timer100.Connect(&dialog, "dialog");
        EXPECT_EQ(timers.ArmedMs(), 100);
    }
    EXPECT_EQ(timers.ArmedMs(), 1000);
}

// On rest ticks every due source fires in one wake: the 100 ms duties that
// did not ask, the 1 s duties, and the minute duty once its minute is over.
TEST(TimerService, RestTicksCoalesceTheDuties) {
    platform::ManualClock clock;
    platform::PollEventLoop loop;
    CTimerService timers(clock);
    timers.SetFastTicks(false);
    TickLog log(timers);
    for (CEventSource* s : {&timers.timer10, &timers.timer100}) s->SetAsking(&log, false);
    timers.Start(loop);
    ASSERT_EQ(timers.ArmedMs(), 1000);
    const struct {
        uint32_t tick;
        const char* fired;
    } steps[] = {
        {1000, "Timer10/1000 Timer100/1000 Timer1000/1000"},
        // A rest tick a little early still fires the 1 s duties.
        {1995, "Timer10/995 Timer100/995 Timer1000/995"},
        {3000, "Timer10/1005 Timer100/1005 Timer1000/1000"},
        {60000, "Timer10/57000 Timer100/57000 Timer1000/57000 Timer1Min/60000"},
        {61000, "Timer10/1000 Timer100/1000 Timer1000/1000"},
    };
    for (const auto& s : steps) {
        log.log.clear();
        clock.SetTick(log.tick = s.tick);
        timers.OnTimer();
        EXPECT_EQ(log.log, s.fired) << "at tick " << s.tick;
        EXPECT_EQ(timers.ArmedMs(), 1000);
    }
}
