/*
 * Hands a memory file to the console trace on construction, so that a test can read back or clear
 * what was written. The destructor closes the console before the descriptor it writes to.
 */
#pragma once
// The console trace, kept in a memory file while this lives.
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "foundation/events/DebugLog.h"

namespace testsupport {

class ConsoleCapture {
public:
    ConsoleCapture() : fd_(memfd_create("console", MFD_CLOEXEC)) { OpenConsole(fd_); }
    ~ConsoleCapture() {
        CloseConsole();
        close(fd_);
    }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::string Text() const {
        std::string text;
        char buffer[4096];
        ssize_t got;
        // pread takes its own offset, so reading does not move the position at which the trace
        // goes on writing.
        for (off_t at = 0; (got = pread(fd_, buffer, sizeof buffer, at)) > 0; at += got) text.append(buffer, got);
        return text;
    }
    bool Contains(const std::string& part) const { return Text().find(part) != std::string::npos; }
    void Clear() {
        // Without the seek, the next write would land at the old offset and leave zero bytes
        // before it.
        if (ftruncate(fd_, 0) == 0) lseek(fd_, 0, SEEK_SET);
    }

private:
    int fd_;
};

}  // namespace testsupport
