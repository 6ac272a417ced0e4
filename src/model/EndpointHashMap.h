#pragma once
// A hash map keyed by a network address (IPv4 and port): the address index of
// a server list, the registry of server states and other per-address tables.
#include <cstddef>
#include <unordered_map>

#include "foundation/net/Endpoint.h"

struct EndpointHash {
    size_t operator()(const CEndpoint& e) const noexcept {
        return std::hash<uint64_t>{}(uint64_t(e.ip) << 16 | e.port);
    }
};

template <class Value>
class CEndpointHashMap {
public:
    using Map = std::unordered_map<CEndpoint, Value, EndpointHash>;

    CEndpointHashMap() { map_.reserve(100); }

    // The value of the key, or nullptr.
    Value* Find(const CEndpoint& key) {
        auto it = map_.find(key);
        return it == map_.end() ? nullptr : &it->second;
    }
    const Value* Find(const CEndpoint& key) const {
        auto it = map_.find(key);
        return it == map_.end() ? nullptr : &it->second;
    }
    // The value of the key, value-initialised when the key is new. The
    // reference stays valid until the key is removed or the map cleared.
    Value& FindOrInsert(const CEndpoint& key) { return map_[key]; }
    // How many entries went (0 or 1).
    size_t Remove(const CEndpoint& key) { return map_.erase(key); }
    void Clear() { map_.clear(); }
    // Removes every entry the predicate (key, value) holds for; how many went.
    template <class Pred>
    size_t RemoveIf(Pred pred) {
        return std::erase_if(map_, [&](auto& entry) { return pred(entry.first, entry.second); });
    }
    size_t Size() const { return map_.size(); }
    bool Empty() const { return map_.empty(); }

    auto begin() { return map_.begin(); }
    auto end() { return map_.end(); }
    auto begin() const { return map_.begin(); }
    auto end() const { return map_.end(); }

private:
    Map map_;
};
