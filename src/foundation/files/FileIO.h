#pragma once
// Whole-file reads and the atomic rewrite every file the program saves goes
// through: a temporary file beside the target, flushed, then renamed over it,
// so a failed write never replaces a good file.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/AtomicFile.h"

// The file's bytes into out (platform::ReadWholeFile: regular files only,
// never blocking); false, out untouched and error (when given) set to the
// reason ("File too large", "Not a regular file", ...), when it cannot be read.
bool ReadWholeFile(const std::filesystem::path& path, std::string& out,
                   size_t maxBytes = platform::kMaxTextFileBytes, std::string* error = nullptr);

// Files are replaced with platform::WriteFileAtomically, or piece by piece
// with AtomicFileWriter (platform/AtomicFile.h).
using AtomicFileWriter = platform::AtomicFileWriter;
