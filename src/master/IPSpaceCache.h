#pragma once
// The provider ranges of IPv4 addresses: a short text (location or provider
// code), a name and a web link per range, as the master server sends them on
// request, kept across runs in "ipspace.dat" while each range is valid.
// Loopback and local-subnet addresses answer from two built-in ranges.
//
// Lookups run while lists are drawn: an address already looked up costs one
// probe of a flat table, a first lookup a binary search (CIPRangeIndex).
// Loop thread only.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/data/Archive.h"
#include "foundation/events/TimeMs.h"
#include "foundation/net/Endpoint.h"
#include "foundation/net/LocalNetworks.h"
#include "master/IPRangeIndex.h"

namespace master {

class MasterReader;

struct IPSpaceServer {
    CEndpoint endpoint;
    std::string name;
    uint32_t flag = 0;
    std::string version;
    std::string text;
};

struct IPSpaceRange {
    static constexpr int32_t kDefaultValidity = 604800;  // files before version 2: 7 days

    uint32_t first = 0;  // host order
    uint32_t last = 0;   // inclusive; below first the range holds nothing
    int32_t validity = 0;  // seconds after received
    std::string shortText;  // upper case
    std::string name;
    std::string link;
    CTimeMs received;
    std::vector<IPSpaceServer> servers;

    bool Holds(uint32_t address) const { return first <= address && address <= last; }
    // One record of "ipspace.dat" of the given version.
    void Serialize(Archive& ar, int version);
    // The master's answer after its type byte. False when it is cut short
    // before its server list; a list cut short keeps the servers read.
    bool ReadAnswer(MasterReader& in);
};

class CIPSpaceCache {
public:
    static constexpr uint8_t kFileVersion = 3;
    static constexpr const char* kFileName = "ipspace.dat";
    static constexpr size_t kMaxFileBytes = size_t(64) << 20;
    static constexpr int64_t kAnyRequestPauseMs = 100;
    static constexpr int64_t kSecondRequestMs = 10'000;
    static constexpr int64_t kRepeatRequestMs = 300'000;
    // Ranges kept; past it those received longest ago go, down to kKeptRanges.
    static constexpr size_t kMaxRanges = 4096;
    static constexpr size_t kKeptRanges = kMaxRanges - kMaxRanges / 8;
    // Of an answer: servers taken per range and bytes per text.
    static constexpr size_t kMaxRangeServers = 32;
    static constexpr size_t kMaxRangeText = 255;
    // Requests remembered while they wait for an answer.
    static constexpr size_t kMaxAwaited = 4096;
    // The widest range taken: a /8, already more than a provider's block.
    static constexpr uint32_t kMaxRangeAddresses = 1u << 24;
    // The longest validity an answer gets, in seconds: 30 days.
    static constexpr int32_t kMaxValidity = 30 * 86'400;

    // Where an address (network order) lies.
    using Classifier = std::function<AddressClass(uint32_t ipNetworkOrder)>;
    // Asks the master for the range of an address (host order).
    using Requester = std::function<void(uint32_t address)>;

    CIPSpaceCache();

    // The range of the address (host order) when known. Otherwise null, after
    // a request unless noRequest is set or the pacing holds it back: the
    // master is asked at most once per kAnyRequestPauseMs, an address again
    // after kSecondRequestMs and then every kRepeatRequestMs.
    const IPSpaceRange* Lookup(uint32_t address, bool noRequest, CTimeMs now, const Classifier& classify,
                               const Requester& request);
    // A range answer holds an address whose request went out less than
    // kRepeatRequestMs ago and is not answered yet: the only answers taken.
    bool Awaited(const IPSpaceRange& range, CTimeMs now) const;
    // A range that may be taken or kept: it holds an address, spans at most
    // kMaxRangeAddresses, is valid for at most kMaxValidity and touches no
    // block whose owner the master cannot know (Unowned). One datagram from
    // the master's address must not answer for the whole Internet.
    static bool Plausible(const IPSpaceRange& range);
    // Loopback, private, shared, link-local, "this network", multicast and
    // reserved addresses (host order): never asked for, never answered.
    static bool Unowned(uint32_t address);
    // A range from the master: replaces the one with the same first address,
    // else joins the end of the list (the oldest going past kMaxRanges).
    // Every looked-up address in it answers with it from now on; those it
    // answered before and no longer holds answer with none, and are asked
    // for anew.
    void StoreRange(IPSpaceRange range, CTimeMs now);

    // Reads the file, keeping what was read before any damage; a missing
    // file leaves the list empty. A range stamped after now counts as
    // received now. Ranges whose validity has passed at now, and those not
    // Plausible, are dropped. A file that cannot be read, is damaged or of a
    // version this program does not know is refused (the text says why) and
    // never written over; empty when it read.
    std::string Load(const std::filesystem::path& path, CTimeMs now);
    // Writes the file, only when an address was looked up and the file was
    // not refused. 0 or an errno value.
    int Save(const std::filesystem::path& path);
    // The file's bytes, both directions; loading empties the list and the
    // lookups first and may throw ArchiveError after some records.
    void Serialize(Archive& ar, CTimeMs now);

    const std::vector<IPSpaceRange>& Ranges() const { return ranges_; }
    // Addresses looked up in this run.
    size_t LookupCount() const { return used_; }

private:
    std::filesystem::path refused_;  // read at start but refused: kept as it is
    // What the lookup table holds per address.
    static constexpr int32_t kNoRange = CIPRangeIndex::kNone;
    static constexpr int32_t kLoopbackRange = -2;
    static constexpr int32_t kLocalRange = -3;
    static constexpr int32_t kEmptySlot = INT32_MIN;
    // 16 bytes: a range answer scans every entry.
    struct Entry {
        uint32_t address = 0;
        int32_t range = kEmptySlot;  // a position in ranges_, or one of the above
        uint64_t lastRequest : 56 = 0;  // CTimeMs, never negative
        uint64_t attempts : 8 = 0;
    };
    static_assert(sizeof(Entry) == 16);

    Entry& Take(uint32_t address);
    void Grow();
    void ClearLookups();
    const IPSpaceRange* RangeOf(int32_t range) const;
    void IndexIfNeeded();
    void Append(IPSpaceRange range);
    // Past kMaxRanges, drops the ranges received longest ago until
    // kKeptRanges are left.
    void TrimRanges();

    IPSpaceRange loopback_;
    IPSpaceRange local_;
    std::vector<IPSpaceRange> ranges_;
    // The position of the first range with each first address.
    std::unordered_map<uint32_t, size_t> byFirst_;
    CIPRangeIndex index_;
    bool indexStale_ = false;
    // Open addressing, linear probing; a power of two slots, at most half used.
    std::vector<Entry> slots_;
    size_t used_ = 0;
    CTimeMs lastRequest_;
    bool requested_ = false;
    // Addresses asked for and not answered: when.
    std::map<uint32_t, CTimeMs> awaited_;
};

}  // namespace master
