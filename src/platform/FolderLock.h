#pragma once
// The working folder held for a run: an exclusive flock on "qvox.lock" inside
// the folder. Another copy of the program on the same folder finds it held
// whatever its runtime folder or session; the kernel lets go of it when the
// holder ends, however it ends. The holder writes into the file where it can
// be reached (its hand-over socket), and a later start reads that.
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

class FolderLock {
public:
    static constexpr const char* kFileName = "qvox.lock";
    // The longest note read back.
    static constexpr size_t kMaxNote = 4096;

    enum class Result {
        Held,           // this process holds the folder now
        HeldElsewhere,  // another process holds it
        NoLocks,        // the folder has no locks (IsNoLockError)
        Failed,         // the lock file could not be opened or locked
    };

    FolderLock() = default;
    // Lets go of the folder.
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Takes the folder unless another process holds it. NoLocks and Failed
    // give the reason in *error.
    Result Take(const std::filesystem::path& folder, std::string* error = nullptr);
    bool IsHeld() const { return fd_ >= 0; }
    // Replaces the note of the held folder (an earlier holder's stays until
    // then); false with the reason.
    bool SetNote(std::string_view note, std::string* error = nullptr);
    // The note of folder's holder up to its first line end; empty when there
    // is none or it cannot be read.
    static std::string ReadNote(const std::filesystem::path& folder);

private:
    int fd_ = -1;
};

}  // namespace platform
