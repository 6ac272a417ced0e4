/*
 * Keeps the tree of one settings file in memory and in step with a file that other processes may
 * replace. Reads go through RefreshLocked, which rereads the file when its identity has changed.
 * Changes go through Modify, which locks, rereads, applies the edit and writes the whole tree
 * back; if the lock is taken, the edit waits in pending_ and is replayed over each reread until a
 * later save writes it. The public calls take mutex_, and the functions ending in Locked expect it
 * to be held.
 */
#include "platform/SettingsStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/AtomicFile.h"
#include "platform/Paths.h"

namespace platform {

namespace {

// How long a waiting save waits for another process's save before it gives up.
constexpr int kLockAttempts = 1000;
// 1000 attempts with 10 ms between them add up to about 10 seconds.
constexpr long kLockPauseNs = 10'000'000;

// Saves by any store of this process: a store that sees a new count looks at
// its file before the next read, so one process never waits for itself.
std::atomic<uint64_t> g_saves{0};
// Hands out the stores' versions.
std::atomic<uint64_t> g_versions{0};

// Releases the settings file's lock at the end of a scope.
struct FileUnlock {
    // Only the lock is given up; the descriptor stays open for the next save.
    int fd;
    ~FileUnlock() { flock(fd, LOCK_UN); }
};

std::string PathWithSuffix(const std::filesystem::path& file, const char* suffix) {
    return file.string() + suffix;
}

}  // namespace

SettingsStore::SettingsStore(std::filesystem::path file, Access access, std::chrono::milliseconds recheckInterval)
    : file_(std::move(file)), access_(access), recheckInterval_(recheckInterval) {}

SettingsStore::~SettingsStore() {
    // May wait for the lock, and needs lockFd_, so the descriptor is closed afterwards.
    SavePending(true);
    if (lockFd_ >= 0) close(lockFd_);
}

void SettingsStore::SetProblemSink(std::function<void(const std::string&)> sink) {
    std::lock_guard guard(mutex_);
    sink_ = std::move(sink);
}

void SettingsStore::ReportLocked(const std::string& line) {
    if (sink_) sink_(line);
}

// WhenDue trusts the memory until the interval is over or a store of this process has saved;
// Always compares the file's identity; Reload reads in any case. False means that the file could
// not be read for the moment, and the tree must not be written.
bool SettingsStore::RefreshLocked(Check check) {
    // Taken before the file is looked at, so a save that happens in between is noticed by the next
    // check.
    const uint64_t saves = g_saves.load(std::memory_order_acquire);
    const auto time = std::chrono::steady_clock::now();
    if (check == Check::WhenDue && loaded_ && saves == savesSeen_ && time - checked_ < recheckInterval_) return true;
    savesSeen_ = saves;
    checked_ = time;
    const FileId now = FileId::OfPath(file_);
    if (check != Check::Reload && loaded_ && now == id_) return true;

    const bool ok = ReadFileLocked(now);
    // The fresh tree lacks the edits that have not been saved, so they are applied again in their
    // order. One that no longer fits, such as deleting a value that is gone, has no effect.
    for (const Edit& edit : pending_) {
        bool changed = false;
        Apply(tree_, edit, changed);
    }
    return ok;
}

bool SettingsStore::ReadFileLocked(const FileId& now) {
    // A missing file also counts as loaded: it stands for an empty tree.
    loaded_ = true;
    version_ = ++g_versions;
    tree_ = RegKeyNode();
    win64_ = false;
    damaged_ = false;
    id_ = now;
    if (!now.exists) return true;

    std::string text;
    struct stat readSt {};
    int err = ReadWholeFile(file_, text, kMaxFileSize, &readSt);
    // The file vanished after its identity was taken, so it is treated as one that never existed.
    if (err == ENOENT) {
        id_ = FileId();
        return true;
    }
    if (err == EMFILE || err == ENFILE || err == ENOMEM) {
        // Out of resources for the moment: the file is fine, so read it
        // again at the next use, and let no write replace it meanwhile.
        loaded_ = false;
        ReportLocked("Cannot read the settings file " + file_.string() + ": " + std::strerror(err));
        return false;
    }
    if (err) {
        // Unreadable or too large: keep it aside before it is ever replaced.
        damaged_ = true;
        ReportLocked("Cannot read the settings file " + file_.string() + ": " + ReadErrorText(err));
        return true;
    }
    // Taken from the stat the read handed back, so that id_ belongs to the bytes parsed here even
    // if the file was replaced just before.
    id_ = FileId::Of(readSt);
    RegParseResult result = ParseRegText(text);
    tree_ = std::move(result.tree);
    win64_ = result.win64;
    if (result.badLines) {
        // The good lines are used, but the next save would lose the skipped ones, so it first
        // keeps a copy.
        damaged_ = true;
        ReportLocked("Settings file " + file_.string() + ": skipped " + std::to_string(result.badLines) +
                     " malformed line(s), the first at line " + std::to_string(result.firstBadLine));
    }
    return true;
}

RegStatus SettingsStore::LockFileLocked(bool wait, bool* busy) {
    if (lockFd_ < 0) {
        MakeDirs(file_.parent_path(), nullptr);
        // The lock sits on a file of its own, because each save puts a new settings file in place
        // of the old one and a lock on the old one would exclude nobody.
        lockFd_ = open(PathWithSuffix(file_, ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lockFd_ < 0) {
            ReportLocked("Cannot open the lock of the settings file " + file_.string() + ": " +
                         std::strerror(errno));
            return kRegIoFailed;
        }
    }
    int err = 0;
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        if (flock(lockFd_, LOCK_EX | LOCK_NB) == 0) return kRegOk;
        err = errno;
        // An interrupted attempt is repeated without a pause but still counts towards the limit.
        if (err == EINTR) continue;
        // A folder without locks: every process writes as the only one.
        if (IsNoLockError(err)) return kRegOk;
        if (err != EWOULDBLOCK) break;
        if (!wait) {
            // Tells Modify that the lock is merely taken, which lets it queue the edit; other
            // failures leave busy unset.
            if (busy) *busy = true;
            return kRegIoFailed;
        }
        timespec pause{0, kLockPauseNs};
        nanosleep(&pause, nullptr);
    }
    ReportLocked("Cannot lock the settings file " + file_.string() + ": " +
                 (err == EWOULDBLOCK ? std::string("another process holds it") : std::strerror(err)));
    return kRegIoFailed;
}

bool SettingsStore::KeepDamagedCopyLocked() {
    std::string copy = PathWithSuffix(file_, ".damaged");
    // link does not overwrite, so an earlier copy has to go first.
    unlink(copy.c_str());
    // The second name keeps the old content reachable once the save has replaced the first. If the
    // file is gone, there is nothing to keep.
    bool kept = link(file_.c_str(), copy.c_str()) == 0 || errno == ENOENT;
    if (!kept) {
        // Without hard links, copy it: it is never replaced without a copy.
        std::string bytes;
        // Read without the usual size limit, since being too large may be the very reason why the
        // file counts as damaged.
        kept = ReadWholeFile(file_, bytes, SIZE_MAX) == 0 && WriteFileAtomically(copy, bytes, 0600) == 0;
    }
    ReportLocked(kept ? "The previous settings file is kept as " + copy
                      : "Cannot keep a copy of the damaged settings file as " + copy + "; it is not replaced");
    return kept;
}

// Needs the file lock as well as mutex_, and a tree refreshed under that lock, because the whole
// file is written from it.
RegStatus SettingsStore::SaveLocked() {
    std::string why;
    if (damaged_ && !KeepDamagedCopyLocked()) {
        why = "the damaged file is not replaced";
    } else if (MakeDirs(file_.parent_path(), &why)) {
        if (int err = WriteFileAtomically(file_, WriteRegText(tree_), 0600)) why = std::strerror(err);
    }
    if (!why.empty()) {
        ReportLocked("Cannot save the settings file " + file_.string() + ": " + why);
        saveFailure_ = file_.string() + ": " + why;
        // Cleared before the reload, which would otherwise apply the failed edits again. Reload is
        // needed because the file on disk is unchanged and would pass the identity check.
        pending_.clear();
        RefreshLocked(Check::Reload);  // drop the changes that did not reach the file
        return kRegIoFailed;
    }
    // Remembers our own file, so the next check does not take it for a foreign change and read it
    // again.
    id_ = FileId::OfPath(file_);
    damaged_ = false;
    pending_.clear();
    // Makes the other stores of this process check their file at the next read instead of waiting
    // for their interval.
    g_saves.fetch_add(1, std::memory_order_release);
    return kRegOk;
}

// Works on memory only, and sets changed only when the tree really differs, so writing an equal
// value causes no save.
RegStatus SettingsStore::Apply(RegKeyNode& tree, const Edit& edit, bool& changed) {
    switch (edit.kind) {
    case Edit::Kind::CreateKey:
        return platform::CreateKey(tree, edit.key, &changed) ? kRegOk : kRegInvalidParameter;
    case Edit::Kind::SetValue: {
        // Creates missing parents too, which is how a key removed by another process comes back.
        // The namespace is spelled out because the member CreateKey hides the free function.
        RegKeyNode* key = platform::CreateKey(tree, edit.key, &changed);
        if (!key) return kRegInvalidParameter;
        auto it = key->values.find(edit.name);
        if (it == key->values.end()) {
            key->values.emplace(edit.name, edit.value);
            changed = true;
        } else if (!(it->second == edit.value)) {
            it->second = edit.value;
            changed = true;
        }
        return kRegOk;
    }
    case Edit::Kind::DeleteValue: {
        RegKeyNode* key = FindKey(tree, edit.key);
        if (!key) return kRegNotFound;
        auto it = key->values.find(edit.name);
        if (it == key->values.end()) return kRegNotFound;
        key->values.erase(it);
        changed = true;
        return kRegOk;
    }
    }
    return kRegInvalidParameter;
}

RegStatus SettingsStore::Modify(Edit edit, bool* changedOut) {
    std::lock_guard guard(mutex_);
    // Refused before the lock is touched, so no lock file is created beside Wine's files.
    if (access_ == Access::ReadOnly) return kRegAccessDenied;
    bool busy = false;
    RegStatus status = LockFileLocked(false, &busy);
    bool changed = false;
    if (busy) {
        // Another process is saving: change the memory now, the file later.
        if (!RefreshLocked(Check::WhenDue)) return kRegIoFailed;
        status = Apply(tree_, edit, changed);
        if (changedOut) *changedOut = changed;
        // Edits that failed or changed nothing are not queued.
        if (status != kRegOk || !changed) return status;
        version_ = ++g_versions;
        pending_.push_back(std::move(edit));
        return kRegOk;
    }
    if (status != kRegOk) return status;
    const FileUnlock unlock{lockFd_};
    // Picks up what others saved before we had the lock; writing from an older tree would undo
    // their changes. If the file cannot be read now, nothing is written.
    if (!RefreshLocked(Check::Always)) return kRegIoFailed;
    status = Apply(tree_, edit, changed);
    if (changedOut) *changedOut = changed;
    // Edits queued earlier are written even if this one changes nothing, now that the lock is
    // ours.
    if (status != kRegOk || (!changed && pending_.empty())) return status;
    version_ = ++g_versions;
    const RegStatus saved = SaveLocked();
    return status != kRegOk ? status : saved;
}

bool SettingsStore::SavePending(bool wait) {
    std::lock_guard guard(mutex_);
    if (pending_.empty()) return true;
    if (LockFileLocked(wait) != kRegOk) return false;
    const FileUnlock unlock{lockFd_};
    // Queued edits are in the tree either way: it already has them, or a reread has just replayed
    // them.
    if (!RefreshLocked(Check::Always)) return false;
    version_ = ++g_versions;
    SaveLocked();
    return pending_.empty();
}

bool SettingsStore::HasPending() {
    std::lock_guard guard(mutex_);
    return !pending_.empty();
}

std::string SettingsStore::TakeSaveFailure() {
    std::lock_guard guard(mutex_);
    // Hands the text over once; the next call gives an empty string until another save fails.
    return std::exchange(saveFailure_, {});
}

// Opening a key that is known needs no look at the file: a key that another
// process removed meanwhile reads as empty, and a write brings it back.
RegStatus SettingsStore::OpenKey(std::string_view keyPath) {
    std::lock_guard guard(mutex_);
    if (loaded_ && FindKey(tree_, keyPath)) return kRegOk;
    RefreshLocked(Check::WhenDue);
    return FindKey(tree_, keyPath) ? kRegOk : kRegNotFound;
}

RegStatus SettingsStore::CreateKey(std::string_view keyPath, bool* created) {
    if (created) *created = false;
    // An existing key needs neither lock nor write. If another thread creates it between the two
    // calls, Apply finds it and created stays false.
    if (OpenKey(keyPath) == kRegOk) return kRegOk;
    return Modify({Edit::Kind::CreateKey, std::string(keyPath), {}, {}}, created);
}

RegStatus SettingsStore::QueryValue(std::string_view keyPath, std::string_view name, RegValue& out) {
    std::lock_guard guard(mutex_);
    RefreshLocked(Check::WhenDue);
    RegKeyNode* key = FindKey(tree_, keyPath);
    if (!key) return kRegNotFound;
    auto it = key->values.find(name);
    if (it == key->values.end()) return kRegNotFound;
    // Copied while the mutex is held, since a later refresh may replace the whole tree.
    out = it->second;
    return kRegOk;
}

RegStatus SettingsStore::SetValue(std::string_view keyPath, std::string_view name, uint32_t type,
                                  std::string_view data) {
    return Modify({Edit::Kind::SetValue, std::string(keyPath), std::string(name), RegValue{type, std::string(data)}});
}

RegStatus SettingsStore::DeleteValue(std::string_view keyPath, std::string_view name) {
    return Modify({Edit::Kind::DeleteValue, std::string(keyPath), std::string(name), {}});
}

uint64_t SettingsStore::Version() {
    std::lock_guard guard(mutex_);
    // The refresh lets a change by another process show as a new number. Numbers come from one
    // counter for all stores, so two stores never share one, apart from 0 before the first read.
    RefreshLocked(Check::WhenDue);
    return version_;
}

bool SettingsStore::IsWin64() {
    std::lock_guard guard(mutex_);
    // The flag is known only after the file has been read, and this may be the first use of the
    // store.
    RefreshLocked(Check::WhenDue);
    return win64_;
}

}  // namespace platform
