#pragma once
// Paths of the games installed on this machine. Configured folders may be
// Linux paths (with '\' or '/') or Windows paths as a Wine registry gives
// them ("C:\Games\HL"), which map into the Wine prefix. Game files and
// folders match without regard to letter case. Names a server reports (its
// game directory, its map) only ever become one component of a path.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// Not empty, not "." or "..", and without '/', '\' or NUL: a name that
// cannot leave the folder it is joined to.
bool IsSinglePathComponent(std::string_view name);

// A server's game directory that may name a mod folder and be handed to the
// game ("-game"): letters, digits, "_", "." and "-", a letter, digit or "_"
// first, at most kMaxGameDir bytes. One rule for both, so the game reads the
// files a join writes for it.
inline constexpr size_t kMaxGameDir = 64;
bool IsPlainFolderName(std::string_view name);

// A console line for a cfg file the game executes: the command, then every
// value in double quotes, so that nothing in a value ("//" starts a comment,
// ";" a command) is read as more than the value. None when a word holds a
// line break or NUL, or a value a double quote: the console has no escapes.
std::optional<std::string> ConsoleLine(const std::vector<std::string>& words);

// The native form of a configured folder: a drive path goes into the Wine
// prefix (its dosdevices link of the drive, else drive_c for C:); any other
// path has its '\' turned into '/'. Parts are matched without case. Empty
// when a drive path has no place in the prefix.
std::string NativeGamePath(std::string_view configured, const std::filesystem::path& winePrefix);

// base followed by relative (parts separated by '\' or '/'), found on disk
// without regard to case.
std::string JoinGamePath(std::string_view base, std::string_view relative);

// Whether path, taken lexically, lies inside folder (or is it).
bool IsInsideFolder(std::string_view path, std::string_view folder);

// The file or folder exists (its status can be read).
bool PathExists(const std::string& path);

}  // namespace core
