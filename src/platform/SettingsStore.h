#pragma once
// One settings file in the ".reg" text form, held in memory.
//
// Reads are served from memory. The file's identity (inode, size,
// modification time) is checked before a read when the last check is older
// than the recheck interval, or when any store of this process saved since,
// and the file is read again when it changed: another process's change shows
// within the interval, one of this process at once. Every change is saved at
// once: under an exclusive lock on "<file>.lock" the file's identity is always
// checked and the file read again when needed, the change applied and the
// whole file written to a temporary file, flushed and renamed into place with
// mode 0600, so that a reader or a crash never sees half a file.
//
// No change waits for the lock: while another process holds it, the change
// is made in memory and kept pending, applied again after every read of the
// file, and saved by the next change or SavePending that gets the lock. The
// destructor waits a bounded time for it.
//
// A file with malformed lines keeps the rest; before the first save replaces
// it, the old file stays beside it as "<file>.damaged". A file that cannot
// be read for want of descriptors or memory is no damage: it reads as empty
// for the moment, writes fail, and the next use reads it again.
//
// All operations are thread-safe. Key paths are parts separated by
// backslashes; names of keys and values ignore ASCII case.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileIdentity.h"
#include "platform/RegFile.h"

namespace platform {

class SettingsStore {
public:
    enum class Access { ReadWrite, ReadOnly };

    // Largest settings file that is read.
    static constexpr size_t kMaxFileSize = 64u << 20;

    // Settings are read per datagram and per timer tick: checking the file
    // at most this often keeps that to a memory lookup.
    static constexpr std::chrono::milliseconds kRecheckInterval{100};

    explicit SettingsStore(std::filesystem::path file, Access access = Access::ReadWrite,
                           std::chrono::milliseconds recheckInterval = kRecheckInterval);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    const std::filesystem::path& File() const { return file_; }
    bool IsReadOnly() const { return access_ == Access::ReadOnly; }

    // kRegOk when the key exists, else kRegNotFound.
    RegStatus OpenKey(std::string_view keyPath);
    // Creates the key and its missing parents; created tells whether it was
    // new. kRegInvalidParameter for an empty, too deep or invalid path.
    RegStatus CreateKey(std::string_view keyPath, bool* created = nullptr);
    // kRegNotFound when the key or the value does not exist.
    RegStatus QueryValue(std::string_view keyPath, std::string_view name, RegValue& out);
    // Writes a value, creating the key when it is missing.
    RegStatus SetValue(std::string_view keyPath, std::string_view name, uint32_t type, std::string_view data);
    // kRegNotFound when there was no such value.
    RegStatus DeleteValue(std::string_view keyPath, std::string_view name);

    // Wine's "#arch=win64" mark of a prefix's registry file.
    bool IsWin64();

    // A number that changes whenever the contents may have changed: read
    // again from the file or changed here. Numbers are unique in the
    // process, so no two stores share one; never 0. Checks the file as a
    // read does.
    uint64_t Version();

    // Saves changes kept pending while another process held the lock; true
    // when none is left. With wait, waits up to ten seconds for the lock.
    bool SavePending(bool wait = false);
    bool HasPending();
    // Why the last save that failed since the last call did, as "<file>:
    // <reason>", and forgets it; empty when none failed.
    std::string TakeSaveFailure();

    // Receives a line for every problem with the file (malformed lines, a
    // failed save). Called with the store's lock held: it must not call back.
    void SetProblemSink(std::function<void(const std::string&)> sink);

private:
    using FileId = FileIdentity;

    // One change, kept to be applied again to a fresh read of the file.
    struct Edit {
        enum class Kind { CreateKey, SetValue, DeleteValue } kind;
        std::string key;
        std::string name;
        RegValue value;
    };
    static RegStatus Apply(RegKeyNode& tree, const Edit& edit, bool& changed);

    enum class Check {
        WhenDue,  // the identity only when the interval passed or this process saved
        Always,   // the identity now
        Reload,   // read the file whatever its identity
    };
    // False when the file could not be read for want of resources; the tree
    // is empty then and the next call reads again.
    bool RefreshLocked(Check check);
    bool ReadFileLocked(const FileId& now);
    // Without wait, busy tells that another process holds the lock.
    RegStatus LockFileLocked(bool wait, bool* busy = nullptr);
    RegStatus SaveLocked();
    bool KeepDamagedCopyLocked();
    void ReportLocked(const std::string& line);

    // Applies edit to the fresh tree under the file lock and saves when it
    // changed something, or keeps it pending while the lock is taken.
    RegStatus Modify(Edit edit, bool* changedOut = nullptr);

    const std::filesystem::path file_;
    const Access access_;
    const std::chrono::steady_clock::duration recheckInterval_;
    std::mutex mutex_;
    bool loaded_ = false;
    FileId id_;
    std::chrono::steady_clock::time_point checked_;  // the last look at the identity
    uint64_t savesSeen_ = 0;                          // the process's save count then
    RegKeyNode tree_;
    bool win64_ = false;
    bool damaged_ = false;
    uint64_t version_ = 0;
    int lockFd_ = -1;
    std::vector<Edit> pending_;
    std::string saveFailure_;  // TakeSaveFailure
    std::function<void(const std::string&)> sink_;
};

}  // namespace platform
