#pragma once
// Files of resources/ compiled into the program (qvox_embed_resources in
// cmake/Qvox.cmake), found by their path relative to resources/.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

struct EmbeddedResource {
    const char* name;  // "lang/en.txt"
    const unsigned char* data;  // followed by a zero byte
    size_t size;
};

// Called by the generated tables during start-up.
bool RegisterEmbeddedResources(const EmbeddedResource* table, size_t count);

// The bytes of an embedded file; nullopt when there is none of that name.
std::optional<std::string_view> FindEmbeddedResource(std::string_view name);
// The names of the embedded files that begin with prefix, sorted.
std::vector<std::string_view> EmbeddedResourceNames(std::string_view prefix = {});
