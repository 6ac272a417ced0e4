#pragma once
// Files and folders: sorted file lists, a file-search cursor, folder trees and
// path helpers. Paths given by callers may use '\' as well as '/'; names are
// matched without regard to the case of ASCII letters, and a folder that does
// not exist as spelled is looked up the same way.
#include "foundation/events/TimeMs.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Attribute bits of file entries, valued as the stored data expects them.
inline constexpr uint32_t kFileAttrReadOnly = 0x01;   // no write permission at all
inline constexpr uint32_t kFileAttrHidden = 0x02;     // name begins with '.'
inline constexpr uint32_t kFileAttrDirectory = 0x10;
inline constexpr uint32_t kFileAttrNormal = 0x80;     // a file with no other bit

// '\' turned into '/'.
std::string ToNativePath(std::string_view path);

// Wildcard match of a file name: '*' any run of characters, '?' one
// character, letters compared without case. A pattern ending in ".*" also
// matches the name without that part ("*.*" matches every name).
bool MatchFilePattern(std::string_view name, std::string_view pattern);

// The path as it exists on disk: each part that does not exist as spelled is
// replaced by the first entry of its folder that equals it without regard to
// case. Parts that match nothing are kept as given. Slashes are native.
std::string ResolvePathNoCase(std::string_view path);

// One file of a CFileList.
struct CFileListEntry {
    int32_t tag = 0;
    std::string path;           // folder text followed by the name
    uint32_t attributes = 0;
    uint64_t size = 0;
    int64_t created = 0;        // seconds since 1970; the last write where the
    int64_t accessed = 0;       // file system keeps no creation time
    int64_t written = 0;

    bool IsFolder() const { return (attributes & kFileAttrDirectory) != 0; }
};

// A list of file entries, kept in the order of the sort kind they were added
// with.
class CFileList {
public:
    enum SortKind : int {
        kUnsorted = 0,
        kSizeAscending = 2,
        kSizeDescending = 3,
        kPathAscending = 4,   // byte order: "B.dll" before "a.dll"
        kPathDescending = 5,
    };

    CFileList() = default;
    virtual ~CFileList() = default;
    CFileList(const CFileList&) = default;
    CFileList& operator=(const CFileList&) = default;

    // Inserts a copy before the first entry that is equal or greater (kinds 2
    // and 4) or equal or smaller (kinds 3 and 5): among equal keys the newest
    // comes first. Any other kind appends.
    virtual void AddSorted(const CFileListEntry& entry, int sortKind);

    // Adds the files of folder that match pattern and returns how many
    // entries were added. Sub-folders are listed first (as entries when
    // addFolders; walked when recursive; "." and ".." never), then the
    // matching files, both in the file system's order. cancel (read after
    // every entry) and counter (raised by one per entry added) may be shared
    // with another thread. A folder that cannot be read adds nothing; a folder
    // reached again through a link loop is not walked twice.
    int Scan(std::string_view folder, std::string_view pattern, bool recursive = false,
             int sortKind = kUnsorted, bool addFolders = false,
             const std::atomic<bool>* cancel = nullptr, std::atomic<int>* counter = nullptr);

    size_t GetCount() const { return entries_.size(); }
    bool IsEmpty() const { return entries_.empty(); }
    const CFileListEntry& operator[](size_t index) const { return entries_[index]; }
    const std::vector<CFileListEntry>& Entries() const { return entries_; }
    std::vector<CFileListEntry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<CFileListEntry>::const_iterator end() const { return entries_.end(); }
    void Clear();

private:
    struct ScanState;
    int ScanFolder(const std::string& folder, ScanState& state);

    std::vector<CFileListEntry> entries_;
    // The sort kind the whole list is known to be in (lets inserts use a
    // binary search); -1 when mixed kinds were added.
    int orderedBy_ = -1;
};

// A file-search cursor over "folder/pattern": every entry of the folder whose
// name matches, "." and ".." included when the pattern matches them, in the
// file system's order.
//
//     CFileFindEx find(dir + "/condump*.txt");
//     while (find.Next()) use(find.GetFileName(), find.GetLastWriteTime());
class CFileFindEx {
public:
    explicit CFileFindEx(std::string_view pattern);
    ~CFileFindEx();
    CFileFindEx(const CFileFindEx&) = delete;
    CFileFindEx& operator=(const CFileFindEx&) = delete;

    // Whether an entry waits for Next.
    bool IsPending() const { return hasPending_; }
    // Makes the pending entry current and looks for the next one; false when
    // none was pending.
    bool Next();

    // The current entry.
    const std::string& GetFileName() const { return current_.name; }
    // The folder part of the pattern (as found on disk) and the name.
    std::string GetFilePath() const { return root_ + current_.name; }
    uint32_t GetAttributes() const { return current_.attributes; }
    bool IsDirectory() const { return (current_.attributes & kFileAttrDirectory) != 0; }
    bool IsDots() const { return current_.name == "." || current_.name == ".."; }
    uint64_t GetLength() const { return current_.size; }
    CTimeMs GetLastWriteTime() const { return current_.written; }

private:
    struct Found {
        std::string name;
        uint32_t attributes = 0;
        uint64_t size = 0;
        CTimeMs written;
    };
    void Advance();

    void* dir_ = nullptr;  // DIR*
    std::string root_;     // "" or a folder ending in '/'
    std::string namePattern_;
    Found current_;
    Found pending_;
    bool hasPending_ = false;
};

// Appends every folder below folder, each after all of its own sub-folders,
// and then folder itself (one trailing separator removed): the deepest
// folders first, the starting folder last. Links that lead back to a folder
// being walked are not followed.
void ListFolderTree(std::string_view folder, std::vector<std::string>& folders);

// The absolute form of path, with "." and ".." parts resolved by text (links
// are not followed); a trailing separator is kept. Empty when the current
// folder cannot be read.
std::string GetFullPath(std::string_view path);
// The process's current folder; empty when it cannot be read.
std::string GetCurrentDir();
