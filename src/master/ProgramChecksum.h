#pragma once
// The CRC-32 of the running program's file, which the login carries. The
// file is tens of megabytes: it is read once, on a worker thread, and the
// value kept for the rest of the run, so a login never waits on the loop.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform {
class EventLoop;
}

namespace master {

class CProgramChecksum {
public:
    explicit CProgramChecksum(std::string path = "/proc/self/exe") : path_(std::move(path)) {}
    // Stops a running read (between pieces) and waits for the worker.
    ~CProgramChecksum();
    CProgramChecksum(const CProgramChecksum&) = delete;
    CProgramChecksum& operator=(const CProgramChecksum&) = delete;

    // Starts the read unless it ran or runs already. Loop thread.
    void Start();
    // The value once read (0 when the file could not be read).
    std::optional<uint32_t> Value() const;
    // done(value) runs on loop once the value is known: posted, also when it
    // is known already. Starts the read. The caller guards its own lifetime.
    void WhenReady(platform::EventLoop& loop, std::function<void(uint32_t)> done);

private:
    void Run();

    std::string path_;
    std::thread worker_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::optional<uint32_t> value_;
    std::vector<std::pair<platform::EventLoop*, std::function<void(uint32_t)>>> waiting_;
};

}  // namespace master
