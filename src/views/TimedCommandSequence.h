#pragma once
// Remote-console commands that must leave one after another with pauses
// between them (a ban list written a moment after the bans). Each step waits
// its delay after the step before it, timed on the injectable clock and
// checked from a short loop timer, so the window never blocks meanwhile.
// Steps still waiting when another server becomes the current one are
// dropped: a ban list written 250 ms later belongs to the server banned on.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/EventLoop.h"

class CServerController;

class CTimedCommandSequence {
public:
    struct Step {
        uint32_t delayMs = 0;  // after the step before (or after Run)
        std::string command;
    };
    using Send = std::function<void(std::string_view command)>;
    // The server the commands would go to now (any stable identity); unset:
    // always the same one.
    using Target = std::function<const void*()>;

    CTimedCommandSequence(platform::EventLoop& loop, const platform::Clock& clock, Send send, Target target = {});
    // Sends to the controller's current server as the user's own commands.
    CTimedCommandSequence(platform::EventLoop& loop, const platform::Clock& clock, CServerController& controller);
    // Steps still waiting are dropped.
    ~CTimedCommandSequence();
    CTimedCommandSequence(const CTimedCommandSequence&) = delete;
    CTimedCommandSequence& operator=(const CTimedCommandSequence&) = delete;

    // Appends the steps behind any still waiting; the leading steps without
    // a delay go at once when nothing waits before them.
    void Run(std::vector<Step> steps);
    size_t Waiting() const { return steps_.size(); }
    // Drops the waiting steps.
    void Cancel();

    // How often the timer looks at the clock.
    static constexpr int kPollMs = 10;

private:
    const void* CurrentTarget() const { return target_ ? target_() : nullptr; }
    void SendDue();
    void StopTimer();

    platform::EventLoop& loop_;
    const platform::Clock& clock_;
    Send send_;
    Target target_;
    const void* runTarget_ = nullptr;  // the target when the waiting steps were run
    std::deque<Step> steps_;
    uint32_t lastTick_ = 0;  // when the step before the first waiting one went
    platform::EventLoop::Id timer_ = 0;
    bool sending_ = false;
};

// The controller's current server, as a sequence's target.
CTimedCommandSequence::Target CurrentServerTarget(const CServerController& controller);
