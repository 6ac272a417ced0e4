// Timed command steps and the argument guard, on a manual clock and a loop
// whose timers the test fires.
#include "views/TimedCommandSequence.h"

#include <gtest/gtest.h>

#include "ManualEventLoop.h"
#include "views/RconArgumentGuard.h"

namespace {

// The sequence is declared last because it is built from loop and clock and its callback appends
// to sent. Members are destroyed in reverse order, so the sequence goes first, while everything it
// was given still exists. The callback captures this, so a Rig has to stay where it was built.
struct Rig {
    viewtest::ManualEventLoop loop;
    platform::ManualClock clock;
    std::vector<std::string> sent;
    CTimedCommandSequence sequence{loop, clock, [this](std::string_view c) { sent.emplace_back(c); }};
    // Moves the clock by ms in 10 ms ticks, firing the timers at each.
    void Pass(int ms) {
        // The clock moves before the timers fire, so a step due at 250 ms goes in the tick that
        // reaches 250, not one tick later. Values that are not multiples of 10 round up: Pass(15)
        // moves the clock by 20.
        for (int t = 0; t < ms; t += 10) {
            clock.Advance(10);
            loop.FireTimers();
        }
    }
};

TEST(TimedCommandSequence, StepsLeaveInOrderAfterTheirDelays) {
    Rig rig;
    // Each delay counts from the step before it, not from Run, so these four are due at 0, 0, 250
    // and 300 ms. The two leading zero-delay steps go out inside Run, before any timer fires.
    rig.sequence.Run({{0, "/banip 1.2.3.4 0"}, {0, "/banip 1.2.3.5 0"}, {250, "/banipwrite"}, {50, "status"}});
    EXPECT_EQ(rig.sent, (std::vector<std::string>{"/banip 1.2.3.4 0", "/banip 1.2.3.5 0"}));
    // Two steps are still waiting here, yet they share a single timer.
    EXPECT_EQ(rig.loop.TimerCount(), 1u);
    rig.Pass(240);
    EXPECT_EQ(rig.sent.size(), 2u);
    rig.Pass(10);
    ASSERT_EQ(rig.sent.size(), 3u);
    EXPECT_EQ(rig.sent[2], "/banipwrite");
    rig.Pass(40);
    EXPECT_EQ(rig.sent.size(), 3u);
    rig.Pass(10);
    EXPECT_EQ(rig.sent.back(), "status");
    EXPECT_EQ(rig.loop.TimerCount(), 0u) << "the timer goes with the last step";
}

TEST(TimedCommandSequence, WaitingStepsGoOnlyToTheTargetTheyWereRunFor) {
    Rig rig;
    int target = 1;
    // The last argument yields a token for the current target. A waiting step is kept only while
    // the token equals the one seen when it was run.
    CTimedCommandSequence sequence(rig.loop, rig.clock, [&](std::string_view c) { rig.sent.emplace_back(c); },
                                   [&]() -> const void* { return target == 1 ? &rig : nullptr; });
    sequence.Run({{0, "a"}, {250, "a-write"}});
    target = 2;
    rig.Pass(300);
    EXPECT_EQ(rig.sent, std::vector<std::string>{"a"});
    EXPECT_EQ(rig.loop.TimerCount(), 0u);

    // Steps run for the old target while waiting ones are dropped, not held.
    target = 1;
    // Here b waits for target 1 when the target changes. If it kept its place in the queue, d
    // would be due at 250 + 100 = 350 ms and miss the 300 ms pass. The null token counts as a
    // target like any other, so c and d are still sent under it.
    sequence.Run({{250, "b"}});
    target = 2;
    sequence.Run({{0, "c"}, {100, "d"}});
    rig.Pass(300);
    EXPECT_EQ(rig.sent, (std::vector<std::string>{"a", "c", "d"}));
}

// An own-server step still goes, at once and once, to the target its steps were
// run for, through the send pinned when it was run; the other steps are
// dropped. On its own target it goes as any step, and Cancel drops it too.
TEST(TimedCommandSequence, OwnServerStepsGoToTheTargetTheyWereRunFor) {
    Rig rig;
    int target = 1;
    std::vector<std::string> pinned;
    CTimedCommandSequence sequence(
        rig.loop, rig.clock, [&](std::string_view c) { rig.sent.emplace_back(c); },
        [&]() -> const void* { return target == 1 ? static_cast<const void*>(&rig) : &pinned; },
        [&]() -> CTimedCommandSequence::Send {
            // The init-capture copies target when the send is made, so the text keeps the old
            // number after target changes. That is why "1 del" is expected although target is 2 by
            // then.
            return [&pinned, at = target](std::string_view c) { pinned.push_back(std::to_string(at) + " " + std::string(c)); };
        });
    // On an unchanged target del would be due at 100 ms. The change brings it forward to the first
    // tick, while echo and after are dropped.
    sequence.Run({{0, "add"}, {50, "echo"}, {50, "del", true}, {50, "after"}});
    target = 2;
    rig.Pass(10);
    EXPECT_EQ(rig.sent, std::vector<std::string>{"add"});
    EXPECT_EQ(pinned, std::vector<std::string>{"1 del"});
    rig.Pass(300);
    EXPECT_EQ(rig.sent.size(), 1u);
    EXPECT_EQ(pinned.size(), 1u);
    EXPECT_EQ(rig.loop.TimerCount(), 0u);

    // The target stays 2 from Run until y is due, so y takes the ordinary send and pinned does not
    // grow.
    sequence.Run({{0, "x"}, {50, "y", true}});
    rig.Pass(50);
    EXPECT_EQ(rig.sent, (std::vector<std::string>{"add", "x", "y"}));
    sequence.Run({{50, "z", true}});
    sequence.Cancel();
    // Changing the target after Cancel would push out a z that was still queued, so the unchanged
    // pinned count shows that it is gone.
    target = 1;
    rig.Pass(100);
    EXPECT_EQ(rig.sent.size(), 3u);
    EXPECT_EQ(pinned.size(), 1u);
}

TEST(TimedCommandSequence, LaterRunsQueueBehindWaitingStepsAndDestructionDropsThem) {
    Rig rig;
    rig.sequence.Run({{500, "a"}});
    rig.sequence.Run({{0, "b"}});
    EXPECT_TRUE(rig.sent.empty()) << "b waits behind a";
    rig.Pass(500);
    EXPECT_EQ(rig.sent, (std::vector<std::string>{"a", "b"}));

    rig.sequence.Run({{250, "c"}});
    rig.sequence.Cancel();
    rig.Pass(300);
    EXPECT_EQ(rig.sent.size(), 2u);
    EXPECT_EQ(rig.loop.TimerCount(), 0u);
    {
        // The inner scope ends this sequence while loop and clock live on. A timer left behind
        // would call into a destroyed object during the Pass that follows.
        CTimedCommandSequence gone(rig.loop, rig.clock, [&](std::string_view c) { rig.sent.emplace_back(c); });
        gone.Run({{250, "d"}});
        EXPECT_EQ(rig.loop.TimerCount(), 1u);
    }
    EXPECT_EQ(rig.loop.TimerCount(), 0u);
    rig.Pass(300);
    EXPECT_EQ(rig.sent.size(), 2u);
}

TEST(TimedCommandSequence, TickCountWrapKeepsTheGap) {
    Rig rig;
    // This is 16 ms before a 32-bit count wraps, so the second 10 ms tick passes zero. The due
    // tick wraps to 234, and a plain "now >= due" comparison would send the step at once.
    rig.clock.SetTick(0xFFFFFFF0u);
    rig.sequence.Run({{250, "late"}});
    rig.Pass(240);
    EXPECT_TRUE(rig.sent.empty());
    rig.Pass(10);
    EXPECT_EQ(rig.sent, (std::vector<std::string>{"late"}));
}

TEST(RconArgumentGuard, RefusesTextThatCouldEndTheArgumentOrCommand) {
    struct Case {
        // A std::string built with an explicit length keeps the embedded NUL and the x after it. A
        // plain char pointer would end at "nul", which holds nothing to refuse.
        std::string text;
        bool safe;
    };
    // Quotes, semicolons and control characters, DEL included, are refused. Bytes above 0x7F must
    // pass, so a check on signed char must not mistake them for control characters.
    const Case cases[] = {
        {"Sarge", true},
        {"[ABC] Player (1)", true},
        {"\xc3\xa4rger", true},  // UTF-8 passes
        {"", true},
        {"x\"; quit; \"", false},
        {"a;b", false},
        {"a\"b", false},
        {"line\nbreak", false},
        {"cr\rhere", false},
        {std::string("nul\0x", 5), false},
        {"tab\there", false},
        {"del\x7f", false},
    };
    for (const Case& c : cases) EXPECT_EQ(rconguard::IsSafeArgument(c.text), c.safe) << c.text;
}

}  // namespace
