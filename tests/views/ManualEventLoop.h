#pragma once
// An event loop whose timers run only when the test says so.
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/EventLoop.h"

namespace viewtest {

class ManualEventLoop : public platform::EventLoop {
public:
    Id WatchFd(int, unsigned, std::function<void(unsigned)>) override { return 0; }
    void SetWatchEvents(Id, unsigned) override {}
    void Unwatch(Id) override {}
    Id AddTimer(int, std::function<void()> fn) override {
        timers_[next_] = std::make_shared<std::function<void()>>(std::move(fn));
        return next_++;
    }
    void RemoveTimer(Id timer) override { timers_.erase(timer); }
    // At once, unless queuePosts holds them for RunPosted.
    void Post(std::function<void()> fn) override {
        if (queuePosts)
            posted_.push_back(std::move(fn));
        else
            fn();
    }
    int Run() override { return 0; }
    void Quit(int) override {}

    // Runs every timer once (a timer removed meanwhile is skipped).
    void FireTimers() {
        auto copy = timers_;
        for (auto& [id, fn] : copy)
            if (timers_.count(id)) (*fn)();
    }
    size_t TimerCount() const { return timers_.size(); }
    // Runs the held posts, and those they post, in order.
    void RunPosted() {
        while (!posted_.empty()) {
            std::function<void()> fn = std::move(posted_.front());
            posted_.erase(posted_.begin());
            fn();
        }
    }
    size_t PostedCount() const { return posted_.size(); }
    bool queuePosts = false;

private:
    std::map<Id, std::shared_ptr<std::function<void()>>> timers_;
    Id next_ = 1;
    std::vector<std::function<void()>> posted_;
};

}  // namespace viewtest
