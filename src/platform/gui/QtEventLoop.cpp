/*
 * Runs fd callbacks, timer callbacks and posted functions from Qt's event dispatch. Watches and
 * timers live in maps under ids from one counter, and their Qt signals carry only the id, so an
 * activation for an entry already removed finds nothing and is ignored. All three kinds of
 * callback go through Call, whose depth count decides whether a removed notifier or timer is
 * destroyed at once or parked.
 */
#include "platform/gui/QtEventLoop.h"

#include <poll.h>

#include <QEventLoop>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

#include "platform/HandlerScope.h"

namespace platform {

QtEventLoop::QtEventLoop() = default;

QtEventLoop::~QtEventLoop() {
    if (running_) running_->exit(0);
}

// Counts nested callbacks, as when one runs an inner event loop. From depth 2 the inner return
// leaves 1 and keeps the retired objects, since the outer callback may belong to one of them; the
// return to 0 frees them, also when fn throws.
template <class Fn>
void QtEventLoop::Call(const Fn& fn) {
    struct Depth {
        QtEventLoop* loop;
        ~Depth() {
            if (--loop->depth_ == 0) {
                loop->retiredWatches_.clear();
                loop->retiredTimers_.clear();
            }
        }
    };
    ++depth_;
    Depth guard{this};
    fn();
}

EventLoop::Id QtEventLoop::WatchFd(int fd, unsigned events, std::function<void(unsigned)> fn) {
    Id id = nextId_++;
    Watch& w = watches_[id];
    w.fd = fd;
    w.events = events;
    w.fn = std::make_shared<std::function<void(unsigned)>>(std::move(fn));
    ApplyEvents(id, w);
    return id;
}

void QtEventLoop::ApplyEvents(Id id, Watch& w) {
    auto apply = [&](std::unique_ptr<QSocketNotifier>& n, QSocketNotifier::Type type, bool on) {
        // Disabled, not deleted, because a callback may change its own watch while the notifier is
        // still emitting.
        if (!on) {
            if (n) n->setEnabled(false);
            return;
        }
        if (!n) {
            n = std::make_unique<QSocketNotifier>(w.fd, type);
            QObject::connect(n.get(), &QSocketNotifier::activated, &context_, [this, id] { OnActivated(id); });
        }
        n->setEnabled(true);
    };
    apply(w.read, QSocketNotifier::Read, w.events & Readable);
    apply(w.write, QSocketNotifier::Write, w.events & Writable);
}

void QtEventLoop::SetWatchEvents(Id watch, unsigned events) {
    auto it = watches_.find(watch);
    if (it == watches_.end()) return;
    it->second.events = events;
    ApplyEvents(watch, it->second);
}

void QtEventLoop::Unwatch(Id watch) {
    auto it = watches_.find(watch);
    if (it == watches_.end()) return;
    Watch w = std::move(it->second);
    watches_.erase(it);
    if (w.read) w.read->setEnabled(false);
    if (w.write) w.write->setEnabled(false);
    // Outside a callback w dies here with its notifiers; inside one they must outlive the signal
    // that may be on the stack.
    if (depth_ > 0) retiredWatches_.push_back(std::move(w));
}

void QtEventLoop::OnActivated(Id id) {
    auto it = watches_.find(id);
    if (it == watches_.end()) return;
    const Watch& w = it->second;
    // The notifier says only "something happened"; ask the fd what it was.
    pollfd p{w.fd, 0, 0};
    if (w.events & Readable) p.events |= POLLIN;
    if (w.events & Writable) p.events |= POLLOUT;
    // The result is 0 when an earlier handler already took what was there; the callback is then
    // not run.
    if (poll(&p, 1, 0) <= 0) return;
    unsigned ready = 0;
    if (p.revents & POLLIN) ready |= Readable;
    if (p.revents & POLLOUT) ready |= Writable;
    // poll reports these three unasked, so a watch for Readable alone can get Error, and gets both
    // when data is left after a hang-up.
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) ready |= Error;
    if (!ready) return;
    auto fn = w.fn;  // the callback may unwatch itself
    HandlerScope handler;
    Call([&] { (*fn)(ready); });
}

EventLoop::Id QtEventLoop::AddTimer(int periodMs, std::function<void()> fn) {
    // Ids start at 1, so 0 names no timer and passing it to RemoveTimer does nothing.
    if (periodMs <= 0) return 0;
    Id id = nextId_++;
    Timer& t = timers_[id];
    t.fn = std::make_shared<std::function<void()>>(std::move(fn));
    t.timer = std::make_unique<QTimer>();
    t.timer->setTimerType(Qt::PreciseTimer);
    t.timer->setInterval(periodMs);
    QObject::connect(t.timer.get(), &QTimer::timeout, &context_, [this, id] { OnTimeout(id); });
    t.timer->start();
    return id;
}

void QtEventLoop::RemoveTimer(Id timer) {
    auto it = timers_.find(timer);
    if (it == timers_.end()) return;
    Timer t = std::move(it->second);
    timers_.erase(it);
    t.timer->stop();
    if (depth_ > 0) retiredTimers_.push_back(std::move(t));
}

void QtEventLoop::OnTimeout(Id id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    auto fn = it->second.fn;
    HandlerScope handler;
    Call([&] { (*fn)(); });
}

void QtEventLoop::Post(std::function<void()> fn) {
    // A posted call is a handler too: it comes from a datagram, a timer or
    // another thread, and a box that waited there would nest the loop.
    QMetaObject::invokeMethod(
        &context_,
        [this, fn = std::move(fn)] {
            HandlerScope handler;
            Call(fn);
        },
        Qt::QueuedConnection);
}

int QtEventLoop::Run() {
    QEventLoop loop;
    running_ = &loop;
    int code = loop.exec();
    running_ = nullptr;
    return code;
}

void QtEventLoop::Quit(int code) {
    // Has an effect only while Run executes, and code becomes Run's return value.
    if (running_) running_->exit(code);
}

}  // namespace platform
