/*
 * Builds the command for a program, directly or through Wine, and starts it as a child process,
 * after tracing the command line with its secret texts masked. RunProgram does the work with the
 * help of IsWindowsProgram and TraceCommandLine; SecretValues gathers texts fit for the hidden
 * list of a launch. The remaining functions are independent checks on paths, Steam and processes.
 * No state is kept between calls, but RunProgram reads the Wine prefix and command from the
 * settings each time.
 */
#include "launch/ProgramStart.h"

#include "foundation/events/DebugLog.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"
#include "foundation/text/VariableList.h"
#include "model/ServerEntry.h"
#include "platform/Registry.h"

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    // std::tolower is undefined for negative values, which a plain char may hold for bytes above
    // 127, hence the cast.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

bool IsSteamProgram(std::string_view file) { return EqualsNoCase(file, "steam.exe") || EqualsNoCase(file, "steam"); }

bool IsWindowsProgram(std::string_view path, const std::filesystem::path& winePrefix) {
    // The size test comes first because substr would throw on a path shorter than four characters.
    if (path.size() >= 4 && EqualsNoCase(path.substr(path.size() - 4), ".exe")) return true;
    if (winePrefix.empty()) return false;
    // Both paths are normalized as text, without touching the disk, so "/w/.wine/../game" counts
    // as "/w/game" and lies outside "/w/.wine".
    const std::string prefix = winePrefix.lexically_normal().string();
    const std::string normal = std::filesystem::path(path).lexically_normal().string();
    // The prefix must end at a folder boundary: with "/w/.wine", the path "/w/.wine2/game" starts
    // alike but has "2" where a "/" is needed.
    return normal.size() > prefix.size() && normal.starts_with(prefix) &&
           (prefix.back() == '/' || normal[prefix.size()] == '/');
}

std::optional<platform::ChildProcess> RunProgram(const ProgramLaunch& launch, std::string* error) {
    platform::SpawnRequest request;
    request.workingDir = launch.folder;
    // A bare name to be searched in $PATH has no parent folder, so the working folder stays empty
    // then.
    if (request.workingDir.empty()) request.workingDir = std::filesystem::path(launch.program).parent_path();
    request.priority = launch.priority.GetClass();
    const std::filesystem::path prefix = platform::CurrentRegistry().Locations().winePrefix;
    if (IsWindowsProgram(launch.program, prefix)) {
        request.program = CRegistrySettings::ReadString("Settings", "WineCommand", "wine");
        // Wine takes the program as its first argument, so this must precede the launch's own
        // arguments.
        request.args.push_back(launch.program);
        if (!prefix.empty()) request.environment.emplace_back("WINEPREFIX", prefix.string());
    } else {
        request.program = launch.program;
    }
    request.args.insert(request.args.end(), launch.args.begin(), launch.args.end());
    // Traced before the start, so the command is on record even when the start fails.
    ConsoleTrace("Executing %s %s\n", request.program.c_str(),
                 TraceCommandLine(request.program, request.args, launch.hidden).c_str());
    std::string failure;
    std::optional<platform::ChildProcess> child = platform::SpawnProcess(request, &failure);
    if (!child) ConsoleTrace("Error: CreateProcess failed: %s\n", failure.c_str());
    if (error) *error = std::move(failure);
    return child;
}

std::string TraceCommandLine(std::string_view program, const StringList& args, const StringList& hidden) {
    std::string line = "\"";
    line += program;
    line += "\" ";
    line += CStringArrayEx::JoinCommandLine(args, false);
    for (const std::string& secret : hidden) {
        // An empty text is found at every position, and the loop below would insert stars without
        // end.
        if (secret.empty()) continue;
        // The search resumes five characters on, just behind the mask. A secret of "*" would
        // otherwise match its own mask forever.
        for (size_t at = line.find(secret); at != std::string::npos; at = line.find(secret, at + 5))
            line.replace(at, secret.size(), "*****");
    }
    return line;
}

StringList SecretValues(const CVariableList& vars) {
    StringList secrets;
    for (const CVariableList::Entry& entry : vars.Entries())
        if (entry.kind == CVariableList::Entry::Text && !entry.value.empty() && CServerEntry::IsSecretVariable(entry.name))
            secrets.push_back(entry.value);
    return secrets;
}

bool PathEndsWithFile(std::string_view path, std::string_view fileName) {
    // The path must be longer than the name, leaving room for the separator: a bare "game.exe"
    // does not match. For "ab/game.exe" the separator is read at 11 - 8 - 1 = 2.
    if (fileName.empty() || path.size() <= fileName.size()) return false;
    const char separator = path[path.size() - fileName.size() - 1];
    return (separator == '/' || separator == '\\') && EqualsNoCase(path.substr(path.size() - fileName.size()), fileName);
}

bool MayAdoptProcess(const platform::ProcessId& id, uint64_t launchStart) {
    return launchStart != 0 && id.startTime >= launchStart && platform::IsOwnProcess(id.pid);
}

bool IsSteamLaunch(int gameKind, std::string_view exeDir, std::string_view exeFile, std::string_view defaultFile) {
    if (gameKind == 1 || gameKind == 40) {
        // The added slash lets a folder that itself ends in "steamapps" match too. The four
        // searches cover both separators and their mixtures.
        std::string dir = Lower(exeDir);
        dir += '/';
        if (dir.find("/steamapps/") != std::string::npos || dir.find("\\steamapps\\") != std::string::npos ||
            dir.find("/steamapps\\") != std::string::npos || dir.find("\\steamapps/") != std::string::npos)
            return true;
    }
    return IsSteamProgram(exeFile) || IsSteamProgram(defaultFile);
}

std::optional<std::string> FindSteamFolder(const std::string& exeDir, std::string_view exeFile) {
    std::filesystem::path dir = exeDir;
    // The first round tests exeDir itself, the other five its parents. At the root ".." leads back
    // to the root, so the remaining rounds merely repeat. The error codes keep an unreadable
    // folder from throwing.
    for (int i = 0; i < 6; ++i) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(dir / exeFile, ec)) return dir.string();
        dir = std::filesystem::weakly_canonical(dir / "..", ec);
        if (ec) break;
    }
    return std::nullopt;
}
