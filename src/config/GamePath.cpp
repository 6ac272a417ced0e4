/*
 * Maps stored game paths to the names found on a case-sensitive file system, and matches names
 * against wildcards. ResolveGamePath builds its result one component at a time, asking Exists
 * first and FindEntryNoCase second, so each component is looked up below the folder already
 * corrected.
 */
#include "config/GamePath.h"

#include "foundation/Str.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

namespace {

bool Exists(const std::string& path) {
    // lstat does not follow links, so a link with a missing target still counts as existing.
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The entry of folder that equals name ignoring case, or name itself.
std::string FindEntryNoCase(const std::string& folder, std::string_view name) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.empty() ? "." : folder.c_str()), closedir);
    if (dir) {
        while (dirent* e = readdir(dir.get())) {
            if (EqualsNoCase(e->d_name, name)) return e->d_name;
        }
    }
    return std::string(name);
}

}  // namespace

std::string ResolveGamePath(std::string_view path) {
    std::string result;
    result.reserve(path.size());
    size_t pos = 0;
    if (!path.empty() && (path[0] == '/' || path[0] == '\\')) {
        result = "/";
        pos = 1;
    }
    bool missing = false;  // once a folder is missing, nothing below it can be found
    // The "<=" allows a last round with an empty part: for "maps/" pos reaches 5, the size, and
    // the separator is put back.
    while (pos <= path.size()) {
        size_t end = path.find_first_of("/\\", pos);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(pos, end - pos);
        if (!part.empty()) {
            if (!result.empty() && result.back() != '/') result += '/';
            std::string candidate = result + std::string(part);
            if (missing || part == "." || part == ".." || Exists(candidate)) {
                result = std::move(candidate);
            } else {
                std::string folder = result;
                std::string found = FindEntryNoCase(folder, part);
                result += found;
                if (found == part) missing = true;
            }
        } else if (end == path.size() && end > 0 && !result.empty() && result.back() != '/') {
            result += '/';  // keep a trailing separator
        }
        pos = end + 1;
    }
    return result;
}

bool MatchNoCase(std::string_view pattern, std::string_view name) {
    // Iterative wildcard match with one backtrack point for the last "*".
    size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || AsciiToLower(pattern[p]) == AsciiToLower(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            // Let the last "*" take one more byte and try again. With "*.pk3" and "a.b.pk3" the
            // first "." matches, "b" fails against "p", and the retry ends at the second ".".
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Pattern left over means no match, as for "maps?" against "maps".
    return p == pattern.size();
}
