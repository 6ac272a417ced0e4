#pragma once
// The two diagnostic channels: the debug log file "debug.log" (one stamped line
// per message, always on, flushed at once, rolled over at kMaxBytes so it
// never fills the disk) and the console trace (free text on stderr, silent
// until a console is opened). Callers end messages with "\n".
//
// The first roll-over of a run moves the file to "debug.log.1", so that
// holds how the run began (start-up, plug-ins, the login); later ones of the
// same run move it to "debug.log.2" instead. However long a flood of lines,
// the run's head, the lines before the last roll-over and the newest stay.
// A run starts in the last run's file unless that is past half the cap:
// then the file moves to "debug.log.2" first, so "debug.log.1" always gets
// at least half a file of the run's own first lines.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class CDebugLog {
public:
    // Longest message and longest stamped line; longer ones are cut.
    static constexpr size_t kMaxLine = 511;
    // Past this size the file becomes "<name>.1" (replacing an older one,
    // and removing a "<name>.2" of an earlier run) the first time in a run
    // and "<name>.2" after that, and a new file starts.
    static constexpr size_t kMaxBytes = 10 * 1024 * 1024;

    constexpr CDebugLog() = default;
    // Opens fileName for appending (see Open).
    explicit CDebugLog(const std::string& fileName);
    ~CDebugLog();
    CDebugLog(const CDebugLog&) = delete;
    CDebugLog& operator=(const CDebugLog&) = delete;

    // Opens (creating when missing) the file for appending, closing any file
    // opened before; a run starts (a file past half the cap moves to
    // "<name>.2" first) with the lines held until now. False when it cannot
    // be opened; the log then stays closed and writes do nothing.
    bool Open(const std::string& fileName);
    // Until Open, what is written is kept (its first kMaxHeldBytes, then a
    // count) instead of dropped: the program's first lines come before it
    // knows whether it may write the working folder's log at all. Close
    // drops them.
    void HoldUntilOpen();
    static constexpr size_t kMaxHeldBytes = 64 * 1024;
    void Close();
    bool IsOpen() const;
    // Another cap than kMaxBytes (tests; before Open, which checks it).
    void SetMaxBytes(size_t bytes);

    // Appends "MM/DD/YY HH:MM:SS: message" in local time. The message and the
    // whole line are each cut to kMaxLine bytes, never inside a UTF-8
    // character, a cut one keeping the line feed its format ends with; no
    // other line feed is added.
    // One message is one line: its control bytes but a final line feed are
    // shown escaped (LogText), so no text can forge a line of its own.
    void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void WriteV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    // Appends the formatted text as it is, without stamp or cut (hex dumps
    // built from several calls).
    void WriteRaw(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    // Open, or holding what is written.
    bool Taking() const;
    void Append(const char* data, size_t size);
    void AppendLocked(const char* data, size_t size);
    // Caller holds the lock.
    void RollOver();
    // Moves the file to "<name><suffix>" and opens a new one; caller holds the lock.
    void StartNewFile(const char* suffix);

    mutable std::mutex mutex_;
    FILE* file_ = nullptr;
    // Behind a pointer: the global log is constant-initialised, which a
    // std::string member does not allow with every compiler.
    std::unique_ptr<std::string> fileName_;
    size_t size_ = 0;  // bytes in the file
    size_t maxBytes_ = kMaxBytes;
    bool rolledOver_ = false;  // in this run: "<name>.1" holds its head
    std::unique_ptr<std::string> held_;  // set while holding (HoldUntilOpen)
    size_t heldDropped_ = 0;             // lines past kMaxHeldBytes
};

// The program's debug log. It starts closed; main() holds the first lines
// and start-up opens it in the working folder once it holds the folder, so a
// start that hands over or is refused never writes there.
extern CDebugLog g_DebugLog;

// Outside text as it may reach a log: control bytes, and in UTF-8 the C1
// controls, the line and paragraph separators and the direction controls
// (U+061C, U+200E, U+200F, U+2028 to U+202E, U+2066 to U+2069), shown as
// \xHH each byte, line feeds included, so it stays on its line, in its
// order, and cannot steer a terminal. Of the bytes outside any UTF-8
// character, NEL and CSI (0x85, 0x9B) are shown so too.
std::string LogText(std::string_view text);
// Outside text in a window title: read as text shown to the user
// (DisplayTextToUtf8), escaped as by LogText, and past kMaxTitleTextBytes
// cut and ended with "...".
inline constexpr size_t kMaxTitleTextBytes = 256;
std::string TitleText(std::string_view bytes);

// Formats like printf and writes the text in one piece to the console, or
// nowhere while no console is open. Safe from any thread. Line feeds pass;
// every other control byte is shown escaped, so nothing sent from outside
// reaches the terminal as a command. Outside text that may hold a line feed
// goes through LogText.
void ConsoleTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ConsoleTraceV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// Whether a count that grew from before to now passed 1, 10, 100, ...: what
// a bound drops is traced only then, so a flood does not flood the console too.
bool TraceWorthy(uint64_t before, uint64_t now);
// The same for a count that has just grown by one.
inline bool TraceWorthy(uint64_t count) { return TraceWorthy(count - 1, count); }

// Makes the console trace visible on fd (stderr by default); the caller keeps
// the descriptor open while the console is in use.
void OpenConsole(int fd = 2);
void CloseConsole();
bool IsConsoleOpen();
