#pragma once
// The one thread that calls the messenger plug-ins' functions once the
// program runs. A switch drives another program's windows and waits up to
// the message windows' time-out per request, so a stopped messenger would
// hold the loop for seconds at a join and at the return; and a plug-in's
// one frame must not be entered from two threads. Requests run one after
// another in the order they were asked (the return's switch after the
// join's, a stored choice after the switch asked before it), and each
// request's completion is posted back to the loop.
//
// The plug-in ABI is plain C: a request carries the plug-ins' functions and
// names, so the worker touches no host state. While the worker is inside a
// plug-in, Current() names it, so the host's callbacks serve that plug-in's
// values without looking at the host's list.
//
// Notices (what the plug-ins are told of: every datagram among them) wait
// in a bounded queue: while a plug-in holds the thread, at most
// kMaxNoticesPerKind of each kind wait, a newer one taking the place of the
// oldest, and the dropped ones are counted.
//
// Shutting down drops the requests not begun and never waits for a plug-in
// that does not return: the program ends with it.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "launch/PluginApi.h"

namespace platform {
class EventLoop;
}

class CMessengerSwitcher {
public:
    struct Target {
        int id = 0;
        std::string name;
        PluginFunctions functions{};
    };
    // One plug-in's part of a request; worker thread.
    using Call = std::function<void(const Target&)>;

    explicit CMessengerSwitcher(platform::EventLoop& loop);
    ~CMessengerSwitcher() { Shutdown(); }
    CMessengerSwitcher(const CMessengerSwitcher&) = delete;
    CMessengerSwitcher& operator=(const CMessengerSwitcher&) = delete;

    // Queues call for every target, in order; done (may be empty) runs on the
    // loop once they all returned. Loop thread.
    void Run(std::vector<Target> targets, Call call, std::function<void()> done);
    // Queues call for every target as a notice of its kind (no completion).
    // Loop thread.
    static constexpr size_t kMaxNoticesPerKind = 32;
    void Notify(std::vector<Target> targets, int kind, Call call);
    // ApplyState of every target.
    void Switch(std::vector<Target> targets, int leaving, std::optional<std::string> awayText, bool hide,
                std::function<void()> done);
    // Requests queued or running.
    bool IsBusy() const;
    // Requests queued and not begun.
    size_t Queued() const;
    // Notices dropped for newer ones of their kind.
    uint64_t DroppedNotices() const;

    // Drops the requests not begun; from then on nothing is posted to the
    // loop. Returns at once: false when a plug-in call was under way, which
    // ends on its own (its library must stay loaded). Loop thread; a later
    // call gives the first one's answer.
    bool Shutdown();

    // The target the calling thread is inside; null on any other thread.
    static const Target* Current();
    // On the worker: runs fn unless the switcher was shut down, and a
    // shutdown waits for fn to end, so a callback from a plug-in reaches the
    // host only while it lives. Elsewhere fn simply runs. False when refused.
    static bool WhileOpen(const std::function<void()>& fn);

private:
    static constexpr int kNotANotice = -1;
    struct Request {
        std::vector<Target> targets;
        Call call;
        std::function<void()> done;
        int kind = kNotANotice;
    };
    // What the worker shares with the switcher; the worker keeps it alive
    // after a shutdown that did not wait for it.
    struct State {
        explicit State(platform::EventLoop& l) : loop(l) {}
        platform::EventLoop& loop;  // untouched once stop is set
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Request> queue;
        std::map<int, size_t> notices;  // queued, by kind
        uint64_t droppedNotices = 0;
        bool running = false;  // a request is under way
        bool stop = false;
        // Held by the plug-ins' callbacks into the host (WhileOpen).
        std::mutex gate;
        bool open = true;
    };
    // Queues the request and wakes the worker, started on first need.
    void Queue(Request request);
    static void Work(const std::shared_ptr<State>& state);
    // Calls each target in turn; state: the worker's, to stop between them.
    static void RunRequest(Request& request, State* state);
    // Posts done to the loop, to run there unless shut down by then.
    static void Complete(const std::shared_ptr<State>& state, std::function<void()> done);

    // The state of the worker that is the calling thread.
    static thread_local State* t_worker;

    std::shared_ptr<State> state_;
    std::thread worker_;
    bool leftRunning_ = false;
};
