#pragma once
// Whole-file reads and the atomic rewrite every file the program saves goes
// through: a temporary file beside the target, flushed, then renamed over it,
// so a failed write never replaces a good file.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

// The file's bytes into out; false (out untouched) when it cannot be read.
bool ReadWholeFile(const std::filesystem::path& path, std::string& out);

// Replaces path with bytes. False, the old file untouched, when any step fails.
bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);

// The same rewrite for a file that arrives piece by piece: the pieces go to a
// temporary file beside path, and Commit renames it over path. Without a
// successful Commit the temporary file is removed and path stays untouched.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const std::filesystem::path& path, mode_t mode = 0644);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // False when the temporary file could not be made; Error() tells why.
    bool IsOpen() const { return fd_ >= 0; }
    bool Write(std::string_view bytes);
    // Flushes, closes and renames into place.
    bool Commit();
    // The errno of the step that failed; 0 while none did.
    int Error() const { return error_; }

private:
    bool Failed();

    std::string path_;
    std::string temp_;
    int fd_ = -1;
    int error_ = 0;
};
