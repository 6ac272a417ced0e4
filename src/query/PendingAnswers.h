#pragma once
// Answers that come as several datagrams wait here until their set is
// complete, or (Unreal rules and players, which have no end marker) until no
// more can be expected. The program has one CPendingAnswers; every query
// object is given it, and tests build their own. Ages come from the
// injectable tick count as unsigned 32-bit differences, so a wrap of the
// tick still gives the right age.
//
// Senders are unchecked, so each table holds at most kMaxCollections open
// collections (the oldest goes first) and a collection that would grow past
// kMaxCollectionBytes is dropped (the family parsers check Bytes() before
// they add).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/EndpointHashMap.h"
#include "model/ServerRecords.h"
#include "foundation/net/Endpoint.h"
#include "platform/Clock.h"

class CServerQuery;

struct PendingAnswerKey {
    uint32_t ip = 0;
    uint16_t port = 0;
    uint32_t id = 0;
    uint32_t kind = 0;  // QueryParseFamily
    bool operator==(const PendingAnswerKey&) const = default;
};

struct PendingAnswerKeyHash {
    size_t operator()(const PendingAnswerKey& k) const noexcept {
        return std::hash<uint64_t>{}((uint64_t(k.ip) << 16 | k.port) ^ (uint64_t(k.id) << 20) ^ (uint64_t(k.kind) << 56));
    }
};

// The parts of one numbered set; an empty part is one not yet received.
struct PendingAnswerEntry {
    uint32_t time = 0;  // tick of the last part
    std::vector<std::string> parts;
    // Split answers: header bytes to strip from every part, known once the
    // first part has told the form (-1 until then).
    int extraHeader = 0;

    // Starts over with total empty parts when the total changed; stamps the
    // time; stores part number (nothing when number >= total).
    void AddPart(uint32_t now, int total, int number, std::string_view bytes);
    // No part empty; size is then the sum of the part lengths.
    bool IsComplete(size_t& size) const;
    // The parts in order, each without the extra header.
    std::string Assemble() const;
    size_t Bytes() const;
};

// GameSpy 1 packets collected under their "queryid" number.
struct GsPendingAnswer {
    uint32_t time = 0;  // tick of the last packet
    std::vector<std::string> packets;
    size_t Bytes() const;
};

// GameSpy 3 split packets.
struct Gs3PendingAnswer {
    uint32_t time = 0;  // tick of the last packet
    std::vector<std::string> packets;
    bool flag = false;  // the parser's own mark
    size_t Bytes() const;
};

// Unreal rules collected since the first packet.
struct Ut2PendingRules {
    int protocol = 0;
    uint32_t time = 0;  // tick of the first packet
    uint16_t gamePort = 0;
    CRuleList rules;
    size_t Bytes() const;
};

// Unreal players collected since the first packet.
struct Ut2PendingPlayers {
    uint32_t time = 0;  // tick of the first packet
    uint16_t gamePort = 0;
    CPlayerList players;
    size_t Bytes() const;
};

// A new query object bound to the listed server at the address (with that
// game port), or null when none is listed.
using QueryFactory = std::function<std::unique_ptr<CServerQuery>(const CEndpoint& address, uint16_t gamePort)>;

class CPendingAnswers {
public:
    static constexpr size_t kMaxCollections = 1024;
    static constexpr size_t kMaxCollectionBytes = 64 * 1024;
    static constexpr uint32_t kSplitAgeMs = 1000;
    static constexpr uint32_t kGsAgeMs = 3000;
    static constexpr uint32_t kGs3AgeMs = 3000;
    static constexpr uint32_t kUt2AgeMs = 250;

    explicit CPendingAnswers(const platform::Clock& clock) : clock_(clock) {}
    CPendingAnswers(const CPendingAnswers&) = delete;
    CPendingAnswers& operator=(const CPendingAnswers&) = delete;

    uint32_t Now() const { return clock_.TickMs(); }
    // Whether any collection waits (for its parts or its sweep).
    bool IsEmpty() const {
        return gsAnswers.Size() + splitAnswers.Size() + ut2PendingRules.Size() + ut2PendingPlayers.Size() +
                   gs3SplitAnswers.Size() ==
               0;
    }

    template <class Key, class Value, class Hash = std::hash<Key>>
    class Table {
    public:
        // The entry of key, created empty when new; when the table is full
        // the oldest entry goes first.
        Value& FindOrCreate(const Key& key, uint32_t now);
        Value* Find(const Key& key) {
            auto it = map_.find(key);
            return it == map_.end() ? nullptr : &it->second;
        }
        void Erase(const Key& key) { map_.erase(key); }
        size_t Size() const { return map_.size(); }
        void Clear() { map_.clear(); }
        auto begin() { return map_.begin(); }
        auto end() { return map_.end(); }
        // Every entry at least ageMs old goes, handed to done when given.
        void Sweep(uint32_t now, uint32_t ageMs, const std::function<void(const Key&, Value&)>& done = {});

    private:
        std::unordered_map<Key, Value, Hash> map_;
    };

    Table<PendingAnswerKey, GsPendingAnswer, PendingAnswerKeyHash> gsAnswers;
    Table<PendingAnswerKey, PendingAnswerEntry, PendingAnswerKeyHash> splitAnswers;
    Table<CEndpoint, Ut2PendingRules, EndpointHash> ut2PendingRules;
    Table<CEndpoint, Ut2PendingPlayers, EndpointHash> ut2PendingPlayers;
    Table<PendingAnswerKey, Gs3PendingAnswer, PendingAnswerKeyHash> gs3SplitAnswers;

    // One part of a Half-Life or Source split answer (the bytes after the
    // four-byte prefix) from address. The whole answer when this part
    // completed its set (the set stays until EraseSplit), nothing when it
    // waits or was refused. key is set whenever the part was stored.
    std::optional<std::string> AddSplitPart(const CEndpoint& address, std::string_view bytes,
                                            PendingAnswerKey& key);

    // The periodic sweep: drops stale collections and completes the Unreal
    // ones through the factory.
    void CheckPendingAnswers(const QueryFactory& factory);

private:
    const platform::Clock& clock_;
};

template <class Key, class Value, class Hash>
Value& CPendingAnswers::Table<Key, Value, Hash>::FindOrCreate(const Key& key, uint32_t now) {
    auto it = map_.find(key);
    if (it != map_.end()) return it->second;
    if (map_.size() >= kMaxCollections) {
        auto oldest = map_.begin();
        for (auto i = map_.begin(); i != map_.end(); ++i)
            if (now - i->second.time > now - oldest->second.time) oldest = i;
        map_.erase(oldest);
    }
    Value& value = map_[key];
    value.time = now;
    return value;
}

template <class Key, class Value, class Hash>
void CPendingAnswers::Table<Key, Value, Hash>::Sweep(uint32_t now, uint32_t ageMs,
                                                     const std::function<void(const Key&, Value&)>& done) {
    // Stale entries leave the table before done sees them, so that done may
    // use the table again.
    std::vector<std::pair<Key, Value>> stale;
    for (auto it = map_.begin(); it != map_.end();) {
        if (now - it->second.time >= ageMs) {
            if (done) stale.emplace_back(it->first, std::move(it->second));
            it = map_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [key, value] : stale) done(key, value);
}
