/*
 * Keeps one process-wide list of pointers to embedded files and searches it by name or prefix.
 * Entries and their bytes are not copied, so registered tables must outlive every use.
 */
#include "foundation/text/Resources.h"

#include <algorithm>

namespace {
// Filled before main by the generated tables, read-only afterwards.
std::vector<const EmbeddedResource*>& Registry() {
    // Built on the first call, so tables can register during static initialisation in whatever
    // order that runs.
    static std::vector<const EmbeddedResource*> registry;
    return registry;
}
}  // namespace

bool RegisterEmbeddedResources(const EmbeddedResource* table, size_t count) {
    for (size_t i = 0; i < count; ++i) Registry().push_back(&table[i]);
    return true;
}

std::optional<std::string_view> FindEmbeddedResource(std::string_view name) {
    // With duplicate names the one registered first is found.
    for (const EmbeddedResource* r : Registry())
        if (name == r->name) return std::string_view(reinterpret_cast<const char*>(r->data), r->size);
    return std::nullopt;
}

std::vector<std::string_view> EmbeddedResourceNames(std::string_view prefix) {
    std::vector<std::string_view> names;
    for (const EmbeddedResource* r : Registry()) {
        std::string_view name = r->name;
        if (name.substr(0, prefix.size()) == prefix) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}
