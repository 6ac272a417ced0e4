/*
 * Works out the program's folders from options, environment variables and the password database,
 * and creates folders on request. The working folder falls back to the user data folder, which
 * falls back to the home folder; only MakeDirs changes the disk.
 */
#include "platform/Paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

namespace {
// An unset variable and an empty one look the same to callers.
std::string Env(const char* name) {
    const char* value = getenv(name);
    return value ? value : "";
}
}  // namespace

fs::path HomeDir() {
    std::string home = Env("HOME");
    if (!home.empty()) return home;
    std::vector<char> buf(16384);
    passwd pw{}, *found = nullptr;
    // getpwuid_r returns 0 even when the user has no entry, so found must be checked as well.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/";
}

fs::path ResolveWorkingDir(const std::string& pathOption) {
    fs::path dir;
    if (!pathOption.empty()) {
        dir = pathOption;
    } else if (std::string home = Env("QVOX_HOME"); !home.empty()) {
        dir = home;
    } else {
        dir = UserDataDir() / "qvox";
    }
    std::error_code ec;
    fs::path absolute = fs::absolute(dir, ec);
    // Normalising works on the text alone: "/a/../b" becomes "/b" without looking at links.
    return (ec ? dir : absolute).lexically_normal();
}

fs::path ResolvedPath(const fs::path& path) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : resolved;
}

fs::path UserDataDir() {
    fs::path data = Env("XDG_DATA_HOME");  // a relative one is invalid and ignored
    return data.is_absolute() ? data : HomeDir() / ".local" / "share";
}

fs::path UserConfigDir() {
    fs::path config = Env("XDG_CONFIG_HOME");
    return (config.is_absolute() ? config : HomeDir() / ".config") / "qvox";
}

// Works from the top down: for "/a/b" it tries "/a", then "/a/b". Folders that already exist keep
// their mode.
bool MakeDirs(const fs::path& dir, std::string* error) {
    fs::path path;
    for (const fs::path& part : dir) {
        path /= part;
        if (part.empty() || part == "/") continue;
        if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) continue;
        // is_directory may overwrite errno, so the mkdir error is saved for the message.
        int err = errno;
        std::error_code ec;
        if (fs::is_directory(path, ec)) continue;  // e.g. read-only parents that exist
        errno = err;
        if (error) *error = path.string() + ": " + strerror(errno);
        return false;
    }
    std::error_code ec;
    // EEXIST also passes for a plain file, so the final path is checked here.
    if (!fs::is_directory(dir, ec)) {
        if (error) *error = dir.string() + ": not a folder";
        return false;
    }
    return true;
}

}  // namespace platform
