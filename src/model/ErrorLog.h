#pragma once
// The error logger of the network layer and of commands: one line
// "HH:MM:SS ERROR in <place>: <message>" to the console trace and, while the
// main window exists, to its status bar.
#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/UserInterface.h"
#include "platform/Clock.h"

namespace core {

// The line for a wall-clock stamp (ms since 1601), in local time.
std::string FormatErrorLine(int64_t nowMs1601, std::string_view place, std::string_view message);

class CErrorLog {
public:
    explicit CErrorLog(const platform::Clock& clock, IUserInterface* ui = nullptr) : clock_(clock), ui_(ui) {}

    // The user interface comes and goes with the main window.
    void SetUserInterface(IUserInterface* ui) { ui_ = ui; }

    void LogError(const char* place, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void LogErrorV(const char* place, const char* format, va_list args) __attribute__((format(printf, 3, 0)));

private:
    const platform::Clock& clock_;
    IUserInterface* ui_;
};

}  // namespace core
