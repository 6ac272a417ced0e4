/*
 * Walks the numeric entries of /proc and hands each process to a callback with its id, start time
 * and program path. A process whose program is a Wine loader can be reported a second time, with
 * the path that WineProgramPath takes from its command line. GetProcessList is the same walk with
 * a callback that collects. CProcessPriority stands apart and maps a stored number to a platform
 * priority class.
 */
#include "foundation/files/Processes.h"

#include "foundation/data/Archive.h"
#include "foundation/files/FileIO.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace {

constexpr std::array<std::string_view, 4> kWineLoaders = {"wine", "wine64", "wine-preloader",
                                                          "wine64-preloader"};

// Accepts both separators because Wine arguments can hold Windows paths.
std::string_view BaseName(std::string_view path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool IsWineLoader(std::string_view path) {
    return std::find(kWineLoaders.begin(), kWineLoaders.end(), BaseName(path)) != kWineLoaders.end();
}

std::string ReadLink(const std::string& path) {
    std::string target(256, '\0');
    for (;;) {
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return {};
        // readlink cuts a long target without saying so, so a result that fills the whole buffer
        // may be incomplete and is read again with twice the room. A target that still fills 65536
        // bytes gives an empty string.
        if (static_cast<size_t>(n) < target.size()) {
            target.resize(static_cast<size_t>(n));
            return target;
        }
        if (target.size() >= 65536) return {};
        target.resize(target.size() * 2);
    }
}

}  // namespace

std::optional<std::string> WineProgramPath(std::string_view exePath, std::string_view cmdline) {
    if (!IsWineLoader(exePath)) return std::nullopt;
    // The first argument that is not a loader itself.
    std::string_view program;
    // With "/usr/bin/wine64" and "Z:\games\q.exe" as arguments, the first is skipped as a loader
    // and the second becomes "/games/q.exe".
    while (!cmdline.empty()) {
        size_t end = cmdline.find('\0');
        std::string_view arg = cmdline.substr(0, end);
        cmdline = end == std::string_view::npos ? std::string_view() : cmdline.substr(end + 1);
        if (arg.empty() || IsWineLoader(arg)) continue;
        program = arg;
        break;
    }
    if (program.empty()) return std::nullopt;
    std::string path(program);
    if (path.size() >= 3 && (path[0] == 'Z' || path[0] == 'z') && path[1] == ':' &&
        (path[2] == '\\' || path[2] == '/')) {
        // Removes only the drive letter and colon; the separator behind them becomes the leading
        // slash. Paths on other drives keep their Windows form.
        path.erase(0, 2);
        std::replace(path.begin(), path.end(), '\\', '/');
    }
    return path;
}

bool EnumRunningProcesses(const std::function<bool(const RunningProcess&)>& callback) {
    DIR* dir = ::opendir("/proc");
    if (!dir) return false;
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        int pid = 0;
        auto [ptr, ec] = std::from_chars(name, name + std::strlen(name), pid);
        // The whole name must be a positive number: "self" fails to parse, and "12ab" stops at the
        // 'a'.
        if (ec != std::errc() || *ptr != '\0' || pid <= 0) continue;
        auto start = platform::ReadProcessStartTime(pid);
        if (!start) continue;  // ended meanwhile

        std::string base = "/proc/" + std::to_string(pid);
        RunningProcess process{{pid, *start}, ReadLink(base + "/exe")};
        // A false from the callback also skips the second call for a Wine process, and the
        // function still returns true.
        if (!callback(process)) break;
        if (process.path.empty() || !IsWineLoader(process.path)) continue;
        std::string cmdline;
        if (!ReadWholeFile(base + "/cmdline", cmdline)) continue;
        auto program = WineProgramPath(process.path, cmdline);
        if (!program) continue;
        process.path = std::move(*program);
        if (!callback(process)) break;
    }
    ::closedir(dir);
    return true;
}

bool GetProcessList(std::vector<RunningProcess>& list) {
    list.clear();
    // The result of the walk is not used: an unreadable /proc shows up as an empty list.
    EnumRunningProcesses([&list](const RunningProcess& process) {
        list.push_back(process);
        return true;
    });
    return !list.empty();
}

platform::PriorityClass CProcessPriority::GetClass() const {
    switch (kind_) {
    case Idle: return platform::PriorityClass::Idle;
    case Normal: return platform::PriorityClass::Normal;
    case High: return platform::PriorityClass::High;
    case Realtime: return platform::PriorityClass::Realtime;
    default: return platform::PriorityClass::Unchanged;
    }
}

bool CProcessPriority::Apply(int pid) const {
    // Kind 0 returns before the system is asked, so it succeeds for any pid.
    if (kind_ == Unchanged) return true;
    if (!IsValid()) return false;
    return platform::SetProcessPriority(pid, GetClass());
}

void CProcessPriority::Serialize(Archive& ar) { ar.Field(kind_); }
