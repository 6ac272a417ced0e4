/*
 * Reads through the platform layer into a local string and turns a non-zero error code into text
 * on request.
 */
#include "foundation/files/FileIO.h"

#include <cstdint>
#include <utility>

bool ReadWholeFile(const std::filesystem::path& path, std::string& out, size_t maxBytes, std::string* error) {
    std::string data;
    if (const int err = platform::ReadWholeFile(path, data, maxBytes)) {
        if (error) *error = platform::ReadErrorText(err);
        return false;
    }
    out = std::move(data);
    return true;
}
