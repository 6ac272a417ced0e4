/*
 * Runs callbacks for ready descriptors, due timers and posted work on the thread that calls Run.
 * Each round polls the wake descriptor and the watches until the nearest timer is due, then runs
 * posted work, ready watches and timers in that order. Post fills a locked queue and writes to the
 * eventfd, so other threads may use it; the watch and timer lists have no lock and belong to the
 * loop's thread.
 */
#include "platform/PollEventLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <stdexcept>

#include "platform/HandlerScope.h"

namespace platform {

namespace {
int64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
}  // namespace

PollEventLoop::PollEventLoop() {
    // Non-blocking, so that reading an unset counter or writing to a full one returns at once.
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) throw std::runtime_error("eventfd failed");
}

PollEventLoop::~PollEventLoop() { close(wakeFd_); }

EventLoop::Id PollEventLoop::WatchFd(int fd, unsigned events, std::function<void(unsigned)> fn) {
    Id id = nextId_++;
    // The callback is shared so that a running one outlives its own removal from the list.
    watches_.push_back({id, fd, events, std::make_shared<std::function<void(unsigned)>>(std::move(fn))});
    return id;
}

// Events of 0 pause the watch without losing its id or callback.
void PollEventLoop::SetWatchEvents(Id watch, unsigned events) {
    for (auto& w : watches_)
        if (w.id == watch) w.events = events;
}

void PollEventLoop::Unwatch(Id watch) {
    std::erase_if(watches_, [watch](const Watch& w) { return w.id == watch; });
}

EventLoop::Id PollEventLoop::AddTimer(int periodMs, std::function<void()> fn) {
    // Ids start at 1, so 0 tells the caller that no timer was made.
    if (periodMs <= 0) return 0;
    Id id = nextId_++;
    int64_t period = int64_t(periodMs) * 1'000'000;
    timers_.push_back({id, period, MonotonicNs() + period, std::make_shared<std::function<void()>>(std::move(fn))});
    return id;
}

void PollEventLoop::RemoveTimer(Id timer) {
    std::erase_if(timers_, [timer](const Timer& t) { return t.id == timer; });
}

void PollEventLoop::Post(std::function<void()> fn) {
    {
        // Queued before the wake-up is written; the other way round, the loop could wake, find
        // nothing and sleep again with the work still waiting.
        std::lock_guard lock(postMutex_);
        posted_.push_back(std::move(fn));
    }
    uint64_t one = 1;
    ssize_t n = write(wakeFd_, &one, sizeof one);
    (void)n;  // a full counter still wakes the loop
}

void PollEventLoop::RunPosted() {
    uint64_t count;
    // The read resets the counter and must come before the swap. A Post in between then costs one
    // spare wake-up; after the swap, the read could swallow the wake-up of work still queued.
    ssize_t n = read(wakeFd_, &count, sizeof count);
    (void)n;
    std::vector<std::function<void()>> work;
    {
        std::lock_guard lock(postMutex_);
        // The work runs outside the lock, so a callback may call Post itself; what it adds waits
        // for the next round.
        work.swap(posted_);
    }
    // Handlers, as in the Qt loop: nothing posted may wait for the user.
    HandlerScope handler;
    for (auto& fn : work) fn();
}

// -1 means no timer, which poll takes as no limit. With 1.2 ms left the result is 2.
int PollEventLoop::MsToNextTimer() const {
    if (timers_.empty()) return -1;
    int64_t now = MonotonicNs();
    int64_t due = INT64_MAX;
    for (const auto& t : timers_) due = std::min(due, t.dueNs);
    if (due <= now) return 0;
    // Round up so a wake-up never comes before the deadline.
    return static_cast<int>(std::min<int64_t>((due - now + 999'999) / 1'000'000, INT_MAX));
}

void PollEventLoop::RunTimers() {
    int64_t now = MonotonicNs();
    // Due callbacks are collected first, since running one may add or remove timers and so
    // invalidate a loop over timers_.
    std::vector<std::pair<Id, std::shared_ptr<std::function<void()>>>> due;
    for (auto& t : timers_) {
        if (t.dueNs > now) continue;
        due.emplace_back(t.id, t.fn);
        // Counting from the due time keeps the rhythm: with a period of 100 ms, a timer due at
        // 1000 and run at 1030 is next due at 1100. Run at 1250 instead, it is next due at 1350.
        t.dueNs += t.periodNs;
        if (t.dueNs <= now) t.dueNs = now + t.periodNs;  // fell behind: skip, do not burst
    }
    for (auto& [id, fn] : due) {
        // A callback may have removed a later timer of this round.
        if (std::any_of(timers_.begin(), timers_.end(), [id = id](const Timer& t) { return t.id == id; })) {
            HandlerScope handler;
            (*fn)();
        }
    }
}

void PollEventLoop::RunOnce(int timeoutMs) {
    std::vector<pollfd> fds;
    std::vector<Id> ids;
    fds.reserve(watches_.size() + 1);
    fds.push_back({wakeFd_, POLLIN, 0});
    for (const auto& w : watches_) {
        short ev = 0;
        if (w.events & Readable) ev |= POLLIN;
        if (w.events & Writable) ev |= POLLOUT;
        // A paused watch stays out of poll(), which would report its errors anyway.
        fds.push_back({ev ? w.fd : -1, ev, 0});
        ids.push_back(w.id);
    }
    int timerMs = MsToNextTimer();
    // A negative value means no limit, so a plain minimum would be wrong: -1 with a timer in 30 ms
    // must wait 30, not forever.
    int wait = timerMs < 0 ? timeoutMs : (timeoutMs < 0 ? timerMs : std::min(timeoutMs, timerMs));
    int n = poll(fds.data(), fds.size(), wait);
    // An interrupted poll is no error: dispatch is skipped, but timers still run.
    if (n < 0 && errno != EINTR) throw std::runtime_error("poll failed");
    if (n > 0) {
        if (fds[0].revents) RunPosted();
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            unsigned ready = 0;
            if (fds[i].revents & POLLIN) ready |= Readable;
            if (fds[i].revents & POLLOUT) ready |= Writable;
            // poll reports these even when not asked for, so a callback can get Error whatever
            // events it watches.
            if (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) ready |= Error;
            // Look the watch up again: an earlier callback may have removed it.
            auto it = std::find_if(watches_.begin(), watches_.end(),
                                   [id = ids[i - 1]](const Watch& w) { return w.id == id; });
            if (it == watches_.end()) continue;
            // This copy keeps the function alive if the callback unwatches itself or adds a watch
            // that moves the list.
            auto fn = it->fn;
            {
                HandlerScope handler;
                (*fn)(ready);
            }
            // After Quit, the remaining ready watches and this round's timers are not run.
            if (quit_) return;
        }
    }
    RunTimers();
}

int PollEventLoop::Run() {
    // Cleared so that the loop can run again after an earlier Quit.
    quit_ = false;
    while (!quit_) RunOnce(-1);
    return exitCode_;
}

void PollEventLoop::Quit(int code) {
    // Stored before quit_, so Run finds the right code once it sees the flag.
    exitCode_ = code;
    quit_ = true;
    // Quit may come from another thread's posted work; make sure poll returns.
    Post([] {});
}

}  // namespace platform
