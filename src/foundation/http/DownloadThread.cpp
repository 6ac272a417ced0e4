/*
 * Runs one transfer at a time on a worker thread and collects the body in memory. StartDownload
 * resets the shared state and launches InitInstance, which calls Perform to drive libcurl; libcurl
 * hands the body to OnBody, and TakeHeader turns the response status into error text. The threads
 * share url, error and data under lock_, and the flags and progress as atomics. The owner sets
 * finished_ to ask a running worker to stop; the worker sets it to report its end.
 */
#include "foundation/http/DownloadThread.h"

#include "foundation/http/CurlSupport.h"
#include "foundation/events/DebugLog.h"
#include "platform/EventLoop.h"

#include <algorithm>
#include <system_error>

using curlsupport::EasyHandle;

namespace {

// Mirrors the platform client's flags: never from a cache, FTP passive and
// binary (libcurl's defaults for FTP).
constexpr const char* kProtocols = "http,https,ftp,ftps";
constexpr long kStallSeconds = 60;  // no byte for this long ends the transfer
constexpr size_t kMaxErrorLength = 255;

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

// One multi handle per object, kept across downloads: its poll can be woken
// from the loop thread, so a cancel never waits for network traffic.
struct CDownloadThread::Multi {
    CURLM* handle = curl_multi_init();
    ~Multi() {
        if (handle) curl_multi_cleanup(handle);
    }
};

// What the worker knows about the transfer in progress.
struct CDownloadThread::Transfer {
    CDownloadThread* owner = nullptr;
    CURL* easy = nullptr;
    bool headerTaken = false;
    int64_t length = 0;      // Content-Length; 0 when unknown
    std::string abortError;  // why OnBody refused more data
};

CDownloadThread::CDownloadThread() : generation_(std::make_shared<uint64_t>(0)) {}

// Joins the worker before any member goes away; destroying a std::thread that is still joinable
// would terminate the program.
CDownloadThread::~CDownloadThread() { CancelDownload(); }

bool CDownloadThread::StartDownload(const std::string& url, platform::EventLoop* loop,
                                    std::function<void()> onDone) {
    if (running_) return false;
    // Required even after a normal end: assigning to a joinable std::thread terminates the
    // program.
    if (thread_.joinable()) thread_.join();  // an ended worker nobody cancelled
    if (!multi_) {
        curlsupport::GlobalInit();
        auto multi = std::make_unique<Multi>();
        if (!multi->handle) return false;
        multi_ = std::move(multi);
    }
    {
        std::lock_guard guard(lock_);
        url_ = url;
        error_.clear();
        data_.clear();
    }
    finished_ = false;
    progress_ = 0;
    // The count tells completions apart: a first start gives ticket 1, a cancel moves the count to
    // 2 and the next start to 3, so a completion still queued with ticket 1 does nothing.
    uint64_t ticket = ++*generation_;
    // Set before the thread exists, because a short download could otherwise clear the flag first
    // and leave it stuck at true.
    running_ = true;
    try {
        thread_ = std::thread(&CDownloadThread::InitInstance, this, loop, std::move(onDone),
                              std::weak_ptr<const uint64_t>(generation_), ticket);
    } catch (const std::system_error&) {
        running_ = false;
        return false;
    }
    return true;
}

void CDownloadThread::CancelDownload() {
    // The stop flag goes up before the wake-up, so the woken worker sees it. libcurl remembers a
    // wake-up sent outside curl_multi_poll and lets the next poll return at once, so no cancel is
    // lost in between.
    finished_ = true;
    if (multi_) curl_multi_wakeup(multi_->handle);
    if (thread_.joinable()) thread_.join();
    {
        std::lock_guard guard(lock_);
        url_.clear();
        error_.clear();
        std::string().swap(data_);  // give a large body's memory back
    }
    finished_ = false;
    progress_ = 0;
    ++*generation_;
}

std::string CDownloadThread::GetError() const {
    std::lock_guard guard(lock_);
    return error_;
}

std::string CDownloadThread::GetUrl() const {
    std::lock_guard guard(lock_);
    return url_;
}

std::string CDownloadThread::GetData() const {
    std::lock_guard guard(lock_);
    return data_;
}

void CDownloadThread::SetError(const std::string& text) {
    std::lock_guard guard(lock_);
    error_ = text;
}

void CDownloadThread::InitInstance(platform::EventLoop* loop, std::function<void()> onDone,
                                   std::weak_ptr<const uint64_t> generation, uint64_t ticket) {
    Transfer transfer;
    transfer.owner = this;
    Perform(transfer);

    // Reached after success, failure and cancel alike, so 100 means ended, not succeeded. Both
    // values are stored before running_ is cleared, so an owner polling for the end finds them in
    // place.
    progress_ = 100;
    finished_ = true;
    size_t size;
    {
        std::lock_guard guard(lock_);
        size = data_.size();
    }
    ConsoleTrace("Download finished (%zu Bytes)\n", size);
    running_ = false;
    // Nothing of this object is touched after running_ is cleared: the owner
    // may start the next download or destroy it from now on.
    if (loop && onDone) {
        // The task does not capture this, just a weak reference to the count: once the object is
        // destroyed, lock() yields null and onDone is skipped.
        loop->Post([generation = std::move(generation), ticket, onDone = std::move(onDone)] {
            auto current = generation.lock();
            if (current && *current == ticket) onDone();
        });
    }
}

void CDownloadThread::Perform(Transfer& transfer) {
    const std::string url = GetUrl();
    ConsoleTrace("Started download: %s\n", url.c_str());

    auto fail = [this](std::string text) {
        if (text.size() > kMaxErrorLength) text.resize(kMaxErrorLength);
        SetError(text);
        ConsoleTrace("Download Error: %s\n", text.c_str());
    };
    if (curlsupport::HasControlByte(url)) return fail("The URL holds a control character");

    EasyHandle easy = curlsupport::NewEasyHandle();
    if (!easy) return fail("Out of memory");
    transfer.easy = easy.get();
    char errorBuffer[CURL_ERROR_SIZE];
    curlsupport::SetCommonOptions(easy.get(), kProtocols, errorBuffer);
    std::unique_ptr<curl_slist, SlistDeleter> headers(
        curl_slist_append(curl_slist_append(nullptr, "Cache-Control: no-cache"), "Pragma: no-cache"));
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &CDownloadThread::OnBody);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT_MS, connectMs_);
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, totalMs_);
    curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_TIME, kStallSeconds);

    CURLM* multi = multi_->handle;
    CURLMcode added = curl_multi_add_handle(multi, easy.get());
    if (added != CURLM_OK) return fail(curl_multi_strerror(added));

    CURLcode result = CURLE_OK;
    std::string multiError;
    bool done = false;
    // Each turn lets libcurl do the work that is ready, then sleeps in poll for up to a second or
    // until traffic or a wake-up. The transfer's result comes from its DONE message, so the queue
    // is read before deciding to wait.
    while (!finished_ && !done) {
        int stillRunning = 0;
        CURLMcode code = curl_multi_perform(multi, &stillRunning);
        if (code == CURLM_OK) {
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy.get()) {
                    result = message->data.result;
                    done = true;
                }
            }
            if (done || stillRunning == 0) break;
            code = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        if (code != CURLM_OK) {
            multiError = curl_multi_strerror(code);
            break;
        }
    }
    // The multi handle outlives this call, so the easy handle must leave it before being freed at
    // the end of the scope.
    curl_multi_remove_handle(multi, easy.get());

    if (finished_) return;  // cancelled: the owner wants nothing reported
    // A response without a body never reached OnBody, so its status is taken here. This precedes
    // the failure checks so that a transfer error replaces the status text.
    if (!transfer.headerTaken && curlsupport::ResponseCode(easy.get()) != 0) TakeHeader(transfer);
    if (!multiError.empty()) return fail(multiError);
    if (result != CURLE_OK) {
        return fail(transfer.abortError.empty() ? curlsupport::FailureText(result, errorBuffer)
                                                : transfer.abortError);
    }
}

void CDownloadThread::TakeHeader(Transfer& transfer) {
    transfer.headerTaken = true;
    transfer.length = std::max<int64_t>(curlsupport::ContentLength(transfer.easy), 0);
    ConsoleTrace("FileSize: %lld\n", static_cast<long long>(transfer.length));
    if (!curlsupport::IsHttpTransfer(transfer.easy)) {
        ConsoleTrace("Err: %s\n", "No HTTP status for this URL");
        return;
    }
    std::string text = curlsupport::HttpStatusError(curlsupport::ResponseCode(transfer.easy));
    if (!text.empty()) {
        SetError(text);
        ConsoleTrace("%s\n", text.c_str());
    }
}

size_t CDownloadThread::OnBody(char* bytes, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    CDownloadThread& self = *transfer.owner;
    if (self.finished_) return 0;  // stop requested
    if (!transfer.headerTaken) self.TakeHeader(transfer);

    const size_t n = size * count;
    size_t total;
    {
        std::lock_guard guard(self.lock_);
        // Subtracting from the limit cannot wrap, since data_ never grows past it. With 67108000
        // bytes held, 864 more are accepted and 865 are refused. Returning 0 makes libcurl fail
        // with a general write error, so the real reason goes into abortError.
        if (n > kMaxDataBytes - self.data_.size()) {
            transfer.abortError =
                "The download is larger than " + std::to_string(kMaxDataBytes >> 20) + " MiB";
            return 0;
        }
        self.data_.append(bytes, n);
        total = self.data_.size();
    }
    if (transfer.length > 0) {
        // 1500 bytes of 6000 give 25; the cap keeps the value in range when more bytes arrive than
        // were announced.
        self.progress_ = static_cast<int>(
            std::min<uint64_t>(100, uint64_t{total} * 100 / static_cast<uint64_t>(transfer.length)));
    } else {
        self.progress_ = 50;
    }
    return n;
}
