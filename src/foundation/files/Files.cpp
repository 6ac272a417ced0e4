/*
 * Walks folders with the POSIX directory calls and turns what statx reports into list entries,
 * search results and folder paths. A folder to be opened first goes through ResolvePathNoCase, so
 * the walks work with '/' and the spelling found on disk. Each recursive walk passes one set of
 * entered folders down by reference, which is what ends loops. CFileFindEx does not recurse: it
 * reads one entry ahead and keeps its directory open between calls. GetFullPath works on text
 * alone, apart from asking for the current folder.
 */
#include "foundation/files/Files.h"

#include "foundation/text/Str.h"
#include "platform/Clock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <cerrno>
#include <utility>

namespace {

// '*' and '?' with the usual single backtrack point: linear for most
// patterns, never worse than name × pattern.
bool MatchWildcard(std::string_view name, std::string_view pattern) {
    size_t n = 0, p = 0;
    // The last '*' seen sits at starP, and starN is where the name continues after the run it
    // covers. With name "abcbd" and pattern "a*bd", the star first covers nothing, then 'c' fails
    // against 'd', and the run grows to "bc" before "bd" matches.
    size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        // The star test comes before the literal comparison, so a '*' in the name cannot use up a
        // '*' of the pattern as an ordinary character.
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || AsciiToLower(pattern[p]) == AsciiToLower(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            // On a mismatch the last star takes one more character and the pattern restarts just
            // behind it. Earlier stars need no second try, since the last one can absorb whatever
            // they would have.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Stars left over match an empty run; any other pattern character left means the name ended
    // too early.
    return p == pattern.size();
}

bool IsDots(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

struct FileInfo {
    uint32_t attributes = 0;
    uint64_t size = 0;
    struct statx_timestamp created {}, accessed{}, written{};
};

// Stats name inside the open folder, following links (a dangling link is
// described by the link itself).
bool StatAt(int dirFd, const char* name, FileInfo& info) {
    struct statx st {};
    unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
    if (::statx(dirFd, name, AT_STATX_SYNC_AS_STAT, mask, &st) != 0 &&
        ::statx(dirFd, name, AT_STATX_SYNC_AS_STAT | AT_SYMLINK_NOFOLLOW, mask, &st) != 0)
        return false;
    uint32_t attributes = 0;
    if (S_ISDIR(st.stx_mode)) attributes |= kFileAttrDirectory;
    // "." and ".." are exempt, or a cursor that returns them would show them as hidden.
    if (name[0] == '.' && !IsDots(name)) attributes |= kFileAttrHidden;
    // Looks at the write bits of owner, group and others together, so it does not tell whether
    // this process may write.
    if ((st.stx_mode & 0222) == 0) attributes |= kFileAttrReadOnly;
    if (attributes == 0) attributes = kFileAttrNormal;
    info.attributes = attributes;
    info.size = S_ISDIR(st.stx_mode) ? 0 : st.stx_size;
    info.written = st.stx_mtime;
    info.accessed = st.stx_atime;
    // stx_mask tells which fields the file system really filled in; without a creation time the
    // last write stands in.
    info.created = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
    return true;
}

// Drops the part below a millisecond: 2 s and 5,999,999 ns give 2005 ms, to which the distance
// between the two epochs is added.
CTimeMs Ms1601(const statx_timestamp& t) {
    return t.tv_sec * 1000 + t.tv_nsec / 1'000'000 + platform::kUnixEpochMs1601;
}

// Whether an entry of the folder is a folder, stat-free when the file system
// says so.
bool IsFolderEntry(int dirFd, const dirent* entry) {
    if (entry->d_type == DT_DIR) return true;
    // Only a link or an unknown type needs the stat. A link to a folder counts as a folder, while
    // a dangling link fails the stat and counts as a file.
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) return false;
    struct stat st {};
    return ::fstatat(dirFd, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// Every folder a walk entered, by device and inode, for the whole walk: a link
// back up cannot loop, and links that fan out to the same folders cannot make
// the walk visit them again and again.
using FolderChain = std::set<std::pair<dev_t, ino_t>>;

// Opens folder for walking; null when it cannot be read or was entered before
// (*loop tells which). On success the folder joins the set.
DIR* OpenWalkFolder(const std::string& folder, FolderChain& chain, bool* loop = nullptr) {
    if (loop) *loop = false;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return nullptr;
    struct stat st {};
    // Asks the open directory rather than the path, so the identity stored is that of the folder
    // really being read, even if the path is replaced meanwhile.
    if (::fstat(::dirfd(dir), &st) != 0) {
        ::closedir(dir);
        return nullptr;
    }
    if (!chain.insert({st.st_dev, st.st_ino}).second) {
        if (loop) *loop = true;
        ::closedir(dir);
        return nullptr;
    }
    return dir;
}

}  // namespace

std::string ToNativePath(std::string_view path) {
    std::string native(path);
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

bool MatchFilePattern(std::string_view name, std::string_view pattern) {
    if (MatchWildcard(name, pattern)) return true;
    // "readme.*" fails on "readme" at first because the dot has nothing to match; the second try
    // with "readme" succeeds. The same step turns "*.*" into "*".
    return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
           MatchWildcard(name, pattern.substr(0, pattern.size() - 2));
}

std::string ResolvePathNoCase(std::string_view path) {
    std::string native = ToNativePath(path);
    // A path that exists as spelled is returned after one check, without reading any folder.
    if (native.empty() || ::access(native.c_str(), F_OK) == 0) return native;
    std::string resolved;
    size_t pos = 0;
    if (native[0] == '/') {
        resolved = "/";
        pos = 1;
    }
    // Builds resolved part by part, and each lookup reads the folder resolved so far. For
    // "/Data/Foo.txt" with "/data/foo.txt" on disk, "/Data" is missing, so "/" is searched and
    // gives "/data"; that folder is then searched for "Foo.txt".
    while (pos <= native.size()) {
        size_t end = native.find('/', pos);
        if (end == std::string::npos) end = native.size();
        std::string part = native.substr(pos, end - pos);
        if (!part.empty()) {
            std::string candidate = resolved + part;
            if (part != "." && part != ".." && ::access(candidate.c_str(), F_OK) != 0) {
                bool found = false;
                if (DIR* dir = ::opendir(resolved.empty() ? "." : resolved.c_str())) {
                    while (dirent* entry = ::readdir(dir)) {
                        // When several names differ only in case, the first one readdir returns
                        // wins, so the choice depends on the file system's order.
                        if (EqualsNoCase(entry->d_name, part)) {
                            candidate = resolved + entry->d_name;
                            found = true;
                            break;
                        }
                    }
                    ::closedir(dir);
                }
                // Nothing further down can exist: keep the rest as given.
                if (!found) return resolved + native.substr(pos);
            }
            resolved = std::move(candidate);
        }
        // Runs for empty parts too, so doubled and trailing slashes survive as given.
        if (end < native.size()) resolved += '/';
        pos = end + 1;
    }
    return resolved;
}

// ---- CFileList

struct CFileList::ScanState {
    std::string_view pattern;
    bool recursive;
    int sortKind;
    bool addFolders;
    const std::atomic<bool>* cancel;
    std::atomic<int>* counter;
    FolderChain chain;

    // Relaxed order is enough because the flag only asks the scan to stop; no other data is handed
    // over through it.
    bool Cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

void CFileList::Clear() {
    entries_.clear();
    orderedBy_ = -1;
}

void CFileList::AddSorted(const CFileListEntry& entry, int sortKind) {
    // True for entries that stay ahead of the new one. The comparisons are strict, so the search
    // stops at the first equal key: adding size 20 ascending to 10, 20, 20, 30 puts it at index 1.
    auto goesAfter = [&entry, sortKind](const CFileListEntry& e) {
        switch (sortKind) {
        case kSizeAscending: return e.size < entry.size;
        case kSizeDescending: return e.size > entry.size;
        case kPathAscending: return e.path < entry.path;
        case kPathDescending: return e.path > entry.path;
        default: return true;
        }
    };
    bool sorted = sortKind >= kSizeAscending && sortKind <= kPathDescending;
    if (!sorted) {
        entries_.push_back(entry);
        if (entries_.size() > 1) orderedBy_ = -1;
        return;
    }
    // A list wholly in this order takes a binary search; the linear search
    // gives the same place then, and is the rule otherwise.
    bool ordered = entries_.empty() || orderedBy_ == sortKind;
    auto at = ordered ? std::partition_point(entries_.begin(), entries_.end(), goesAfter)
                      : std::find_if_not(entries_.begin(), entries_.end(), goesAfter);
    entries_.insert(at, entry);
    if (ordered) orderedBy_ = sortKind;
}

int CFileList::Scan(std::string_view folder, std::string_view pattern, bool recursive,
                    int sortKind, bool addFolders, const std::atomic<bool>* cancel,
                    std::atomic<int>* counter) {
    std::string dir = ResolvePathNoCase(folder);
    // Entry paths are made by plain joining, so the folder must end in a slash. An empty folder
    // stays empty: the current folder is read and the paths are bare names.
    if (!dir.empty() && dir.back() != '/') dir += '/';
    ScanState state{pattern, recursive, sortKind, addFolders, cancel, counter, {}};
    return ScanFolder(dir, state);
}

// Reads all names first, then makes two passes over them, folders before files. The directory
// stays open until the end because StatAt works relative to it, so a recursive scan holds one
// descriptor per level of depth.
int CFileList::ScanFolder(const std::string& folder, ScanState& state) {
    DIR* dir = OpenWalkFolder(folder, state.chain);
    if (!dir) return 0;
    int fd = ::dirfd(dir);

    struct Item {
        std::string name;
        bool folder;
    };
    std::vector<Item> items;
    while (dirent* entry = ::readdir(dir)) {
        if (IsDots(entry->d_name)) continue;
        items.push_back({entry->d_name, IsFolderEntry(fd, entry)});
    }

    int count = 0;
    auto add = [&](const std::string& name) {
        FileInfo info;
        // An entry that vanished since the folder was read is left out and not counted.
        if (!StatAt(fd, name.c_str(), info)) return;
        CFileListEntry entry;
        entry.path = folder + name;
        entry.attributes = info.attributes;
        entry.size = info.size;
        entry.created = info.created.tv_sec;
        entry.accessed = info.accessed.tv_sec;
        entry.written = info.written.tv_sec;
        AddSorted(entry, state.sortKind);
        ++count;
        if (state.counter) state.counter->fetch_add(1, std::memory_order_relaxed);
    };

    bool cancelled = false;
    for (const Item& item : items) {
        if (!item.folder) continue;
        // The pattern does not filter folders. The entry is added before the walk checks for
        // loops, so a link back to an entered folder can still be listed, though it is not walked
        // again.
        if (state.addFolders) add(item.name);
        if (state.recursive) count += ScanFolder(folder + item.name + "/", state);
        // Read again once the subfolder returns, so a cancel noticed deep in the tree also ends
        // each level above. Entries added until then stay in the list and in the returned count.
        if ((cancelled = state.Cancelled())) break;
    }
    if (!cancelled) {
        for (const Item& item : items) {
            if (item.folder || !MatchFilePattern(item.name, state.pattern)) continue;
            add(item.name);
            if (state.Cancelled()) break;
        }
    }
    ::closedir(dir);
    return count;
}

// ---- CFileFindEx

CFileFindEx::CFileFindEx(std::string_view pattern) {
    std::string native = ToNativePath(pattern);
    size_t slash = native.rfind('/');
    std::string folder;
    if (slash == std::string::npos) {
        namePattern_ = native;
    } else {
        folder = ResolvePathNoCase(native.substr(0, slash + 1));
        if (folder.empty() || folder.back() != '/') folder += '/';
        namePattern_ = native.substr(slash + 1);
        root_ = folder;
    }
    // A pattern that ends in a slash names no entry, so nothing is opened and Next returns false
    // from the start.
    if (namePattern_.empty()) return;
    dir_ = ::opendir(folder.empty() ? "." : folder.c_str());
    // Looks up the first match now, so IsPending gives an answer before the first Next.
    Advance();
}

CFileFindEx::~CFileFindEx() {
    if (dir_) ::closedir(static_cast<DIR*>(dir_));
}

// Ends with either a filled pending entry or a closed directory and a null dir_. The null makes
// later calls return at once and keeps the destructor from closing the directory twice.
void CFileFindEx::Advance() {
    hasPending_ = false;
    if (!dir_) return;
    DIR* dir = static_cast<DIR*>(dir_);
    while (dirent* entry = ::readdir(dir)) {
        if (!MatchFilePattern(entry->d_name, namePattern_)) continue;
        FileInfo info;
        if (!StatAt(::dirfd(dir), entry->d_name, info)) continue;  // gone meanwhile
        pending_.name = entry->d_name;
        pending_.attributes = info.attributes;
        pending_.size = info.size;
        pending_.written = Ms1601(info.written);
        hasPending_ = true;
        return;
    }
    ::closedir(dir);
    dir_ = nullptr;
}

bool CFileFindEx::Next() {
    // At the end current_ is left alone, so the getters keep describing the last entry found.
    if (!hasPending_) return false;
    current_ = std::move(pending_);
    // The move leaves the name in an unspecified state, so pending_ starts afresh before Advance
    // fills it.
    pending_ = Found{};
    Advance();
    return true;
}

// ---- folders and paths

namespace {

void ListFolderTreeWalk(const std::string& folder, std::vector<std::string>& folders,
                        FolderChain& chain) {
    bool loop = false;
    DIR* dir = OpenWalkFolder(folder, chain, &loop);
    if (!dir) {
        // Unreadable: it still counts as a folder of the tree. A folder seen
        // again through a link does not.
        if (!loop) folders.push_back(folder);
        return;
    }
    // Subfolder names are gathered and the directory closed before going down, so the walk holds
    // one directory open at a time however deep the tree is.
    std::vector<std::string> subfolders;
    while (dirent* entry = ::readdir(dir)) {
        if (!IsDots(entry->d_name) && IsFolderEntry(::dirfd(dir), entry))
            subfolders.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    for (const std::string& name : subfolders) ListFolderTreeWalk(folder + "/" + name, folders, chain);
    folders.push_back(folder);
}

}  // namespace

void ListFolderTree(std::string_view folder, std::vector<std::string>& folders) {
    std::string dir = ResolvePathNoCase(folder);
    // The size check keeps "/" itself from becoming an empty path, which would mean the current
    // folder.
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    FolderChain chain;
    ListFolderTreeWalk(dir, folders, chain);
}

std::string GetCurrentDir() {
    std::string buffer(256, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) {
            buffer.resize(buffer.find('\0'));
            return buffer;
        }
        // Only a buffer that is too small is worth another try. The size doubles from 256 bytes,
        // and the search ends once 1 MiB was not enough.
        if (errno != ERANGE || buffer.size() >= (1u << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string GetFullPath(std::string_view path) {
    std::string native = ToNativePath(path);
    // An empty path becomes the current folder with a trailing slash.
    if (native.empty() || native[0] != '/') {
        std::string cwd = GetCurrentDir();
        if (cwd.empty()) return {};
        native = cwd + "/" + native;
    }
    bool trailing = native.back() == '/';
    // The parts are views into native, which must not change from here on. With the current folder
    // "/home/u", "a/../b/./c/" leaves the parts home, u, b and c and gives "/home/u/b/c/".
    std::vector<std::string_view> parts;
    std::string_view rest = native;
    while (!rest.empty()) {
        size_t end = rest.find('/');
        std::string_view part = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A ".." at the root has nothing to remove and is dropped, so "/../x" becomes "/x".
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string full;
    for (std::string_view part : parts) {
        full += '/';
        full += part;
    }
    // No parts left means the root, which needs its slash even when the path had no trailing one.
    if (full.empty() || trailing) full += '/';
    return full;
}
