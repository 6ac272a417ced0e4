#pragma once
#include "platform/EventLoop.h"

#include <QObject>

#include <memory>
#include <unordered_map>
#include <vector>

class QEventLoop;
class QSocketNotifier;
class QTimer;

namespace platform {

// EventLoop on Qt's event dispatcher, so that windows and the program's own
// work share one thread: QSocketNotifier for fd watches (readiness read back
// with poll() so errors are told apart), precise QTimers, queued calls for
// Post. Needs a QCoreApplication; create and use it on that thread.
class QtEventLoop final : public EventLoop {
public:
    QtEventLoop();
    ~QtEventLoop() override;

    Id WatchFd(int fd, unsigned events, std::function<void(unsigned)> fn) override;
    void SetWatchEvents(Id watch, unsigned events) override;
    void Unwatch(Id watch) override;
    Id AddTimer(int periodMs, std::function<void()> fn) override;
    void RemoveTimer(Id timer) override;
    void Post(std::function<void()> fn) override;
    int Run() override;
    void Quit(int code = 0) override;

private:
    struct Watch {
        int fd;
        unsigned events;
        std::unique_ptr<QSocketNotifier> read, write;
        std::shared_ptr<std::function<void(unsigned)>> fn;
    };
    struct Timer {
        std::unique_ptr<QTimer> timer;
        std::shared_ptr<std::function<void()>> fn;
    };

    void ApplyEvents(Id id, Watch& w);
    void OnActivated(Id id);
    void OnTimeout(Id id);
    template <class Fn>
    void Call(const Fn& fn);

    Id nextId_ = 1;
    std::unordered_map<Id, Watch> watches_;
    std::unordered_map<Id, Timer> timers_;
    // Notifiers and timers removed by their own callback die after it returns.
    std::vector<Watch> retiredWatches_;
    std::vector<Timer> retiredTimers_;
    int depth_ = 0;
    QObject context_;  // receives posted calls; destroyed with pending ones
    QEventLoop* running_ = nullptr;
};

}  // namespace platform
