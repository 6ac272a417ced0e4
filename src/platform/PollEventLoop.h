#pragma once
#include "platform/EventLoop.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// EventLoop on poll(2) with an eventfd to wake it for posted work. Timers run
// on the monotonic clock and keep their phase; a timer that falls behind by a
// whole period skips the missed ticks rather than firing a burst.
class PollEventLoop final : public EventLoop {
public:
    PollEventLoop();
    ~PollEventLoop() override;

    Id WatchFd(int fd, unsigned events, std::function<void(unsigned)> fn) override;
    void SetWatchEvents(Id watch, unsigned events) override;
    void Unwatch(Id watch) override;
    Id AddTimer(int periodMs, std::function<void()> fn) override;
    void RemoveTimer(Id timer) override;
    void Post(std::function<void()> fn) override;
    int Run() override;
    void Quit(int code = 0) override;

    // One round: waits at most timeoutMs (-1 = until something happens) and
    // dispatches what is ready. For tests that step the loop by hand.
    void RunOnce(int timeoutMs);

private:
    struct Watch {
        Id id;
        int fd;
        unsigned events;
        std::shared_ptr<std::function<void(unsigned)>> fn;
    };
    struct Timer {
        Id id;
        int64_t periodNs;
        int64_t dueNs;
        std::shared_ptr<std::function<void()>> fn;
    };

    void RunPosted();
    void RunTimers();
    int MsToNextTimer() const;

    int wakeFd_ = -1;
    Id nextId_ = 1;
    std::vector<Watch> watches_;
    std::vector<Timer> timers_;
    std::mutex postMutex_;
    std::vector<std::function<void()>> posted_;
    std::atomic<bool> quit_{false};
    std::atomic<int> exitCode_{0};
};

}  // namespace platform
