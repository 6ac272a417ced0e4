// poll and ppoll in front of the C library's: each call ends the calling
// thread's stretch, and its return starts the next. <poll.h> is left out: its
// inline checked forms would clash with these definitions.
#include "LoopStretch.h"

#include <dlfcn.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

struct pollfd;

namespace probe {
namespace {

thread_local LoopStretch* watch = nullptr;
thread_local int64_t returnedUs = -1;  // CPU time at the last wait's return

int64_t ThreadCpuUs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

void BeforeWait() {
    if (watch && returnedUs >= 0) watch->Add(ThreadCpuUs() - returnedUs);
}

void AfterWait() {
    if (!watch) return;
    const int saved = errno;
    returnedUs = ThreadCpuUs();
    errno = saved;
}

// The C library's function of that name.
template <typename F>
F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

template <typename F, typename... Args>
int Wait(F real, Args... args) {
    BeforeWait();
    const int result = real(args...);
    AfterWait();
    return result;
}

}  // namespace

LoopStretch::LoopStretch(int64_t overUs) : overUs_(overUs) {
    watch = this;
    returnedUs = -1;
}

LoopStretch::~LoopStretch() {
    if (watch == this) watch = nullptr;
}

void LoopStretch::Add(int64_t us) {
    longestUs_ = std::max(longestUs_, us);
    if (us > overUs_) ++over_;
}

}  // namespace probe

using nfds = unsigned long;

extern "C" int poll(pollfd* fds, nfds n, int timeout) {
    static const auto real = probe::Next<int (*)(pollfd*, nfds, int)>("poll");
    return probe::Wait(real, fds, n, timeout);
}

extern "C" int ppoll(pollfd* fds, nfds n, const timespec* timeout, const void* mask) {
    static const auto real = probe::Next<int (*)(pollfd*, nfds, const timespec*, const void*)>("ppoll");
    return probe::Wait(real, fds, n, timeout, mask);
}

extern "C" int __poll_chk(pollfd* fds, nfds n, int timeout, size_t length) {
    static const auto real = probe::Next<int (*)(pollfd*, nfds, int, size_t)>("__poll_chk");
    return probe::Wait(real, fds, n, timeout, length);
}

extern "C" int __ppoll_chk(pollfd* fds, nfds n, const timespec* timeout, const void* mask, size_t length) {
    static const auto real = probe::Next<int (*)(pollfd*, nfds, const timespec*, const void*, size_t)>("__ppoll_chk");
    return probe::Wait(real, fds, n, timeout, mask, length);
}
