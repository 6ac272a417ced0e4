#pragma once
// What the command line asks of start-up. Options act in the order of their
// words, so a later "PORT", "PATH" or "CFGDIR" overrides an earlier one and
// "TRAY" after "TRAYTRAFFIC" hides the traffic display again.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/events/ProgramOptions.h"

namespace core {

struct StartupOptions {
    std::string url;                       // "URL": a server link
    std::string serverList;                // "SL": a server list file
    std::optional<std::string> path;       // "PATH": the working folder
    std::optional<std::string> configDir;  // "CFGDIR"
    std::optional<uint16_t> port;          // "PORT"; 0 lets the system choose
    std::vector<pid_t> waitFor;            // "WAITFORPROCESS", in order
    bool debugConsole = false;
    bool returnFromServer = false;
    bool tray = false;
    bool trayTraffic = false;
    bool lanServer = false;
    bool traceRoute = false;
};

StartupOptions ReadStartupOptions(const std::vector<ProgramOption>& options);

// The leading decimal digits of text; 0 when there are none. Nothing when
// the number is no port (above 65535).
std::optional<uint16_t> PortOptionValue(std::string_view text);

// Blocks until the process has ended. False, without waiting, when there is
// no such process (or it cannot be watched).
bool WaitForProcessEnd(pid_t pid);

}  // namespace core
