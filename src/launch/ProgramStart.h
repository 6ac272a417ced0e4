#pragma once
// Starting the programs of a join from argument vectors: Windows programs
// through Wine, Steam detection, and finding a game among the running
// processes.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/files/Processes.h"
#include "foundation/text/StringEx.h"

class CVariableList;

struct ProgramLaunch {
    std::string program;  // a full path, or a name searched in $PATH
    StringList args;
    std::string folder;   // the working folder; empty: the program's own folder
    CProcessPriority priority;
    StringList hidden;    // texts the console trace shows as "*****" (passwords)
};

// A Windows program: a ".exe" (case ignored), or any path inside the Wine prefix.
bool IsWindowsProgram(std::string_view path, const std::filesystem::path& winePrefix);

// Starts the program without a shell. A Windows program runs as the
// "WineCommand" setting (default "wine") with the program and its arguments,
// WINEPREFIX set to the prefix of the settings. The console trace shows the
// command line, and why a start failed. Nothing when it could not be started
// (error tells why).
std::optional<platform::ChildProcess> RunProgram(const ProgramLaunch& launch, std::string* error = nullptr);
// The command line the trace shows: the program in double quotes, a blank
// and the arguments, every non-empty text of hidden replaced by "*****".
std::string TraceCommandLine(std::string_view program, const StringList& args, const StringList& hidden);
// The values of the launch variables that are passwords.
StringList SecretValues(const CVariableList& vars);

// Whether a path's last part, after "/" or "\", is fileName (case ignored).
bool PathEndsWithFile(std::string_view path, std::string_view fileName);

// The launch goes through Steam: a Half-Life game (kind 1 or 40) in a folder
// below "steamapps", or Steam itself as the program.
bool IsSteamLaunch(int gameKind, std::string_view exeDir, std::string_view exeFile, std::string_view defaultFile);
// "steam.exe" or "steam" (case ignored).
bool IsSteamProgram(std::string_view file);
// Steam itself is the program: the folder and up to five parents are
// searched for it. The folder that holds it; nothing when none does.
std::optional<std::string> FindSteamFolder(const std::string& exeDir, std::string_view exeFile);

// A process the Steam hand-over may take for the game: one of this user's,
// started no earlier than the launch (start times in clock ticks after
// boot; an unknown launch start adopts nothing).
bool MayAdoptProcess(const platform::ProcessId& id, uint64_t launchStart);

// Lists the running processes (GetProcessList); replaceable in tests.
using ProcessLister = std::function<bool(std::vector<RunningProcess>&)>;
