/*
 * Finds which stored range holds an IPv4 address and, when none does, asks for it through a
 * callback at a limited rate. Lookup goes from the address's hash slot to the classifier, then to
 * the segment index, and only then to the request. ReadAnswer parses an answer; StoreRange files
 * it and updates the slots already taken. Slots, byFirst_ and index_ hold positions in ranges_, so
 * whatever moves ranges must remap or rebuild them; indexStale_ puts the index off until the next
 * search. Load and Save share one Serialize.
 */
#include "master/IPSpaceCache.h"

#include <arpa/inet.h>

#include <algorithm>
#include <string_view>

#include "foundation/events/DebugLog.h"
#include "foundation/files/FileIO.h"
#include "foundation/text/Str.h"
#include "foundation/text/TextConvert.h"
#include "master/MasterMessage.h"

namespace master {

namespace {

constexpr std::string_view kUrlPrefix = "URL:";
// A server of the file: endpoint, an empty name, the flag and two empty texts.
constexpr size_t kMinFileServerBytes = 4 + 2 + 1 + 4 + 1 + 1;
// A server of an answer: address, port, an empty name, the flag and two empty texts.
constexpr size_t kMinAnswerServerBytes = 4 + 2 + 1 + 1 + 1 + 1;

// now lies less than ms after since. A clock set back counts as time passed.
bool Within(CTimeMs now, CTimeMs since, int64_t ms) { return since <= now && now - since < ms; }

bool Expired(const IPSpaceRange& range, CTimeMs now) {
    int64_t until = 0;
    // The stamp is in milliseconds and the validity in seconds. A sum too large for 64 bits means
    // the range does not expire; one too small means it already has.
    if (__builtin_add_overflow(range.received.Value(), int64_t(range.validity) * 1000, &until))
        return range.validity < 0;
    return now > until;
}

// Blocks no provider range may touch (host order, inclusive).
struct Block {
    uint32_t first;
    uint32_t last;
};
constexpr Block kUnownedBlocks[] = {
    {0x00000000, 0x00FFFFFF},  // 0.0.0.0/8
    {0x0A000000, 0x0AFFFFFF},  // 10.0.0.0/8
    {0x64400000, 0x647FFFFF},  // 100.64.0.0/10
    {0x7F000000, 0x7FFFFFFF},  // 127.0.0.0/8
    {0xA9FE0000, 0xA9FEFFFF},  // 169.254.0.0/16
    {0xAC100000, 0xAC1FFFFF},  // 172.16.0.0/12
    {0xC0A80000, 0xC0A8FFFF},  // 192.168.0.0/16
    {0xE0000000, 0xFFFFFFFF},  // multicast and above
};

// The first slot to probe for an address: Fibonacci hashing.
size_t Slot(uint32_t address, size_t mask) { return size_t((uint64_t(address) * 0x9E3779B97F4A7C15ull) >> 32) & mask; }

}  // namespace

// One function both loads and stores, so the order of the fields is the file format. Validity
// exists from version 2 and servers from version 3; an older file gets the default validity and no
// servers.
void IPSpaceRange::Serialize(Archive& ar, int version) {
    ar.Field(first);
    ar.Field(last);
    ar.Field(shortText);
    ar.Field(name);
    ar.Field(link);
    int64_t stamp = received;
    ar.Field(stamp);
    received = stamp;
    if (version >= 2)
        ar.Field(validity);
    else if (ar.IsLoading())
        validity = kDefaultValidity;
    if (version < 3) return;
    uint32_t count = uint32_t(servers.size());
    ar.Field(count);
    if (ar.IsLoading()) {
        // The count is checked before the resize, so a damaged one cannot claim memory the file
        // has no bytes for: 1300 bytes left allow at most 100 servers of 13 bytes.
        if (count > ar.Reader().Remaining() / kMinFileServerBytes) ar.Reader().Fail("server count");
        servers.resize(count);
    }
    for (IPSpaceServer& server : servers) {
        SerializeEndpoint(ar, server.endpoint);
        ar.Field(server.name);
        ar.Field(server.flag);
        ar.Field(server.version);
        ar.Field(server.text);
    }
}

// Returns false only when the part before the servers is incomplete. A server list that is missing
// or cut short still makes a usable answer.
bool IPSpaceRange::ReadAnswer(MasterReader& in) {
    // What one answer may keep is bounded: texts and servers beyond are cut.
    constexpr size_t kMax = CIPSpaceCache::kMaxRangeText;
    uint32_t seconds = 0;
    std::string text;
    if (!in.U32(first) || !in.U32(last) || !in.U32(seconds) || !in.Text(shortText, kMax) || !in.Text(text)) return false;
    // Bounded while still unsigned, so that 4294967295 becomes kMaxValidity and not -1.
    validity = int32_t(std::min<uint32_t>(seconds, CIPSpaceCache::kMaxValidity));
    for (char& c : shortText) c = AsciiToUpper(c);
    // Copies of the pieces kept, so the received text's room goes with it.
    std::string_view rest = text;
    link.clear();
    // "URL:Name,target" gives the name "Name" and the link "target"; further commas belong to the
    // link. Without a comma the link stays empty and the whole rest is the name.
    if (rest.starts_with(kUrlPrefix)) {
        rest.remove_prefix(kUrlPrefix.size());
        const size_t comma = rest.find(',');
        if (comma != std::string_view::npos) link = CutUtf8(rest.substr(comma + 1), kMax);
        rest = rest.substr(0, comma);
    }
    name = CutUtf8(rest, kMax);
    uint32_t count = 0;
    if (!in.Count(count, kMinAnswerServerBytes)) return true;
    count = std::min<uint32_t>(count, CIPSpaceCache::kMaxRangeServers);
    servers.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        IPSpaceServer server;
        uint32_t address = 0;
        // The flag is one byte in an answer but four in the file, so it is read apart and then
        // widened.
        uint8_t flag = 0;
        // A server that ends early is dropped whole, while those before it stay.
        if (!in.U32(address) || !in.U16(server.endpoint.port) || !in.Text(server.name, kMax) || !in.Byte(flag) ||
            !in.Text(server.version, kMax) || !in.Text(server.text, kMax))
            break;
        server.endpoint.SetIpHostOrder(address);
        server.flag = flag;
        servers.push_back(std::move(server));
    }
    return true;
}

CIPSpaceCache::CIPSpaceCache() {
    // The two fixed ranges live outside ranges_ and are reached by marker values, so trimming and
    // loading leave them alone.
    loopback_.shortText = "LAN";
    loopback_.name = "Localhost";
    local_.shortText = "LAN";
    ClearLookups();
}

const IPSpaceRange* CIPSpaceCache::Lookup(uint32_t address, bool noRequest, CTimeMs now, const Classifier& classify,
                                          const Requester& request) {
    Entry& entry = Take(address);
    // No range and no attempts means the address was not yet searched for. Setting attempts to 1
    // keeps a miss from being searched again until StoreRange or TrimRanges puts it back to 0.
    if (entry.range == kNoRange && entry.attempts == 0) {
        entry.attempts = 1;
        // The classifier takes the address in network order, unlike everything else here.
        switch (classify(htonl(address))) {
        case kAddressLoopback:
            entry.range = kLoopbackRange;
            break;
        case kAddressLocal:
            entry.range = kLocalRange;
            break;
        default:
            IndexIfNeeded();
            entry.range = index_.Find(address);
            break;
        }
    }
    if (entry.range != kNoRange) return RangeOf(entry.range);
    if (noRequest || Unowned(address)) return nullptr;
    const CTimeMs asked(int64_t(entry.lastRequest));
    // The local search counts as attempt 1, so 2 means one request was sent and higher values mean
    // repeats. A first request waits only for the pause shared by all addresses; later ones also
    // wait for the address's own pause.
    if ((requested_ && Within(now, lastRequest_, kAnyRequestPauseMs)) ||
        (entry.attempts == 2 && Within(now, asked, kSecondRequestMs)) ||
        (entry.attempts > 2 && Within(now, asked, kRepeatRequestMs)))
        return nullptr;
    // Stays at the longest pause rather than wrapping to "never asked".
    if (entry.attempts < UINT8_MAX) ++entry.attempts;
    entry.lastRequest = uint64_t(std::max<int64_t>(now, 0));
    lastRequest_ = now;
    requested_ = true;
    // Requests too old to be awaited make room first. If all are still recent, the one with the
    // lowest address is given up, so the map stays within its bound.
    if (awaited_.size() >= kMaxAwaited) {
        std::erase_if(awaited_, [now](const auto& asked) { return !Within(now, asked.second, kRepeatRequestMs); });
        if (awaited_.size() >= kMaxAwaited) awaited_.erase(awaited_.begin());
    }
    awaited_[address] = now;
    // The request goes out last, when the slot, the shared pause and the awaited list already
    // record it; the slot is not touched afterwards.
    request(address);
    return nullptr;
}

bool CIPSpaceCache::Awaited(const IPSpaceRange& range, CTimeMs now) const {
    // The map is ordered by address, so only the requests inside the range are visited; one recent
    // enough will do.
    for (auto it = awaited_.lower_bound(range.first); it != awaited_.end() && it->first <= range.last; ++it)
        if (Within(now, it->second, kRepeatRequestMs)) return true;
    return false;
}

bool CIPSpaceCache::Plausible(const IPSpaceRange& range) {
    // The difference is one less than the number of addresses. Comparing it avoids the count
    // itself, which for the whole IPv4 space would not fit in 32 bits.
    if (range.first > range.last || range.last - range.first > kMaxRangeAddresses - 1) return false;
    if (range.validity > kMaxValidity) return false;
    for (const Block& block : kUnownedBlocks)
        if (range.first <= block.last && block.first <= range.last) return false;
    return true;
}

bool CIPSpaceCache::Unowned(uint32_t address) {
    for (const Block& block : kUnownedBlocks)
        if (block.first <= address && address <= block.last) return true;
    return false;
}

void CIPSpaceCache::StoreRange(IPSpaceRange range, CTimeMs now) {
    // With the ends reversed the two bounds could come in the wrong order, which erase does not
    // allow.
    if (range.first <= range.last)
        awaited_.erase(awaited_.lower_bound(range.first), awaited_.upper_bound(range.last));
    range.received = now;
    // A range with a known first address replaces the old one in place, so other positions stay
    // valid. Any other range is appended, even if it overlaps.
    const auto same = byFirst_.find(range.first);
    const size_t at = same != byFirst_.end() ? same->second : ranges_.size();
    if (at == ranges_.size())
        Append(std::move(range));
    else
        ranges_[at] = std::move(range);
    const IPSpaceRange& stored = ranges_[at];
    // A stale index is left alone, since IndexIfNeeded will build it anew from the whole list.
    if (!indexStale_) index_.Set(at, {stored.first, stored.last});

    const int32_t position = int32_t(at);
    // Slots remember answers, so each one is checked: addresses inside the range take it at once,
    // and those the replaced range held but this one does not are searched for again.
    for (Entry& entry : slots_) {
        if (entry.range == kEmptySlot) continue;
        if (stored.Holds(entry.address)) {
            entry.range = position;
            entry.attempts = 0;
        } else if (entry.range == position) {
            entry.range = kNoRange;
            entry.attempts = 0;
        }
    }
    // Trimming may move the ranges, so the stored reference and the position must not be used
    // after this.
    TrimRanges();
}

void CIPSpaceCache::TrimRanges() {
    if (ranges_.size() <= kMaxRanges) return;
    // The newest stay, in their order; ties of time keep the later. An eighth
    // goes at once, so the list and index are rebuilt once per many answers.
    std::vector<size_t> order(ranges_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    const size_t drop = ranges_.size() - kKeptRanges;
    // Puts the drop oldest positions in front without sorting the rest. Of positions 3 and 7 with
    // equal stamps, 3 goes first.
    std::nth_element(order.begin(), order.begin() + ptrdiff_t(drop), order.end(), [this](size_t a, size_t b) {
        return ranges_[a].received != ranges_[b].received ? ranges_[a].received < ranges_[b].received : a < b;
    });
    std::vector<bool> dropped(ranges_.size(), false);
    for (size_t i = 0; i < drop; ++i) dropped[order[i]] = true;
    // Maps old positions to new ones: if only 1 of 0 to 3 is dropped, 2 becomes 1 and 3 becomes 2,
    // while 1 maps to kNoRange.
    std::vector<int32_t> moved(ranges_.size(), kNoRange);
    std::vector<IPSpaceRange> kept;
    kept.reserve(kKeptRanges);
    byFirst_.clear();
    for (size_t i = 0; i < ranges_.size(); ++i) {
        if (dropped[i]) continue;
        moved[i] = int32_t(kept.size());
        byFirst_.emplace(ranges_[i].first, kept.size());
        kept.push_back(std::move(ranges_[i]));
    }
    ranges_ = std::move(kept);
    indexStale_ = true;
    // Addresses whose range went look it up anew.
    for (Entry& entry : slots_) {
        // Only values from 0 up are positions that moved can translate; the markers stay as they
        // are.
        if (entry.range < 0) continue;
        entry.range = moved[size_t(entry.range)];
        if (entry.range == kNoRange) entry.attempts = 0;
    }
}

std::string CIPSpaceCache::Load(const std::filesystem::path& path, CTimeMs now) {
    refused_.clear();
    std::string bytes;
    std::string error;
    std::error_code ec;
    // A missing file is no error and leaves the cache as it was.
    if (!std::filesystem::exists(path, ec)) return {};
    if (ReadWholeFile(path, bytes, kMaxFileBytes, &error)) {
        ArchiveReader reader(bytes);
        Archive ar(reader);
        try {
            // Checked ahead of Serialize, which clears the cache before it looks at the version
            // and then simply returns on an unknown one.
            if (!bytes.empty() && (uint8_t(bytes[0]) < 1 || uint8_t(bytes[0]) > kFileVersion))
                reader.Fail(StrFormat("unknown version %u", unsigned(uint8_t(bytes[0]))));
            Serialize(ar, now);
            if (reader.Remaining() != 0) reader.Fail("bytes after the last record");
            return {};
        } catch (const ArchiveError& e) {
            // A damaged file keeps the records before the damage.
            error = e.what();
        }
    }
    // The exception may have left Serialize before its own trim, so the records kept so far are
    // bounded here.
    TrimRanges();
    // Save skips this path from now on, so the file that could not be read whole is not
    // overwritten; the next Load lifts that.
    refused_ = path;
    ConsoleTrace("%s is left as it is: %s\n", path.c_str(), error.c_str());
    return error;
}

int CIPSpaceCache::Save(const std::filesystem::path& path) {
    // used_ counts the addresses looked up since the lookups were last cleared; with none, nothing
    // is written and the result is 0.
    if (used_ == 0 || (!refused_.empty() && refused_ == path)) return 0;
    ArchiveWriter writer;
    Archive ar(writer);
    Serialize(ar, CTimeMs());
    return platform::WriteFileAtomically(path, writer.Bytes());
}

void CIPSpaceCache::Serialize(Archive& ar, CTimeMs now) {
    if (ar.IsStoring()) {
        ArchiveWriter& out = ar.Writer();
        // The file is a version byte, then a 0 ahead of each range, and a 1 that ends the list.
        out.WriteU8(kFileVersion);
        for (IPSpaceRange& range : ranges_) {
            out.WriteU8(0);
            range.Serialize(ar, kFileVersion);
        }
        out.WriteU8(1);
        return;
    }
    // Slots and index hold positions in the old list, so they are reset along with it.
    ranges_.clear();
    byFirst_.clear();
    ClearLookups();
    indexStale_ = true;
    ArchiveReader& in = ar.Reader();
    const int version = in.ReadU8();
    if (version < 1 || version > kFileVersion) return;
    while (in.ReadU8() == 0) {
        IPSpaceRange range;
        range.Serialize(ar, version);
        // A stamp in the future (a clock set back, a file from elsewhere)
        // must not stretch the range's validity: its age counts from now.
        range.received = std::min(range.received, now);
        // The record has been read in full by now, so skipping an expired or implausible one
        // leaves the reader at the next marker.
        if (!Expired(range, now) && Plausible(range)) Append(std::move(range));
    }
    TrimRanges();
}

// Finds the address's slot by linear probing or claims the first empty one. The reference holds
// until the table grows or is cleared, so it must not be kept across another Take.
CIPSpaceCache::Entry& CIPSpaceCache::Take(uint32_t address) {
    for (;;) {
        const size_t mask = slots_.size() - 1;
        for (size_t i = Slot(address, mask);; i = (i + 1) & mask) {
            Entry& slot = slots_[i];
            if (slot.range != kEmptySlot && slot.address == address) return slot;
            if (slot.range != kEmptySlot) continue;
            // At most half the slots are filled, so a probe always meets an empty one and ends.
            // With 64 slots the 33rd address makes the table grow, and probing starts over with
            // the new mask.
            if ((used_ + 1) * 2 > slots_.size()) break;
            ++used_;
            slot = Entry{address, kNoRange};
            return slot;
        }
        Grow();
    }
}

void CIPSpaceCache::Grow() {
    // Doubling keeps the size a power of two, which size - 1 needs to work as a mask. Every entry
    // is placed anew, because its slot depends on the mask.
    std::vector<Entry> old(slots_.size() * 2);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Entry& entry : old) {
        if (entry.range == kEmptySlot) continue;
        size_t i = Slot(entry.address, mask);
        while (slots_[i].range != kEmptySlot) i = (i + 1) & mask;
        slots_[i] = entry;
    }
}

void CIPSpaceCache::ClearLookups() {
    awaited_.clear();
    slots_.assign(64, Entry{});
    used_ = 0;
    requested_ = false;
    lastRequest_ = CTimeMs();
}

// The caller rules out kNoRange first. A pointer into ranges_ holds only until the list changes.
const IPSpaceRange* CIPSpaceCache::RangeOf(int32_t range) const {
    if (range == kLoopbackRange) return &loopback_;
    if (range == kLocalRange) return &local_;
    return &ranges_[size_t(range)];
}

void CIPSpaceCache::Append(IPSpaceRange range) {
    // emplace keeps the earlier position when the first address is already known, as a loaded file
    // may repeat one.
    byFirst_.emplace(range.first, ranges_.size());
    ranges_.push_back(std::move(range));
}

void CIPSpaceCache::IndexIfNeeded() {
    if (!indexStale_) return;
    std::vector<CIPRangeIndex::Span> spans;
    spans.reserve(ranges_.size());
    // One span per range in the same order makes a position found in the index a position in
    // ranges_.
    for (const IPSpaceRange& range : ranges_) spans.push_back({range.first, range.last});
    index_.Assign(std::move(spans));
    indexStale_ = false;
}

}  // namespace master
