/*
 * Reads the start-up words into one plain struct in a single pass, ignoring unknown names, and
 * offers a blocking wait for another process to end. Reading only collects the process ids;
 * waiting on each takes a separate call.
 */
#include "program/StartupOptions.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace core {

std::optional<uint16_t> PortOptionValue(std::string_view text) {
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    // Text without a leading digit, empty text included, means port 0 rather than a refusal: "x5"
    // gives 0, while "27015x" gives 27015.
    if (digits == 0) return uint16_t(0);
    uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + digits, value);
    // A number too big for 32 bits fails in from_chars instead of wrapping, so "4294967297" is
    // refused and does not become 1.
    if (error != std::errc() || end != text.data() + digits || value > 65535) return std::nullopt;
    return uint16_t(value);
}

StartupOptions ReadStartupOptions(const std::vector<ProgramOption>& options) {
    StartupOptions out;
    for (const ProgramOption& o : options) {
        const std::string& n = o.name;
        if (n == "URL")
            out.url = o.value;
        else if (n == "SL")
            out.serverList = o.value;
        else if (n == "PATH")
            out.path = o.value;
        else if (n == "CFGDIR")
            out.configDir = o.value;
        else if (n == "PORT") {
            // A refused value keeps the port of an earlier word: 27016 followed by 70000 leaves
            // 27016.
            if (std::optional<uint16_t> port = PortOptionValue(o.value)) out.port = port;
        } else if (n == "DEBUGCONSOLE")
            out.debugConsole = true;
        else if (n == "RETURNFROMSERVER")
            out.returnFromServer = true;
        else if (n == "TRAY") {
            out.tray = true;
            out.trayTraffic = false;
        } else if (n == "TRAYTRAFFIC") {
            out.tray = true;
            out.trayTraffic = true;
        } else if (n == "LANSERVER")
            out.lanServer = true;
        else if (n == "TRACEROUTE")
            out.traceRoute = true;
        else if (n == "WAITFORPROCESS") {
            int pid = 0;
            auto [end, error] = std::from_chars(o.value.data(), o.value.data() + o.value.size(), pid);
            (void)end;
            if (error == std::errc() && pid > 0) out.waitFor.push_back(pid);
        }
    }
    return out;
}

bool WaitForProcessEnd(pid_t pid) {
    if (pid <= 0) return false;
    // A pidfd names this very process even if the id is reused meanwhile.
    int fd = int(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    // The pidfd turns readable when the process ends. The wait has no time limit, and a signal
    // that interrupts it only starts it again.
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {}
    close(fd);
    return true;
}

}  // namespace core
