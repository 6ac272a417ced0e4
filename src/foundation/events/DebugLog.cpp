#include "foundation/events/DebugLog.h"

#include "foundation/text/Str.h"
#include "foundation/events/TimeMs.h"
#include "platform/Clock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <filesystem>

constinit CDebugLog g_DebugLog;

CDebugLog::CDebugLog(const std::string& fileName) { Open(fileName); }

CDebugLog::~CDebugLog() { Close(); }

namespace {

// Close-on-exec: the descriptor must not leak into games and tools the
// program starts. Non-blocking open and a type check: a FIFO or device in
// the log's place is refused at once (the program logs to stderr only)
// instead of hanging the start. size: the bytes the file holds.
FILE* OpenForAppend(const std::string& fileName, size_t& size) {
    FILE* file = nullptr;
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd >= 0) {
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fcntl(fd, F_SETFL, O_WRONLY | O_APPEND) == 0) {
            file = fdopen(fd, "a");
            size = static_cast<size_t>(st.st_size);
        }
        if (!file) ::close(fd);
    }
    return file;
}

}  // namespace

bool CDebugLog::Open(const std::string& fileName) {
    size_t size = 0;
    FILE* file = OpenForAppend(fileName, size);
    std::lock_guard lock(mutex_);
    if (file_) fclose(file_);
    file_ = file;
    fileName_ = std::make_unique<std::string>(fileName);
    size_ = size;
    return file != nullptr;
}

void CDebugLog::SetMaxBytes(size_t bytes) {
    std::lock_guard lock(mutex_);
    maxBytes_ = std::max<size_t>(bytes, 1);
}

void CDebugLog::RollOver() {
    fclose(file_);
    std::error_code ignored;
    std::filesystem::rename(*fileName_, *fileName_ + ".1", ignored);
    size_ = 0;
    file_ = OpenForAppend(*fileName_, size_);
}

void CDebugLog::Close() {
    std::lock_guard lock(mutex_);
    if (file_) fclose(file_);
    file_ = nullptr;
}

bool CDebugLog::IsOpen() const {
    std::lock_guard lock(mutex_);
    return file_ != nullptr;
}

void CDebugLog::Write(const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteV(format, args);
    va_end(args);
}

void CDebugLog::WriteV(const char* format, va_list args) {
    if (!IsOpen()) return;
    char message[kMaxLine + 1];
    int n = vsnprintf(message, sizeof message, format, args);
    if (n < 0) return;

    int64_t unixMs = CTimeMs::Now() - platform::kUnixEpochMs1601;
    time_t seconds = static_cast<time_t>(unixMs >= 0 ? unixMs / 1000 : (unixMs - 999) / 1000);
    tm local{};
    localtime_r(&seconds, &local);
    // 07/04/05 18:30:05: two-digit year as the log has always had it.
    char stamp[48];
    snprintf(stamp, sizeof stamp, "%02d/%02d/%02d %02d:%02d:%02d", local.tm_mon + 1, local.tm_mday,
             local.tm_year % 100, local.tm_hour, local.tm_min, local.tm_sec);

    // The message goes in as text, never as a format again.
    char line[kMaxLine + 1];
    int len = snprintf(line, sizeof line, "%s: %s", stamp, message);
    if (len < 0) return;
    Append(line, std::min(static_cast<size_t>(len), kMaxLine));
}

void CDebugLog::WriteRaw(const char* format, ...) {
    if (!IsOpen()) return;
    va_list args;
    va_start(args, format);
    std::string text = StrFormatV(format, args);
    va_end(args);
    Append(text.data(), text.size());
}

void CDebugLog::Append(const char* data, size_t size) {
    std::lock_guard lock(mutex_);
    if (!file_) return;
    if (size_ + size > maxBytes_ && size_ > 0) {
        RollOver();
        if (!file_) return;
    }
    size = std::min(size, maxBytes_ - std::min(size_, maxBytes_));
    fwrite(data, 1, size, file_);
    fflush(file_);
    size_ += size;
}

namespace {
std::atomic<int> g_consoleFd{-1};
std::mutex g_consoleMutex;
}  // namespace

void ConsoleTrace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    ConsoleTraceV(format, args);
    va_end(args);
}

void ConsoleTraceV(const char* format, va_list args) {
    if (g_consoleFd.load(std::memory_order_relaxed) < 0) return;
    std::string text = StrFormatV(format, args);
    // One lock around the whole text so traces of several threads never mix.
    std::lock_guard lock(g_consoleMutex);
    int fd = g_consoleFd.load(std::memory_order_relaxed);
    for (size_t done = 0; fd >= 0 && done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}

void OpenConsole(int fd) {
    std::lock_guard lock(g_consoleMutex);
    g_consoleFd.store(fd);
}

void CloseConsole() {
    std::lock_guard lock(g_consoleMutex);
    g_consoleFd.store(-1);
}

bool IsConsoleOpen() { return g_consoleFd.load() >= 0; }
