#pragma once
// A poll(2) loop whose timers run on a ManualClock: watches and posts are
// real, a timer fires only once the test has moved the clock past it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/HandlerScope.h"
#include "platform/PollEventLoop.h"

namespace testsupport {

class ManualTimerLoop final : public platform::EventLoop {
public:
    explicit ManualTimerLoop(const platform::ManualClock& clock) : clock_(clock) {}

    Id WatchFd(int fd, unsigned events, std::function<void(unsigned)> fn) override {
        return poll_.WatchFd(fd, events, std::move(fn));
    }
    void SetWatchEvents(Id watch, unsigned events) override { poll_.SetWatchEvents(watch, events); }
    void Unwatch(Id watch) override { poll_.Unwatch(watch); }
    void Post(std::function<void()> fn) override { poll_.Post(std::move(fn)); }
    int Run() override { return poll_.Run(); }
    void Quit(int code = 0) override { poll_.Quit(code); }

    Id AddTimer(int periodMs, std::function<void()> fn) override {
        if (periodMs <= 0) return 0;
        const Id id = next_++;
        timers_[id] = {uint32_t(periodMs), clock_.TickMs() + uint32_t(periodMs),
                       std::make_shared<std::function<void()>>(std::move(fn))};
        return id;
    }
    void RemoveTimer(Id timer) override { timers_.erase(timer); }

    // One round of the poll loop, then the timers due on the clock.
    void RunOnce(int timeoutMs) {
        poll_.RunOnce(timeoutMs);
        RunDueTimers();
    }
    // Each timer due by the clock fires once (one removed meanwhile does not).
    void RunDueTimers() {
        const uint32_t now = clock_.TickMs();
        std::vector<std::pair<Id, std::shared_ptr<std::function<void()>>>> due;
        for (auto& [id, timer] : timers_) {
            if (int32_t(now - timer.dueMs) < 0) continue;
            due.emplace_back(id, timer.fn);
            timer.dueMs = now + timer.periodMs;
        }
        for (auto& [id, fn] : due) {
            if (!timers_.count(id)) continue;
            platform::HandlerScope handler;
            (*fn)();
        }
    }
    size_t TimerCount() const { return timers_.size(); }

private:
    struct Timer {
        uint32_t periodMs;
        uint32_t dueMs;
        std::shared_ptr<std::function<void()>> fn;
    };

    const platform::ManualClock& clock_;
    platform::PollEventLoop poll_;
    std::map<Id, Timer> timers_;
    Id next_ = 1;
};

}  // namespace testsupport
