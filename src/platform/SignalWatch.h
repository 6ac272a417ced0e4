#pragma once
// Turns termination signals into a call on the loop thread: the handler only
// writes the signal number into a pipe that the loop watches.
#include "platform/EventLoop.h"

#include <csignal>
#include <functional>
#include <initializer_list>
#include <vector>

namespace platform {

class SignalWatch {
public:
    // onSignal runs on the loop thread and must not destroy this watch.
    // One instance at a time; throws std::runtime_error when the pipe or a
    // handler cannot be set up.
    SignalWatch(EventLoop& loop, std::function<void(int signal)> onSignal,
                std::initializer_list<int> signals = {SIGTERM, SIGINT});
    // Restores the previous handlers.
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

private:
    void Drain();
    void Release();

    EventLoop& loop_;
    std::function<void(int)> onSignal_;
    int pipe_[2] = {-1, -1};
    EventLoop::Id watch_ = 0;
    std::vector<std::pair<int, struct sigaction>> previous_;
};

}  // namespace platform
