#pragma once
// Where the program keeps its files.
#include <filesystem>
#include <string>

namespace platform {

// $HOME, else the home folder of the user in the password database.
std::filesystem::path HomeDir();

// The working folder (lists, databases, logs, debug.log): pathOption when not
// empty, else $QVOX_HOME, else $XDG_DATA_HOME/qvox, else ~/.local/share/qvox.
// Always absolute (relative values count from the current directory).
std::filesystem::path ResolveWorkingDir(const std::string& pathOption);

// path with its links, "." and ".." resolved as far as it exists
// (weakly_canonical), else only normalised: two names of one file or folder
// give the same path.
std::filesystem::path ResolvedPath(const std::filesystem::path& path);

// The user's data folder: $XDG_DATA_HOME when that is absolute, else
// ~/.local/share.
std::filesystem::path UserDataDir();

// The folder for per-user configuration (the settings file, the secret key):
// $XDG_CONFIG_HOME/qvox when that is absolute, else ~/.config/qvox.
std::filesystem::path UserConfigDir();

// Creates dir and its missing parents, each new folder private to the user
// (0700). False, with the reason in *error, when dir cannot be made or is not
// a folder.
bool MakeDirs(const std::filesystem::path& dir, std::string* error);

}  // namespace platform
