#pragma once
// Replacing files so that a reader, or a crash at any moment, sees either the
// whole old content or the whole new one.
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// What becomes of the file a write replaces. KeepAsBackup: it stays as
// path + ".backup" (replacing an older one), made only once the new content
// is on disk and without ever leaving path missing. The backup is best
// effort: one that cannot be made does not hold back the new content.
enum class OldFile { Replace, KeepAsBackup };

// A file that arrives piece by piece: the pieces go to a temporary file beside
// path (see kTempFileMarker), and Commit flushes it, renames it over path and
// flushes the folder.
// Without a successful Commit the temporary file is removed and path stays
// untouched.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const std::filesystem::path& path, mode_t mode = 0644,
                              OldFile old = OldFile::Replace);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // False when the temporary file could not be made; Error() tells why.
    bool IsOpen() const { return fd_ >= 0; }
    bool Write(std::string_view bytes);
    // written, when given, receives the status of the file as it went into
    // place.
    bool Commit(struct stat* written = nullptr);
    // The errno of the step that failed; 0 while none did.
    int Error() const { return error_; }

private:
    bool Failed(int err);

    std::string path_;
    std::string temp_;
    OldFile old_;
    int fd_ = -1;
    int error_ = 0;
};

// Writes bytes to a temporary file beside path, flushes it to disk, gives it
// mode and renames it over path, then flushes the folder. Returns 0 or an
// errno value (of the step that failed: EBUSY when a start's clearing kept
// taking the fresh temporary file); on failure path is left as it was and
// the temporary is removed.
// The one way the program replaces a whole file; settings and secrets pass
// 0600.
int WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                        mode_t mode = 0644, OldFile old = OldFile::Replace);

// The same for content made piece by piece, so that no copy of the whole file
// is held: produce hands each piece to write, which returns false once a
// write failed. produce returns false to give up; path then stays as it was.
// Returns 0, the errno of the failed step, or ECANCELED when produce gave up
// without a failed write.
using PieceWriter = std::function<bool(std::string_view piece)>;
int WriteFileAtomically(const std::filesystem::path& path, const std::function<bool(const PieceWriter&)>& produce,
                        mode_t mode = 0644, OldFile old = OldFile::Replace);

// The temporary file of a write is the target's name with this marker and six
// random letters or digits; the writer holds a lock on it while it exists.
inline constexpr std::string_view kTempFileMarker = ".qvoxtmp-";
std::string TempFilePattern(const std::string& path);  // path + marker + "XXXXXX"
bool IsTempFileName(std::string_view name);
// Removes the temporary files that writes killed mid-way left in dir (not
// its subfolders): only names of the pattern above, only regular files of
// this user, and only those no writer holds. In a folder without locks no
// writer can show that it holds one, so there only files untouched for
// kUnlockedTempFileAge go. Returns how many went.
int RemoveStaleTempFiles(const std::filesystem::path& dir);
inline constexpr std::chrono::minutes kUnlockedTempFileAge{30};

// flock's errors of a folder that has no locks at all (NFS without a lock
// service, some FUSE folders): ENOLCK, EOPNOTSUPP, ENOSYS. Writes there go on
// without a lock.
bool IsNoLockError(int err);

// Writes all of bytes to fd, going on after short writes and interruptions.
// Returns 0 or an errno value.
int WriteAllToFd(int fd, std::string_view bytes);

// The one whole-file read of the program. Reads a regular file of at most
// maxBytes into out (the caller chooses the cap for the kind of file). The
// open never blocks (a FIFO in the file's place is refused at once), and the
// type is checked on the open descriptor. Returns 0, an errno value, EFBIG
// when the file is larger, EISDIR for a folder or kNotRegularFile for
// anything else that is not a regular file (FIFO, device, socket; with
// kOwnPath also a symbolic link). info, when given, receives the status of
// the file that was read.
enum ReadFlags : unsigned { kFollowLinks = 0, kOwnPath = 1 };
inline constexpr int kNotRegularFile = ENODEV;
int ReadWholeFile(const std::filesystem::path& path, std::string& out, size_t maxBytes,
                  struct stat* info = nullptr, ReadFlags flags = kFollowLinks);
// "File too large" for EFBIG, "Not a regular file" for kNotRegularFile, else
// the system's text.
const char* ReadErrorText(int err);
// The usual cap of a text file the program reads.
inline constexpr size_t kMaxTextFileBytes = size_t(64) << 20;

}  // namespace platform
