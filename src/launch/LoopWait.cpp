/*
 * Runs one wait at a time: a timer polls a condition, a watch may see a child process end, and
 * both lead to Resume, which posts the next step to the loop. Stop, which Until calls first,
 * raises the generation, so a post queued for an earlier wait does nothing.
 */
#include "launch/LoopWait.h"

#include <utility>

CLoopWait::~CLoopWait() {
    *alive_ = false;
    Stop();
}

void CLoopWait::Until(std::function<bool()> poll, std::function<void()> next) {
    Stop();
    next_ = std::move(next);
    waiting_ = true;
    timer_ = loop_.AddTimer(tickMs_, [this, poll = std::move(poll)] {
        if (waiting_ && poll()) Resume();
    });
}

void CLoopWait::Watch(platform::ChildProcess child) {
    child_ = std::move(child);
    exitWatch_ = std::make_unique<platform::ChildExitWatch>(loop_, *child_, [this] { Resume(); });
}

void CLoopWait::ForProgram(platform::ChildProcess child, const platform::Clock& clock, int limitMs,
                           std::function<void()> next) {
    const uint32_t start = clock.TickMs();
    // The unsigned subtraction keeps the elapsed time right when the tick counter wraps.
    Until([&clock, start, limitMs] { return clock.TickMs() - start >= uint32_t(limitMs); }, std::move(next));
    // Comes after Until, whose Stop would drop the child again.
    Watch(std::move(child));
}

void CLoopWait::Resume() {
    if (!waiting_) return;
    waiting_ = false;
    loop_.Post([this, alive = alive_, generation = generation_] {
        // A wait stopped or started again meanwhile is not this one.
        if (!*alive || generation != generation_) return;
        Stop();
        // next_ is emptied before the step runs, so the step can itself start another wait.
        if (next_) std::exchange(next_, {})();
    });
}

void CLoopWait::Stop() {
    ++generation_;
    waiting_ = false;
    if (timer_) loop_.RemoveTimer(std::exchange(timer_, 0));
    exitWatch_.reset();
    child_.reset();
}
