/*
 * Turns configured folders into native paths and checks or quotes the words handed to a game.
 * NativeGamePath gives a root folder and JoinGamePath appends a relative part; both end in
 * ResolvePathNoCase, so letter case on disk does not matter. JoinGamePath applies none of the name
 * checks itself, so a caller joining a name from outside tests it first. Nothing is remembered
 * between calls.
 */
#include "model/GameFiles.h"

#include <sys/stat.h>

#include <cctype>

#include "foundation/files/Files.h"
#include "foundation/text/Str.h"

namespace core {

bool IsSinglePathComponent(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The length 3 is needed: without it the literal would end at its NUL, and NUL would not be
    // searched for.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool IsPlainFolderName(std::string_view name) {
    if (name.empty() || name.size() > kMaxGameDir) return false;
    // std::isalnum is undefined for negative values, hence the cast. "a.b-c" passes, while "-x"
    // and ".x" fail on their first character.
    const auto c0 = static_cast<unsigned char>(name[0]);
    if (!std::isalnum(c0) && c0 != '_') return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != '-') return false;
    return true;
}

std::optional<std::string> ConsoleLine(const std::vector<std::string>& words) {
    constexpr std::string_view kLineBreaks("\r\n\0", 3);
    std::string line;
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i].find_first_of(kLineBreaks) != std::string::npos) return std::nullopt;
        // The first word stays unquoted: {"name", "a;b"} becomes name "a;b". An empty list gives
        // an empty line, not nullopt.
        if (i == 0) {
            line = words[0];
            continue;
        }
        // The console has no escapes: a quote would end the value early.
        if (words[i].find('"') != std::string::npos) return std::nullopt;
        line += " \"" + words[i] + "\"";
    }
    return line;
}

namespace {

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string NativeGamePath(std::string_view configured, const std::filesystem::path& winePrefix) {
    // "C:" and "C:\x" are drive paths; "C:x" is not and is handled as a native path.
    const bool drivePath = configured.size() >= 2 && IsDriveLetter(configured[0]) && configured[1] == ':' &&
                           (configured.size() == 2 || configured[2] == '\\' || configured[2] == '/');
    if (!drivePath) return configured.empty() ? std::string() : ResolvePathNoCase(ToNativePath(configured));
    if (winePrefix.empty()) return {};
    const char drive = AsciiToLower(configured[0]);
    std::filesystem::path root = winePrefix / "dosdevices" / std::string{drive, ':'};
    std::error_code error;
    if (!std::filesystem::exists(root, error)) {
        if (drive != 'c') return {};
        root = winePrefix / "drive_c";
    }
    // Leading slashes go so that exactly one joins root and rest; a bare "C:" yields the root
    // alone.
    std::string rest = ToNativePath(configured.substr(2));
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    std::string path = root.string();
    if (!rest.empty()) path += "/" + rest;
    return ResolvePathNoCase(path);
}

std::string JoinGamePath(std::string_view base, std::string_view relative) {
    std::string path(base);
    std::string rest = ToNativePath(relative);
    if (!rest.empty() && rest.front() != '/' && (path.empty() || path.back() != '/')) path += '/';
    path += rest;
    return ResolvePathNoCase(path);
}

bool IsInsideFolder(std::string_view path, std::string_view folder) {
    if (folder.empty()) return false;
    const std::filesystem::path p = std::filesystem::path(std::string(path)).lexically_normal();
    const std::filesystem::path f = std::filesystem::path(std::string(folder)).lexically_normal();
    // Against "/g/hl", "/g/hl/maps" gives "maps" and "/g/hl2" gives "../hl2", which a plain prefix
    // test would let through.
    const std::filesystem::path rel = p.lexically_relative(f);
    return !rel.empty() && *rel.begin() != "..";
}

bool PathExists(const std::string& path) {
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0;
}

}  // namespace core
