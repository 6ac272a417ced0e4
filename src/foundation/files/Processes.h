#pragma once
// The running processes, closing a process, and the priority class of the
// programs the launcher starts.
#include "platform/Process.h"

class Archive;

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One running process: its id (with start time, so it can be closed safely
// later) and its program's full path, empty when it cannot be read (another
// user's process, a kernel thread).
struct RunningProcess {
    platform::ProcessId id;
    std::string path;
};

// Calls callback once per running process until it returns false. A program
// run under Wine shows as its loader; for such a process a second call with
// the same id gives the Windows program from its command line (see
// WineProgramPath). False when /proc cannot be read.
bool EnumRunningProcesses(const std::function<bool(const RunningProcess&)>& callback);

// Empties list, then fills it through EnumRunningProcesses. True when the
// list is not empty.
bool GetProcessList(std::vector<RunningProcess>& list);

// The program a Wine loader process runs, from the loader's path and its raw
// command line (arguments separated by zero bytes). Wine shows the Windows
// path as argv[0] (the loader's own path may come first while it starts); a
// path on drive Z: (the root folder in a default Wine set-up) is given as a
// native path. Nothing when exePath is no Wine loader or no program is named.
std::optional<std::string> WineProgramPath(std::string_view exePath, std::string_view cmdline);

// The priority chosen for a started program. Stored as a 32-bit kind.
class CProcessPriority {
public:
    enum Kind : int32_t { Unchanged = 0, Idle = 1, Normal = 2, High = 3, Realtime = 4 };

    CProcessPriority() = default;
    explicit CProcessPriority(int32_t kind) : kind_(kind) {}

    int32_t GetKind() const { return kind_; }
    void SetKind(int32_t kind) { kind_ = kind; }
    bool IsValid() const { return kind_ >= Unchanged && kind_ <= Realtime; }
    // The class for SpawnRequest; Unchanged for an invalid kind.
    platform::PriorityClass GetClass() const;

    // Gives the process the class of the kind. Kind 0 changes nothing (true);
    // a kind outside 0 to 4 gives false, as does a refusal by the system.
    bool Apply(int pid) const;

    // The kind as 4 bytes, little-endian.
    void Serialize(Archive& ar);

private:
    int32_t kind_ = Unchanged;
};
