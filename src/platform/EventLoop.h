#pragma once
// The one event loop that owns all program state: file-descriptor watches,
// periodic timers and thread-safe posting of work. A poll() implementation
// serves headless runs and tests; the Qt one lives in platform/gui.
#include <cstdint>
#include <functional>

namespace platform {

class EventLoop {
public:
    using Id = uint64_t;  // 0 is never a valid id
    enum : unsigned { Readable = 1, Writable = 2, Error = 4 };

    virtual ~EventLoop() = default;

    // Calls fn(ready) on the loop thread while fd is ready for any of events
    // (Readable|Writable); Error comes without asking. A watch set to no
    // events is paused and hears nothing, errors included. The caller keeps the fd.
    virtual Id WatchFd(int fd, unsigned events, std::function<void(unsigned ready)> fn) = 0;
    virtual void SetWatchEvents(Id watch, unsigned events) = 0;
    // Safe to call from inside the watch's own callback.
    virtual void Unwatch(Id watch) = 0;

    // Calls fn every periodMs milliseconds until removed; 0 when refused.
    virtual Id AddTimer(int periodMs, std::function<void()> fn) = 0;
    virtual void RemoveTimer(Id timer) = 0;

    // Runs fn on the loop thread soon. The only call that is safe from any thread.
    virtual void Post(std::function<void()> fn) = 0;

    // Runs until Quit; returns its code.
    virtual int Run() = 0;
    virtual void Quit(int code = 0) = 0;
};

}  // namespace platform
