/*
 * Folds a file piece by piece into a CRC-32 and hands the result to callbacks on their event
 * loops. WhenReady queues a callback and starts the worker; Run publishes the value and empties
 * the queue. value_ and waiting_ are shared under mutex_, but worker_ has no lock, so Start,
 * WhenReady and the destructor belong on one thread.
 */
#include "master/ProgramChecksum.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "foundation/data/Crc32.h"
#include "platform/EventLoop.h"

namespace master {

CProgramChecksum::~CProgramChecksum() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
}

void CProgramChecksum::Start() {
    if (worker_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        if (value_) return;
    }
    try {
        worker_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // No thread: no checksum, as for a file that cannot be read.
        Run();
    }
}

std::optional<uint32_t> CProgramChecksum::Value() const {
    std::lock_guard lock(mutex_);
    return value_;
}

void CProgramChecksum::WhenReady(platform::EventLoop& loop, std::function<void(uint32_t)> done) {
    {
        // Run sets the value and takes the queue under this same lock, so a callback is either
        // posted here or found there, not lost between.
        std::lock_guard lock(mutex_);
        if (value_) {
            loop.Post([done = std::move(done), value = *value_] { done(value); });
            return;
        }
        waiting_.emplace_back(&loop, std::move(done));
    }
    // Called after the lock is released: Start takes mutex_ itself, and so does Run when no thread
    // could be made.
    Start();
}

void CProgramChecksum::Run() {
    uint32_t crc = 0;
    // Never blocks on a FIFO; anything but a regular file has no checksum.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const CCrc32 crc32;
        auto buffer = std::make_unique_for_overwrite<unsigned char[]>(CCrc32::kPieceSize);
        uint32_t running = 0xFFFFFFFF;
        bool ok = true;
        for (;;) {
            if (stop_) {
                ok = false;
                break;
            }
            const ssize_t n = ::read(fd, buffer.get(), CCrc32::kPieceSize);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0) break;
            crc32.Update(buffer.get(), size_t(n), running);
        }
        // An empty file gives 0xFFFFFFFF ^ 0xFFFFFFFF = 0, the same value as an unreadable one.
        if (ok) crc = running ^ 0xFFFFFFFF;
    }
    if (fd >= 0) ::close(fd);
    std::vector<std::pair<platform::EventLoop*, std::function<void(uint32_t)>>> waiting;
    {
        std::lock_guard lock(mutex_);
        value_ = crc;
        waiting.swap(waiting_);
    }
    for (auto& [loop, done] : waiting) loop->Post([done = std::move(done), crc] { done(crc); });
}

}  // namespace master
