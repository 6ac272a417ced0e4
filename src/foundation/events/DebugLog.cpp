#include "foundation/events/DebugLog.h"

#include "foundation/text/Str.h"
#include "foundation/text/TextConvert.h"
#include "foundation/events/TimeMs.h"
#include "platform/Clock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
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

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendHex(std::string& out, uint8_t byte) {
    out += "\\x";
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 15];
}

// Whether a reader may act on the character: U+0080 to U+009F (a terminal
// may take U+009B as the start of a command), the line and paragraph
// separators U+2028 and U+2029 (a reader that honours them shows a forged
// line), and the direction marks, embeddings, overrides and isolates
// U+061C, U+200E, U+200F, U+202A to U+202E and U+2066 to U+2069 (they
// reorder what is around them).
bool IsActingCharacter(uint32_t codePoint) {
    return (codePoint >= 0x80 && codePoint <= 0x9F) || codePoint == 0x061C || codePoint == 0x200E ||
           codePoint == 0x200F || (codePoint >= 0x2028 && codePoint <= 0x202E) ||
           (codePoint >= 0x2066 && codePoint <= 0x2069);
}

// text with its control bytes escaped; line feeds pass when keepLineFeeds.
// A byte outside any UTF-8 character passes but NEL and CSI (0x85, 0x9B),
// which a terminal reading Latin-1 acts on.
void AppendEscaped(std::string& out, std::string_view text, bool keepLineFeeds) {
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t byte = uint8_t(text[i]);
        uint32_t codePoint = 0;
        if (byte == '\n' && keepLineFeeds) {
            out += '\n';
        } else if (byte < 0x20 || byte == 0x7F) {
            AppendHex(out, byte);
        } else if (byte < 0x80) {
            out += char(byte);
        } else if (const size_t length = DecodeUtf8At(text, i, codePoint)) {
            if (IsActingCharacter(codePoint))
                for (size_t k = 0; k < length; ++k) AppendHex(out, uint8_t(text[i + k]));
            else
                out.append(text.substr(i, length));
            i += length - 1;
        } else if (byte == 0x85 || byte == 0x9B) {
            AppendHex(out, byte);
        } else {
            out += char(byte);
        }
    }
}

// "MM/DD/YY HH:MM:SS: message" in local time, at most kMaxLine characters;
// a line feed the message ends with stays when the line is cut.
std::string StampedLine(std::string_view message) {
    int64_t unixMs = CTimeMs::Now() - platform::kUnixEpochMs1601;
    time_t seconds = static_cast<time_t>(unixMs >= 0 ? unixMs / 1000 : (unixMs - 999) / 1000);
    tm local{};
    localtime_r(&seconds, &local);
    // 07/04/05 18:30:05: two-digit year as the log has always had it.
    char stamp[48];
    snprintf(stamp, sizeof stamp, "%02d/%02d/%02d %02d:%02d:%02d", local.tm_mon + 1, local.tm_mday,
             local.tm_year % 100, local.tm_hour, local.tm_min, local.tm_sec);
    std::string line = std::string(stamp) + ": ";
    line += message;
    if (line.size() > CDebugLog::kMaxLine) {
        const bool lineFeed = message.ends_with('\n');
        line = CutUtf8(line, CDebugLog::kMaxLine - (lineFeed ? 1 : 0));
        if (lineFeed) line += '\n';
    }
    return line;
}

}  // namespace

std::string LogText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendEscaped(out, text, false);
    return out;
}

std::string TitleText(std::string_view bytes) {
    std::string text = LogText(DisplayTextToUtf8(bytes));
    return text.size() <= kMaxTitleTextBytes ? text : CutUtf8(text, kMaxTitleTextBytes) + "...";
}

bool TraceWorthy(uint64_t before, uint64_t now) {
    for (uint64_t mark = 1; mark <= now; mark *= 10) {
        if (mark > before) return true;
        if (mark > UINT64_MAX / 10) break;
    }
    return false;
}

bool CDebugLog::Open(const std::string& fileName) {
    std::lock_guard lock(mutex_);
    if (file_) fclose(file_);
    fileName_ = std::make_unique<std::string>(fileName);
    size_ = 0;
    file_ = OpenForAppend(fileName, size_);
    rolledOver_ = false;
    // The last run's lines count towards the cap, but a run that starts on
    // a file past half of it would roll it over with little of its own in:
    // the file goes on as the last run's ".2", and the run's head gets the
    // room the first roll-over keeps in ".1".
    if (file_ && size_ > maxBytes_ / 2) StartNewFile(".2");
    if (held_) {
        const std::unique_ptr<std::string> held = std::move(held_);
        AppendLocked(held->data(), held->size());
        if (heldDropped_ > 0) {
            const std::string note =
                StampedLine(std::to_string(heldDropped_) + " lines written before the log opened are not kept\n");
            AppendLocked(note.data(), note.size());
        }
    }
    return file_ != nullptr;
}

void CDebugLog::HoldUntilOpen() {
    std::lock_guard lock(mutex_);
    if (file_ || held_) return;
    held_ = std::make_unique<std::string>();
    heldDropped_ = 0;
}

void CDebugLog::SetMaxBytes(size_t bytes) {
    std::lock_guard lock(mutex_);
    maxBytes_ = std::max<size_t>(bytes, 1);
}

void CDebugLog::StartNewFile(const char* suffix) {
    fclose(file_);
    std::error_code ignored;
    std::filesystem::rename(*fileName_, *fileName_ + suffix, ignored);
    size_ = 0;
    file_ = OpenForAppend(*fileName_, size_);
}

void CDebugLog::RollOver() {
    std::error_code ignored;
    if (!rolledOver_) std::filesystem::remove(*fileName_ + ".2", ignored);
    StartNewFile(rolledOver_ ? ".2" : ".1");
    if (!file_) return;
    if (rolledOver_) {
        const std::string name = std::filesystem::path(*fileName_).filename().string();
        const std::string note =
            StampedLine("Continued from " + name + ".2; this run's first lines are in " + name + ".1\n");
        fwrite(note.data(), 1, note.size(), file_);
        size_ = note.size();
    }
    rolledOver_ = true;
}

void CDebugLog::Close() {
    std::lock_guard lock(mutex_);
    if (file_) fclose(file_);
    file_ = nullptr;
    held_.reset();
}

bool CDebugLog::IsOpen() const {
    std::lock_guard lock(mutex_);
    return file_ != nullptr;
}

bool CDebugLog::Taking() const {
    std::lock_guard lock(mutex_);
    return file_ || held_;
}

void CDebugLog::Write(const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteV(format, args);
    va_end(args);
}

void CDebugLog::WriteV(const char* format, va_list args) {
    if (!Taking()) return;
    // One byte past the cap: it tells whether the cut falls in a character.
    char formatted[kMaxLine + 2];
    int n = vsnprintf(formatted, sizeof formatted, format, args);
    if (n < 0) return;
    // A message cut short ends before the character the cut fell in, and
    // keeps the line feed its format ends with, so the next message does
    // not join its line.
    const bool cut = size_t(n) > kMaxLine;
    std::string_view text(formatted, std::min(size_t(n), kMaxLine + 1));
    if (cut) text = text.substr(0, CutUtf8(text, kMaxLine).size());
    const size_t formatLength = strlen(format);
    const bool lineFeed = cut ? formatLength > 0 && format[formatLength - 1] == '\n' : text.ends_with('\n');
    if (lineFeed && !cut) text.remove_suffix(1);
    std::string message;
    message.reserve(text.size() + 1);
    AppendEscaped(message, text, false);
    if (lineFeed) message += '\n';

    // The message goes in as text, never as a format again.
    const std::string line = StampedLine(message);
    Append(line.data(), line.size());
}

void CDebugLog::WriteRaw(const char* format, ...) {
    if (!Taking()) return;
    va_list args;
    va_start(args, format);
    std::string text = StrFormatV(format, args);
    va_end(args);
    Append(text.data(), text.size());
}

void CDebugLog::Append(const char* data, size_t size) {
    std::lock_guard lock(mutex_);
    AppendLocked(data, size);
}

void CDebugLog::AppendLocked(const char* data, size_t size) {
    if (!file_) {
        if (held_ && held_->size() + size <= kMaxHeldBytes)
            held_->append(data, size);
        else if (held_)
            ++heldDropped_;
        return;
    }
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
    std::string text;
    {
        const std::string formatted = StrFormatV(format, args);
        text.reserve(formatted.size());
        AppendEscaped(text, formatted, true);
    }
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
