/*
 * Runs plug-in calls on one worker thread so that a slow messenger does not block the event loop.
 * Run, Switch and Notify put requests into a shared queue, the worker takes them from the front,
 * calls each target and posts the completion back to the loop. The state's mutex guards the queue,
 * the counts and the flags, and is not held during a plug-in call; a second mutex, the gate,
 * covers callbacks from plug-ins into the host. Shutdown sets stop, closes the gate and then joins
 * or detaches the worker, which shares ownership of the state.
 */
#include "launch/MessengerSwitcher.h"

#include <algorithm>

#include "foundation/events/DebugLog.h"
#include "platform/EventLoop.h"

namespace {
// Points into the targets of the request being run, so it is valid only during the call.
thread_local const CMessengerSwitcher::Target* t_current = nullptr;
}

thread_local CMessengerSwitcher::State* CMessengerSwitcher::t_worker = nullptr;

CMessengerSwitcher::CMessengerSwitcher(platform::EventLoop& loop) : state_(std::make_shared<State>(loop)) {}

bool CMessengerSwitcher::Shutdown() {
    std::deque<Request> dropped;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stop) return !leftRunning_;
        state_->stop = true;
        // Read under the same lock that sets stop: a worker not running now cannot begin another
        // request, so joining it below is quick.
        leftRunning_ = state_->running;
        dropped.swap(state_->queue);
    }
    // A callback under way ends before this returns; later ones are refused.
    {
        // The mutex is released before the gate is taken, so a callback that holds the gate and
        // needs the mutex can still finish.
        std::lock_guard gate(state_->gate);
        state_->open = false;
    }
    state_->wake.notify_all();
    if (worker_.joinable()) {
        if (leftRunning_)
            worker_.detach();
        else
            worker_.join();  // it is waiting for work: it ends at once
    }
    return !leftRunning_;
}

const CMessengerSwitcher::Target* CMessengerSwitcher::Current() { return t_current; }

bool CMessengerSwitcher::WhileOpen(const std::function<void()>& fn) {
    State* state = t_worker;
    // Also the path for plug-in calls made on the loop thread when no worker could be started.
    if (!state) {
        fn();
        return true;
    }
    // Held while fn runs, and not recursive: fn must not call WhileOpen again on the worker.
    std::lock_guard gate(state->gate);
    if (!state->open) return false;
    fn();
    return true;
}

bool CMessengerSwitcher::IsBusy() const {
    std::lock_guard lock(state_->mutex);
    return state_->running || !state_->queue.empty();
}

size_t CMessengerSwitcher::Queued() const {
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
}

uint64_t CMessengerSwitcher::DroppedNotices() const {
    std::lock_guard lock(state_->mutex);
    return state_->droppedNotices;
}

void CMessengerSwitcher::Switch(std::vector<Target> targets, int leaving, std::optional<std::string> awayText,
                                bool hide, std::function<void()> done) {
    Run(
        std::move(targets),
        [leaving, awayText = std::move(awayText), hide](const Target& target) {
            // A missing away text is passed as null, distinct from an empty one. The string lives
            // in the stored call, so the pointer holds throughout ApplyState.
            if (target.functions.ApplyState)
                target.functions.ApplyState(leaving, awayText ? awayText->c_str() : nullptr, hide ? 1 : 0);
        },
        std::move(done));
}

void CMessengerSwitcher::Run(std::vector<Target> targets, Call call, std::function<void()> done) {
    Queue({std::move(targets), std::move(call), std::move(done)});
}

void CMessengerSwitcher::Notify(std::vector<Target> targets, int kind, Call call) {
    Request dropped;
    uint64_t droppedCount = 0;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stop) return;
        size_t& queued = state_->notices[kind];
        // The count follows the queue under the same lock, so at the limit an entry of this kind
        // is there to be found. With 32 waiting, the oldest goes, the count drops to 31 and Queue
        // brings it back to 32. Other requests keep their order.
        if (queued >= kMaxNoticesPerKind) {
            const auto oldest = std::find_if(state_->queue.begin(), state_->queue.end(),
                                             [kind](const Request& request) { return request.kind == kind; });
            dropped = std::move(*oldest);  // freed outside the lock
            state_->queue.erase(oldest);
            --queued;
            droppedCount = ++state_->droppedNotices;
        }
    }
    if (droppedCount && TraceWorthy(droppedCount))
        ConsoleTrace("Plug-in notifications dropped while a messenger was busy: %llu\n",
                     static_cast<unsigned long long>(droppedCount));
    Queue({std::move(targets), std::move(call), {}, kind});
}

void CMessengerSwitcher::Queue(Request request) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stop) return;
        if (request.kind != kNotANotice) ++state_->notices[request.kind];
        state_->queue.push_back(std::move(request));
    }
    // Just the loop thread touches worker_, so it needs no lock. The request is already queued
    // when the thread starts, so the worker finds it even without a wake-up.
    if (!worker_.joinable()) {
        try {
            worker_ = std::thread([state = state_] { Work(state); });
        } catch (const std::system_error&) {
            // No thread: this one calls, as before there were workers.
            Request request;
            {
                std::lock_guard lock(state_->mutex);
                // With no worker to take from the queue, the last entry is the request pushed
                // above.
                request = std::move(state_->queue.back());
                state_->queue.pop_back();
                if (request.kind != kNotANotice) --state_->notices[request.kind];
            }
            // The targets are called right here, but the completion is still posted, so done does
            // not run inside the caller.
            RunRequest(request, nullptr);
            Complete(state_, std::move(request.done));
            return;
        }
    }
    state_->wake.notify_one();
}

void CMessengerSwitcher::RunRequest(Request& request, State* state) {
    for (const Target& target : request.targets) {
        if (state) {
            // Checked before each target, so a shutdown during one plug-in's call skips the
            // targets after it.
            std::lock_guard lock(state->mutex);
            if (state->stop) return;
        }
        t_current = &target;
        request.call(target);
        t_current = nullptr;
    }
}

void CMessengerSwitcher::Work(const std::shared_ptr<State>& state) {
    t_worker = state.get();
    for (;;) {
        Request request;
        {
            std::unique_lock lock(state->mutex);
            // The condition is tested before sleeping, so a notification sent while the worker was
            // busy is not lost.
            state->wake.wait(lock, [&] { return state->stop || !state->queue.empty(); });
            if (state->stop) return;
            request = std::move(state->queue.front());
            state->queue.pop_front();
            if (request.kind != kNotANotice) --state->notices[request.kind];
            // Set under the lock that removed the request, so IsBusy has no moment in which the
            // request is neither queued nor running.
            state->running = true;
        }
        RunRequest(request, state.get());
        std::lock_guard lock(state->mutex);
        state->running = false;
        if (state->stop) return;
        // Under the lock: a shutdown, after which the loop may go, waits for
        // the post.
        Complete(state, std::move(request.done));
    }
}

void CMessengerSwitcher::Complete(const std::shared_ptr<State>& state, std::function<void()> done) {
    if (!done) return;
    // A completion still queued on the loop at a shutdown does not run.
    state->loop.Post([state, done = std::move(done)] {
        bool stopped;
        {
            std::lock_guard lock(state->mutex);
            stopped = state->stop;
        }
        // Called after the lock is released, because done may queue a new request, which takes the
        // same mutex.
        if (!stopped) done();
    });
}
