#pragma once
// Downloads one URL at a time into memory on a worker thread. The owner (the
// loop thread) either polls IsRunning/GetProgress/IsFinished, or passes a
// completion that the worker posts to the event loop when it ends; either way
// it reads GetError/GetData and then calls CancelDownload to make the object
// ready for the next download.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform {
class EventLoop;
}

class CDownloadThread {
public:
    // A body longer than this ends the download with an error rather than
    // filling memory.
    static constexpr size_t kMaxDataBytes = size_t{64} << 20;

    CDownloadThread();
    // Cancels a running download.
    ~CDownloadThread();
    CDownloadThread(const CDownloadThread&) = delete;
    CDownloadThread& operator=(const CDownloadThread&) = delete;

    // Starts downloading url. False while a download runs (nothing changes) or
    // when no thread can be started. When loop and onDone are given, onDone
    // runs on loop once the worker has ended, unless CancelDownload or another
    // StartDownload came first. Call from the loop thread.
    bool StartDownload(const std::string& url, platform::EventLoop* loop = nullptr,
                       std::function<void()> onDone = {});
    // Limits of the downloads started from now on: establishing the
    // connection, and the whole transfer (0: no limit; a stall still ends it).
    void SetTimeouts(int connectMs, int totalMs) {
        connectMs_ = connectMs;
        totalMs_ = totalMs;
    }
    // Stops a running download, waits for the worker and empties url, error,
    // progress and data.
    void CancelDownload();

    // True from StartDownload until the worker has ended.
    bool IsRunning() const { return running_.load(); }
    // Set when the worker has ended.
    bool IsFinished() const { return finished_.load(); }
    // 0..100; 50 while data arrives without a known length.
    int GetProgress() const { return progress_.load(); }

    // Copies taken under the lock. Error is "HTTP Error: <status>" for a status
    // outside 200..299 (data then holds the page), else the transfer's failure,
    // else empty.
    std::string GetError() const;
    std::string GetUrl() const;
    std::string GetData() const;

private:
    struct Multi;
    struct Transfer;

    // The worker's whole job.
    void InitInstance(platform::EventLoop* loop, std::function<void()> onDone,
                      std::weak_ptr<const uint64_t> generation, uint64_t ticket);
    void Perform(Transfer& transfer);
    // Once the response's header has arrived: the length and the status.
    void TakeHeader(Transfer& transfer);
    static size_t OnBody(char* bytes, size_t size, size_t count, void* context);
    void SetError(const std::string& text);

    mutable std::mutex lock_;  // guards url_, error_, data_
    std::string url_;
    std::string error_;
    std::string data_;

    // Set on the loop thread before the worker starts.
    long connectMs_ = 30'000;
    long totalMs_ = 0;

    std::atomic<bool> finished_{false};  // also the request to stop
    std::atomic<bool> running_{false};
    std::atomic<int> progress_{0};

    // Counts starts and cancels on the loop thread, so a completion posted for
    // an earlier download is dropped.
    std::shared_ptr<uint64_t> generation_;
    std::unique_ptr<Multi> multi_;  // lets CancelDownload wake the worker
    std::thread thread_;
};
