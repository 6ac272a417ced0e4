#pragma once
// The master-server search of Vantor lists: one TCP connection to the
// master's list port for one download, on a worker thread so the windows
// keep running. The request carries the list's search; the reply is a u32
// total length and a scrambled body of server records or of an error text.
//
// The loop thread starts, cancels and polls the download; the worker writes
// progress, the outcome and, last, done (release), unless it was cancelled.
// Results and the error text are read only once done was seen (acquire), and
// a new worker starts only after the last one ended, so they have one writer
// at a time.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "master/MasterCodec.h"
#include "model/MasterSearch.h"
#include "model/ServerList.h"

namespace master {

// The request's fields before scrambling, at most
// CServerListDownloadThread::kRequestBytes: the texts that do not fit are
// cut, the last one first.
std::string BuildListRequest(const CMasterSearchParams& search, std::string_view gameName);

// Records a search keeps, far more than any real master sends: a reply of up
// to kMaxReplyBytes could hold millions.
inline constexpr size_t kMaxListRecords = 200'000;

// Steps of reading a received reply (its u32 total length first); false with
// the error text when it gives no records. The reply is unscrambled in place.
// leftOut (when given): the whole records past kMaxListRecords, not taken.
bool ReadListReply(std::string& reply, std::vector<MasterServerListEntry>& records, std::string& error,
                   size_t* leftOut = nullptr);

// The records of an unscrambled body of kind LIST_REPLY_SERVERS (after its
// kind byte), at most max; a record cut short ends them. The number of whole
// records the body holds.
size_t ReadListRecords(std::string_view records, std::vector<MasterServerListEntry>& out,
                       size_t max = kMaxListRecords);

inline constexpr const char* kListReplyTooShort = "ERROR: Invalid Server Data (1)";
inline constexpr const char* kListReplyWrongLength = "ERROR: Invalid Server Data (2)";
inline constexpr const char* kListReplyInvalidType = "ERROR: Invalid Data Type";

class CServerListDownloadThread final : public IMasterSearchDownload, public IMasterSearchResult {
public:
    static constexpr size_t kRequestBytes = 256;
    static constexpr size_t kChunkBytes = 256;
    // A longer reply is refused before it is buffered.
    static constexpr uint32_t kMaxReplyBytes = 64u << 20;
    // The longest wait before the worker looks at busy again.
    static constexpr int kSliceMs = 200;
    static constexpr int kConnectTimeoutMs = 10'000;
    static constexpr int kSilenceTimeoutMs = 30'000;
    // The whole download, however the bytes trickle in.
    static constexpr int kTotalTimeoutMs = 120'000;
    // String ids of the texts that are the program's own.
    static constexpr unsigned kNoAnswerTextId = 63380;   // "ERROR: The master server did not answer"
    static constexpr unsigned kNoAddressTextId = 63381;  // "ERROR: No master server address"
    static constexpr unsigned kTooSlowTextId = 64150;    // "ERROR: The master server did not send the whole list in time"

    struct Services {
        // The master's IPv4 in network order; 0 or kIpNone while unknown.
        // Called on the loop thread when a download starts.
        std::function<uint32_t()> masterAddress;
        // The list port; unset: MasterTcpPort().
        std::function<uint16_t()> port;
        // The short name of a game kind; unset: the game table's id.
        std::function<std::string(uint32_t game)> gameName;
        // Unset: DefaultRandomByte.
        RandomByteSource randomByte;
        int connectTimeoutMs = kConnectTimeoutMs;
        int silenceTimeoutMs = kSilenceTimeoutMs;
        int totalTimeoutMs = kTotalTimeoutMs;
    };

    explicit CServerListDownloadThread(Services services);
    // Cancels a running download and waits for its worker.
    ~CServerListDownloadThread() override;
    CServerListDownloadThread(const CServerListDownloadThread&) = delete;
    CServerListDownloadThread& operator=(const CServerListDownloadThread&) = delete;

    // --- IMasterSearchDownload ---
    // False while busy or while the worker of an earlier download (also a
    // cancelled one) still runs; an ended worker is joined.
    bool IsIdle() const override;
    // Busy, not done, progress 0, no results, a copy of the search; false
    // when a worker still runs or the thread could not be started.
    bool StartDownload(const CMasterSearchParams& params) override;

    // --- IMasterSearchResult ---
    bool IsBusy() const override { return (state_.load() & kBusy) != 0; }
    bool IsDone() const override { return (state_.load(std::memory_order_acquire) & kDone) != 0; }
    int GetProgress() const override { return progress_.load(std::memory_order_relaxed); }
    void ClearBusy() override { state_.fetch_and(uint8_t(~kBusy)); }
    // After done: why the download failed; empty when it succeeded.
    std::string GetError() const override { return failed_ ? error_ : std::string(); }
    // After done.
    const std::vector<MasterServerListEntry>& GetResult() const override { return results_; }
    // After done: records of the reply past kMaxListRecords.
    size_t GetLeftOut() const override { return leftOut_; }
    // Clears busy and done at once and wakes the worker, whose outcome is
    // then not taken.
    void Cancel() override;

    // After done.
    bool Failed() const { return failed_; }
    // Bytes of the reply received so far by the running worker.
    uint64_t ReceivedBytes() const { return received_.load(std::memory_order_acquire); }
    const CMasterSearchParams& Search() const { return search_; }

private:
    void Run();
    bool Download();
    // Each false with the error text set unless the download was cancelled.
    bool Connect(int fd);
    bool SendRequest(int fd);
    bool Receive(int fd, std::string& reply);
    bool Fail(std::string text);
    bool Cancelled() const { return !IsBusy(); }

    Services services_;
    // busy and done in one word, so that the worker sets done only while
    // still busy: a download cancelled meanwhile stays not done.
    enum : uint8_t { kBusy = 1, kDone = 2 };
    std::atomic<uint8_t> state_{0};
    std::atomic<int> progress_{0};
    std::atomic<uint64_t> received_{0};

    // Written on the loop thread before the worker starts.
    CMasterSearchParams search_;
    std::string gameName_;
    uint32_t masterIp_ = 0;
    uint16_t masterPort_ = 0;
    std::string noAnswerText_;
    std::string noAddressText_;
    std::string tooSlowText_;
    // Steady milliseconds at which the running download gives up.
    int64_t totalDeadline_ = 0;

    // Written by the worker before done.
    bool failed_ = false;
    std::string error_;
    std::vector<MasterServerListEntry> results_;
    size_t leftOut_ = 0;

    // The worker's socket, so that Cancel can shut it down; -1 while none.
    std::mutex socketMutex_;
    int socket_ = -1;

    std::atomic<bool> running_{false};
    mutable std::thread worker_;
};

}  // namespace master
