#pragma once
// The waiting step of a sequence on the event loop (a launch, a return): the
// condition is polled every tick, a watched program's end also ends the wait,
// and the sequence goes on from the loop, never inside the timer or watch
// that ended the wait, so that step can take them down.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "platform/Process.h"

class CLoopWait {
public:
    CLoopWait(platform::EventLoop& loop, int tickMs) : loop_(loop), tickMs_(tickMs) {}
    ~CLoopWait();
    CLoopWait(const CLoopWait&) = delete;
    CLoopWait& operator=(const CLoopWait&) = delete;

    // Polls every tick until poll gives true, then runs next from the loop.
    void Until(std::function<bool()> poll, std::function<void()> next);
    // The wait also ends when child ends; the child is kept until then.
    void Watch(platform::ChildProcess child);
    // Waits for a started program to end, at most limitMs of clock.
    void ForProgram(platform::ChildProcess child, const platform::Clock& clock, int limitMs,
                    std::function<void()> next);
    // Ends the wait now; next runs from the loop.
    void Resume();
    // Ends the wait without going on.
    void Stop();

private:
    platform::EventLoop& loop_;
    const int tickMs_;
    platform::EventLoop::Id timer_ = 0;
    bool waiting_ = false;
    uint64_t generation_ = 0;
    std::function<void()> next_;
    std::optional<platform::ChildProcess> child_;
    std::unique_ptr<platform::ChildExitWatch> exitWatch_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
