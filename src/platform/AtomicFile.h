#pragma once
// Replacing files so that a reader, or a crash at any moment, sees either the
// whole old content or the whole new one.
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// A file that arrives piece by piece: the pieces go to a temporary file beside
// path, and Commit flushes it, renames it over path and flushes the folder.
// Without a successful Commit the temporary file is removed and path stays
// untouched.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const std::filesystem::path& path, mode_t mode = 0644);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // False when the temporary file could not be made; Error() tells why.
    bool IsOpen() const { return fd_ >= 0; }
    bool Write(std::string_view bytes);
    bool Commit();
    // The errno of the step that failed; 0 while none did.
    int Error() const { return error_; }

private:
    bool Failed(int err);

    std::string path_;
    std::string temp_;
    int fd_ = -1;
    int error_ = 0;
};

// Writes bytes to a temporary file beside path, flushes it to disk, gives it
// mode and renames it over path, then flushes the folder. Returns 0 or an
// errno value; on failure path is left as it was and the temporary is removed.
// The one way the program replaces a whole file; settings and secrets pass
// 0600.
int WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                        mode_t mode = 0644);

// Writes all of bytes to fd, going on after short writes and interruptions.
// Returns 0 or an errno value.
int WriteAllToFd(int fd, std::string_view bytes);

// Reads a whole file (not a folder) of at most maxBytes into out. Returns 0,
// an errno value, or EFBIG when the file is larger. info, when given, receives the
// status of the file that was read.
int ReadWholeFile(const std::filesystem::path& path, std::string& out, size_t maxBytes,
                  struct stat* info = nullptr);

}  // namespace platform
