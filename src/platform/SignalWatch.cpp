/*
 * Carries signals from the asynchronous handler to ordinary code on the loop thread. The
 * constructor publishes the pipe's write end in a process-wide atomic before it installs the
 * handlers, so they have a target from their first call. Drain hands each byte to the callback,
 * and Release undoes the setup for both the destructor and a failed sigaction.
 */
#include "platform/SignalWatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>

namespace platform {

namespace {
std::atomic<int> g_writeFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void OnSignal(int signal) {
    // write may change errno, and the handler can interrupt code between a failed call and its
    // look at errno.
    int saved = errno;
    unsigned char byte = static_cast<unsigned char>(signal);
    int fd = g_writeFd.load();
    if (fd >= 0) {
        ssize_t n = write(fd, &byte, 1);  // a full pipe already holds a wake-up
        (void)n;
    }
    errno = saved;
}
}  // namespace

SignalWatch::SignalWatch(EventLoop& loop, std::function<void(int)> onSignal, std::initializer_list<int> signals)
    : loop_(loop), onSignal_(std::move(onSignal)) {
    if (g_writeFd.load() >= 0) throw std::logic_error("a SignalWatch exists already");
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2 failed");
    g_writeFd.store(pipe_[1]);
    watch_ = loop_.WatchFd(pipe_[0], EventLoop::Readable, [this](unsigned) { Drain(); });
    for (int signal : signals) {
        struct sigaction action {}, old{};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (sigaction(signal, &action, &old) != 0) {
            Release();
            throw std::runtime_error("sigaction failed");
        }
        previous_.emplace_back(signal, old);
    }
}

SignalWatch::~SignalWatch() { Release(); }

void SignalWatch::Release() {
    // Newest first: for a signal listed twice the second saved action is OnSignal itself, so the
    // original has to be restored last.
    for (auto it = previous_.rbegin(); it != previous_.rend(); ++it) sigaction(it->first, &it->second, nullptr);
    previous_.clear();
    g_writeFd.store(-1);
    if (watch_) loop_.Unwatch(watch_);
    watch_ = 0;
    for (int& fd : pipe_) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

void SignalWatch::Drain() {
    unsigned char signals[64];
    ssize_t n;
    // The non-blocking read ends the loop with -1 once the pipe is empty; 70 waiting bytes come as
    // 64 and 6.
    while ((n = read(pipe_[0], signals, sizeof signals)) > 0)
        for (ssize_t i = 0; i < n; ++i) onSignal_(signals[i]);
}

}  // namespace platform
