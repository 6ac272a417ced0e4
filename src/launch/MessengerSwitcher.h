#pragma once
// Runs the messenger plug-ins' switches on a worker thread of its own. A
// switch drives another program's windows and waits up to the message
// windows' time-out per request, so a stopped messenger would hold the loop
// for seconds at a join and at the return. Requests run one after another
// in the order they were asked (the return's switch after the join's), and
// each request's completion is posted back to the loop.
//
// The plug-in ABI is plain C: a request carries the plug-in's ApplyState
// and its name, so the worker touches no host state. While the worker is
// inside a plug-in, Current() names it, so the host's callbacks serve that
// plug-in's values without looking at the host's list.
#include <condition_variable>
#include <deque>
#include <functional>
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
        QvoxBool (*apply)(int leaving, const char* awayText, QvoxBool hide) = nullptr;
    };

    explicit CMessengerSwitcher(platform::EventLoop& loop) : loop_(loop) {}
    // Drops the requests not begun and waits for the one running.
    ~CMessengerSwitcher();
    CMessengerSwitcher(const CMessengerSwitcher&) = delete;
    CMessengerSwitcher& operator=(const CMessengerSwitcher&) = delete;

    // Queues one switch of every target; done (may be empty) runs on the
    // loop once they all returned. Loop thread.
    void Switch(std::vector<Target> targets, int leaving, std::optional<std::string> awayText, bool hide,
                std::function<void()> done);
    // Requests queued or running.
    bool IsBusy() const;

    // The target the calling thread is switching; null on any other thread.
    static const Target* Current();

private:
    struct Request {
        std::vector<Target> targets;
        int leaving = 0;
        std::optional<std::string> awayText;
        bool hide = false;
        std::function<void()> done;
    };
    void Run();

    platform::EventLoop& loop_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Request> queue_;
    bool running_ = false;  // a request is being switched
    bool stop_ = false;
    std::thread worker_;
};
