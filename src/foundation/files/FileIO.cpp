#include "foundation/files/FileIO.h"

#include <cstdint>
#include <utility>

bool ReadWholeFile(const std::filesystem::path& path, std::string& out) {
    std::string data;
    if (platform::ReadWholeFile(path, data, SIZE_MAX) != 0) return false;
    out = std::move(data);
    return true;
}
