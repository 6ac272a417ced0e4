#pragma once
// Remote-console commands that must leave one after another with pauses
// between them (a ban list written a moment after the bans). Each step waits
// its delay after the step before it, timed on the injectable clock and
// checked from a short loop timer, so the window never blocks meanwhile.
// Steps still waiting when another server becomes the current one are
// dropped, so they never reach a server they were not meant for. A step that
// finishes or undoes the work on its own server (the ban list written after
// the bans, a log address taken back) goes to that server then, at once,
// with its own password and transport.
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
        bool ownServer = false;  // still goes to its server once another is current
    };
    using Send = std::function<void(std::string_view command)>;
    // The server the commands would go to now (any stable identity); unset:
    // always the same one.
    using Target = std::function<const void*()>;
    // A send that stays with the server current when it is made; unset:
    // own-server steps are dropped with the others.
    using Pin = std::function<Send()>;

    CTimedCommandSequence(platform::EventLoop& loop, const platform::Clock& clock, Send send, Target target = {},
                          Pin pin = {});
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
    // Drops the waiting steps, own-server steps too.
    void Cancel();

    // How often the timer looks at the clock.
    static constexpr int kPollMs = 10;

private:
    const void* CurrentTarget() const { return target_ ? target_() : nullptr; }
    void SendDue();
    // Another server is current: the own-server steps go to the run's server,
    // the others are dropped.
    void LeaveTarget();
    void StopTimer();

    platform::EventLoop& loop_;
    const platform::Clock& clock_;
    Send send_;
    Target target_;
    Pin pin_;
    const void* runTarget_ = nullptr;  // the target when the waiting steps were run
    Send pinned_;                      // to that target, once an own-server step waits
    std::deque<Step> steps_;
    uint32_t lastTick_ = 0;  // when the step before the first waiting one went
    platform::EventLoop::Id timer_ = 0;
    bool sending_ = false;
};

// The controller's current server, as a sequence's target.
CTimedCommandSequence::Target CurrentServerTarget(const CServerController& controller);
// Pins the controller's current server: the send goes to the entry the
// controller holds for its address when the command leaves (its password as
// it stands then), else to a copy of the entry as it was pinned.
CTimedCommandSequence::Pin PinCurrentServer(CServerController& controller);
