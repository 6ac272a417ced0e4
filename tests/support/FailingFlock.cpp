#include "support/FailingFlock.h"

#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {
std::atomic<int> g_flockError{0};
}  // namespace

void testsupport::SetFlockError(int err) { g_flockError.store(err); }

// Takes the place of the C library's flock in this program.
extern "C" int flock(int fd, int operation) __THROW {
    if (const int err = g_flockError.load()) {
        errno = err;
        return -1;
    }
    return int(syscall(SYS_flock, fd, operation));
}
