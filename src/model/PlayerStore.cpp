/*
 * Keeps a player list as packed records in one string, text_, with the start of each record in at_
 * in list order. A record is a mask of the fields that differ from their defaults, the name, then
 * those fields in a fixed order, which Pack, Unpack and StoreRecord must share. Changes overwrite
 * a record or append a new one and add the bytes given up to dead_, until CompactIfWasteful copies
 * the live records together. Measuring a record means unpacking it, and this goes through one
 * scratch player per thread that several methods share.
 */
#include "model/PlayerStore.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace {

// What a packed record carries after its name, in this order; the usual
// fields of a query answer come first, so that their mask is one byte.
enum : uint32_t {
    kHasNumber = 1u << 0,
    kHasFrags = 1u << 1,
    kHasPing = 1u << 2,
    kHasTime = 1u << 3,
    kHasColors = 1u << 4,
    kHasTeam = 1u << 5,
    kHasScore = 1u << 6,
    // Var puts seven bits in a byte, so a mask of the bits above takes one byte and this is the
    // first bit that needs a second.
    kHasDeaths = 1u << 7,
    kHasFlags = 1u << 8,
    kHasSlot = 1u << 9,
    kHasFragsChange = 1u << 10,
    kHasLoss = 1u << 11,
    kHasKills = 1u << 12,
    kHasHonor = 1u << 13,
    kHasSkill = 1u << 14,
    kHasAddress = 1u << 15,
    kHasModel = 1u << 16,
    kHasUserId = 1u << 17,
    kHasRate = 1u << 18,
    kHasQport = 1u << 19,
    kHasGlobalId = 1u << 20,
    kHasRelayNumbers = 1u << 21,
    kHasHealth = 1u << 22,
    kHasCounters = 1u << 23,
};

// Pack and Unpack copy the ID as raw bytes, which is only defined for such a type.
static_assert(std::is_trivially_copyable_v<CGlobalPlayerID>);

// Folds the sign into the lowest bit so that small negative numbers stay short in Var: 0, -1, 1,
// -2 become 0, 1, 2, 3. A plain cast of -1 would take five bytes.
uint32_t Zig(int32_t v) { return (uint32_t(v) << 1) ^ uint32_t(v >> 31); }
// Undoes Zig: 5 gives 2 ^ -1, which is -3.
int32_t Unzig(uint32_t u) { return int32_t(u >> 1) ^ -int32_t(u & 1); }

// Appends to a string it only refers to, so the string must outlive the packer, and what it
// already holds stays in front.
class Packer {
public:
    explicit Packer(std::string& out) : out_(out) {}
    // Writes seven bits a byte, lowest first, with the high bit set while more follow: 300 becomes
    // 0xAC 0x02. 32 bits need at most five bytes. A value has just one such form, which operator==
    // relies on.
    void Var(uint32_t v) {
        char b[5];
        size_t n = 0;
        while (v >= 0x80) {
            b[n++] = char(v | 0x80);
            v >>= 7;
        }
        b[n++] = char(v);
        out_.append(b, n);
    }
    void Signed(int32_t v) { Var(Zig(v)); }
    void Byte(uint8_t v) { out_.push_back(char(v)); }
    void Text(std::string_view s) {
        Var(uint32_t(s.size()));
        out_.append(s);
    }

private:
    std::string& out_;
};

// Reads what Packer wrote; the store's own bytes, so no bounds to check.
class Unpacker {
public:
    explicit Unpacker(const char* p) : p_(reinterpret_cast<const uint8_t*>(p)) {}
    uint32_t Var() {
        uint32_t v = 0;
        for (int shift = 0;; shift += 7) {
            const uint8_t b = *p_++;
            v |= uint32_t(b & 0x7F) << shift;
            if (!(b & 0x80)) return v;
        }
    }
    int32_t Signed() { return Unzig(Var()); }
    uint8_t Byte() { return *p_++; }
    // The view points into the packed bytes and is good only until the store changes.
    std::string_view Text() {
        const size_t n = Var();
        std::string_view s(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return s;
    }
    // A record starts at any byte, so the bytes are copied rather than read through a typed
    // pointer.
    void Raw(void* to, size_t n) {
        std::memcpy(to, p_, n);
        p_ += n;
    }
    const char* At() const { return reinterpret_cast<const char*>(p_); }

private:
    const uint8_t* p_;
};

// Bit 0 is selected, 1 bot, 2 relay, 3 and 4 aliveState, 5 to 7 role. A bot with aliveState 2 and
// role 1 gives 2 + 16 + 32 = 50. Unpack must take the same bits apart.
uint8_t FlagsByte(const CPlayerInfo& p) {
    return uint8_t(p.selected | p.bot << 1 | p.relay << 2 | p.aliveState << 3 | p.role << 5);
}

// A field is left out when it has the value that CPlayerInfo::Clear gives it, because Unpack
// clears the player and then sets only what the mask names. A default changed there must be
// changed here too.
uint32_t MaskOf(const CPlayerInfo& p) {
    uint32_t m = 0;
    if (p.number != 0) m |= kHasNumber;
    if (p.frags != CPlayerInfo::kNoValue) m |= kHasFrags;
    if (p.ping != -1) m |= kHasPing;
    if (p.time != 0) m |= kHasTime;
    if (!p.nameColors.empty()) m |= kHasColors;
    if (!p.team.empty()) m |= kHasTeam;
    if (p.score != CPlayerInfo::kNoValue) m |= kHasScore;
    if (p.deaths != CPlayerInfo::kNoValue) m |= kHasDeaths;
    if (FlagsByte(p) != 0) m |= kHasFlags;
    if (p.slot != 255) m |= kHasSlot;
    // The two values share one bit, so both are written when either is set.
    if (p.fragsChange != 0 || p.fragsChangeTick != 0) m |= kHasFragsChange;
    if (p.loss != -1) m |= kHasLoss;
    if (p.kills != CPlayerInfo::kNoValue) m |= kHasKills;
    if (p.honor != CPlayerInfo::kNoValue) m |= kHasHonor;
    if (p.skill != CPlayerInfo::kNoValue) m |= kHasSkill;
    if (!p.address.empty()) m |= kHasAddress;
    if (!p.model.empty()) m |= kHasModel;
    if (p.userId != 0) m |= kHasUserId;
    if (p.rate != 0) m |= kHasRate;
    if (p.qport != 0) m |= kHasQport;
    if (!(p.globalId == CGlobalPlayerID())) m |= kHasGlobalId;
    if (p.relayNumbers[0] != 0 || p.relayNumbers[1] != 0 || p.relayNumbers[2] != 0) m |= kHasRelayNumbers;
    if (p.health != 0 || p.armor != 0) m |= kHasHealth;
    if (p.counters.IsSet()) m |= kHasCounters;
    return m;
}

// Appends one record to out. Each field here needs its counterpart at the same place in Unpack,
// and in StoreRecord as far as that reads; nothing in the bytes marks where a field begins.
void Pack(const CPlayerInfo& p, std::string& out) {
    Packer w(out);
    const uint32_t m = MaskOf(p);
    w.Var(m);
    w.Text(p.name);
    if (m & kHasNumber) w.Byte(p.number);
    if (m & kHasFrags) w.Signed(p.frags);
    if (m & kHasPing) w.Signed(p.ping);
    if (m & kHasTime) w.Signed(p.time);
    // The number of runs comes first, then a length byte and a colour for each.
    if (m & kHasColors) {
        w.Var(uint32_t(p.nameColors.size()));
        for (const ColorRun& run : p.nameColors) {
            w.Byte(run.length);
            w.Var(run.color);
        }
    }
    if (m & kHasTeam) w.Text(p.team.view());
    if (m & kHasScore) w.Signed(p.score);
    if (m & kHasDeaths) w.Signed(p.deaths);
    if (m & kHasFlags) w.Byte(FlagsByte(p));
    if (m & kHasSlot) w.Byte(p.slot);
    if (m & kHasFragsChange) {
        w.Byte(uint8_t(p.fragsChange));
        w.Var(p.fragsChangeTick);
    }
    if (m & kHasLoss) w.Signed(p.loss);
    if (m & kHasKills) w.Signed(p.kills);
    if (m & kHasHonor) w.Signed(p.honor);
    if (m & kHasSkill) w.Signed(p.skill);
    if (m & kHasAddress) w.Text(p.address.view());
    if (m & kHasModel) w.Text(p.model.view());
    if (m & kHasUserId) w.Var(p.userId);
    if (m & kHasRate) w.Var(p.rate);
    if (m & kHasQport) w.Var(p.qport);
    if (m & kHasGlobalId) out.append(reinterpret_cast<const char*>(&p.globalId), sizeof p.globalId);
    if (m & kHasRelayNumbers)
        for (int16_t n : p.relayNumbers) w.Signed(n);
    if (m & kHasHealth) {
        w.Byte(p.health);
        w.Byte(p.armor);
    }
    if (m & kHasCounters) {
        const CPlayerLogCounters& c = p.counters.Get();
        for (int32_t v : {c.stats.kills, c.stats.teamKills, c.stats.deaths, c.stats.suicides, c.damageHealth, c.damageArmor})
            w.Signed(v);
    }
}

// Gives where the record ends.
const char* Unpack(const char* at, CPlayerInfo& p) {
    // The player is often a reused one; without this, fields the record omits would keep the
    // values of the player before.
    p.Clear();
    Unpacker r(at);
    const uint32_t m = r.Var();
    p.name.assign(r.Text());
    if (m & kHasNumber) p.number = r.Byte();
    if (m & kHasFrags) p.frags = r.Signed();
    // Widened to 32 bits for Zig when packed, so narrowing gives the old value back.
    if (m & kHasPing) p.ping = int16_t(r.Signed());
    if (m & kHasTime) p.time = r.Signed();
    if (m & kHasColors) {
        p.nameColors.resize(r.Var());
        for (ColorRun& run : p.nameColors) {
            run.length = r.Byte();
            run.color = r.Var();
        }
    }
    if (m & kHasTeam) p.team = r.Text();
    if (m & kHasScore) p.score = r.Signed();
    if (m & kHasDeaths) p.deaths = r.Signed();
    if (m & kHasFlags) {
        const uint8_t f = r.Byte();
        p.selected = f & 1;
        p.bot = f >> 1 & 1;
        p.relay = f >> 2 & 1;
        p.aliveState = f >> 3 & 3;
        p.role = f >> 5 & 7;
    }
    if (m & kHasSlot) p.slot = r.Byte();
    if (m & kHasFragsChange) {
        // Packed as a plain byte; the cast brings the sign back, 0xFE being -2.
        p.fragsChange = int8_t(r.Byte());
        p.fragsChangeTick = r.Var();
    }
    if (m & kHasLoss) p.loss = int16_t(r.Signed());
    if (m & kHasKills) p.kills = r.Signed();
    if (m & kHasHonor) p.honor = r.Signed();
    if (m & kHasSkill) p.skill = r.Signed();
    if (m & kHasAddress) p.address = r.Text();
    if (m & kHasModel) p.model = r.Text();
    if (m & kHasUserId) p.userId = r.Var();
    if (m & kHasRate) p.rate = r.Var();
    if (m & kHasQport) p.qport = r.Var();
    if (m & kHasGlobalId) r.Raw(&p.globalId, sizeof p.globalId);
    if (m & kHasRelayNumbers)
        for (int16_t& n : p.relayNumbers) n = int16_t(r.Signed());
    if (m & kHasHealth) {
        p.health = r.Byte();
        p.armor = r.Byte();
    }
    if (m & kHasCounters) {
        CPlayerLogCounters& c = p.counters.Edit();
        for (int32_t* v : {&c.stats.kills, &c.stats.teamKills, &c.stats.deaths, &c.stats.suicides, &c.damageHealth,
                           &c.damageArmor})
            *v = r.Signed();
    }
    // Records hold no length of their own, so this is how RecordSize and CompactIfWasteful learn
    // it.
    return r.At();
}

// Room for packing without an allocation per call; an unusually large list
// does not keep its room for the rest of the run.
std::string& Scratch() {
    // One string per thread, emptied on each call, so a caller must be done with it before
    // anything it calls asks for it again.
    thread_local std::string s;
    if (s.capacity() > 65536) std::string().swap(s);
    s.clear();
    return s;
}

// Shared by RecordSize, CompactIfWasteful, the field mask methods and Replace. What it holds is
// lost as soon as another of them runs on the same thread.
CPlayerInfo& ScratchPlayer() {
    thread_local CPlayerInfo p;
    return p;
}

}  // namespace

void CPlayerStore::clear() {
    // A server without players keeps no room for them.
    std::string().swap(text_);
    std::vector<uint32_t>().swap(at_);
    dead_ = 0;
}

void CPlayerStore::Get(size_t i, CPlayerInfo& out) const { Unpack(text_.data() + at_[i], out); }

// The name follows the mask directly, so nothing else of the record is decoded. The view is good
// until the store next changes.
std::string_view CPlayerStore::Name(size_t i) const {
    Unpacker r(text_.data() + at_[i]);
    r.Var();
    return r.Text();
}

CPlayerList CPlayerStore::ToList() const {
    CPlayerList list(size());
    for (size_t i = 0; i < size(); ++i) Get(i, list[i]);
    return list;
}

// Gives the bytes in use now. Room left over by a shorter record in Set is not included, as it
// already counts in dead_.
size_t CPlayerStore::RecordSize(size_t i) const {
    const char* at = text_.data() + at_[i];
    return size_t(Unpack(at, ScratchPlayer()) - at);
}

int CPlayerStore::Add(const CPlayerInfo& player) {
    // Offsets are 32 bits wide, so a record may not start beyond UINT32_MAX. The test stands
    // before at_ grows, so a refused player leaves the store as it was.
    if (text_.size() > UINT32_MAX) throw std::length_error("player store too large");
    at_.push_back(uint32_t(text_.size()));
    Pack(player, text_);
    return int(at_.size()) - 1;
}

void CPlayerStore::Set(size_t i, const CPlayerInfo& player) {
    // Measured before anything is overwritten. RecordSize unpacks into ScratchPlayer, so player
    // must not refer to that one.
    const size_t old = RecordSize(i);
    std::string& packed = Scratch();
    Pack(player, packed);
    if (packed.size() <= old) {
        // Fits where the old one stood: the usual edit changes a number.
        std::memcpy(text_.data() + at_[i], packed.data(), packed.size());
        // Going from 20 bytes to 18 leaves 2 dead behind the record; going to 25 moves it to the
        // end and leaves all 20 dead.
        dead_ += uint32_t(old - packed.size());
    } else {
        if (text_.size() > UINT32_MAX) throw std::length_error("player store too large");
        at_[i] = uint32_t(text_.size());
        text_ += packed;
        dead_ += uint32_t(old);
    }
    CompactIfWasteful();
}

void CPlayerStore::RemoveAt(size_t i) {
    // The size has to be taken while at_ still has the record's start. The bytes stay in text_ as
    // dead ones, and later players move down one index.
    dead_ += uint32_t(RecordSize(i));
    at_.erase(at_.begin() + std::ptrdiff_t(i));
    if (at_.empty()) clear();
    else CompactIfWasteful();
}

void CPlayerStore::CompactIfWasteful() {
    // Small waste is left alone, as is waste below half of the buffer: 300 dead bytes of 700 stay,
    // 300 of 600 are cleared out.
    if (dead_ < 256 || dead_ < text_.size() / 2) return;
    std::string text;
    text.reserve(text_.size() - dead_);
    // Each start is used to find the old record before it is replaced by the new one. Afterwards
    // the records lie in list order without gaps.
    for (uint32_t& at : at_) {
        const char* from = text_.data() + at;
        const size_t n = size_t(Unpack(from, ScratchPlayer()) - from);
        at = uint32_t(text.size());
        text.append(from, n);
    }
    text_.swap(text);
    dead_ = 0;
}

void CPlayerStore::Assign(const CPlayerList& players) {
    if (players.empty()) {
        clear();
        return;
    }
    // The new content is built aside, so text_ and at_ keep the old list while the players are
    // packed.
    std::string& text = Scratch();
    std::vector<uint32_t> at;
    at.reserve(players.size());
    for (const CPlayerInfo& p : players) {
        if (text.size() > UINT32_MAX) throw std::length_error("player store too large");
        at.push_back(uint32_t(text.size()));
        Pack(p, text);
    }
    // Exactly the room needed, unless what is held fits without much waste:
    // a list refreshed every few minutes lives on in that room.
    if (text_.capacity() < text.size() || text_.capacity() > text.size() * 2 + 32) text_ = std::string(text);
    else text_.assign(text);
    // Either way text_ is now a byte for byte copy of text, so the starts hold for it as well. For
    // 1000 packed bytes, a capacity from 1000 to 2032 is kept and any other replaced.
    at_.swap(at);
    dead_ = 0;
}

uint32_t CPlayerStore::GetFieldMaskUnion() const {
    uint32_t m = 0;
    for (size_t i = 0; i < size(); ++i) {
        Get(i, ScratchPlayer());
        m |= ScratchPlayer().GetFieldMask();
    }
    return m;
}

uint32_t CPlayerStore::GetFieldMaskIntersection() const {
    // Starts with every bit set so that the first player decides; an empty store therefore gives
    // all bits, not none.
    uint32_t m = 0xFFFFFFFFu;
    for (size_t i = 0; i < size(); ++i) {
        Get(i, ScratchPlayer());
        m &= ScratchPlayer().GetFieldMask();
    }
    return m;
}

int CPlayerStore::GetMaxNameLength() const {
    size_t n = 0;
    for (size_t i = 0; i < size(); ++i) n = std::max(n, Name(i).size());
    // Counted in bytes, and capped so that the cast cannot overflow.
    return int(std::min<size_t>(n, INT32_MAX));
}

int CPlayerStore::FindById(uint8_t number) const {
    for (size_t i = 0; i < size(); ++i) {
        Unpacker r(text_.data() + at_[i]);
        const uint32_t m = r.Var();
        r.Text();
        // The number, when present, comes right after the name. A record without one stands for
        // number 0, so a search for 0 finds the first such player.
        if ((m & kHasNumber ? r.Byte() : 0) == number) return int(i);
    }
    return -1;
}

int CPlayerStore::FindByName(std::string_view name, bool trimmed) const {
    return FindPlayerName(size(), [this](size_t i) { return Name(i); }, name, trimmed);
}

void CPlayerStore::Merge(const CPlayerList& other, bool update, uint32_t nowTick) {
    if (!update) {
        // Replace changes the list it is given, and other is const, so it gets a copy.
        Replace(CPlayerList(other), nowTick);
        return;
    }
    // With update, only players already stored are changed: names that are new in other are
    // skipped, and stored players missing from other stay.
    for (const CPlayerInfo& p : other) {
        const int i = FindByName(p.name);
        if (i >= 0) Edit(size_t(i), [&](CPlayerInfo& mine) { mine.Merge(p, true, nowTick); });
    }
}

// The newer list decides who remains and in which order. A stored player merges into the newer
// entry of the same name, and one without such an entry is dropped.
void CPlayerStore::Replace(CPlayerList&& newer, uint32_t nowTick) {
    CPlayerInfo& old = ScratchPlayer();
    for (size_t i = 0; i < size(); ++i) {
        const int j = newer.FindByName(Name(i));
        if (j < 0) continue;
        // Unpacked only once a match is known. old is the scratch player, so nothing that measures
        // records may run before the merge is done.
        Get(i, old);
        newer[size_t(j)].Merge(old, false, nowTick);
    }
    Assign(newer);
}

bool CPlayerStore::operator==(const CPlayerStore& other) const {
    if (size() != other.size()) return false;
    // Packing is canonical: equal records have equal bytes.
    for (size_t i = 0; i < size(); ++i) {
        // Records are compared in list order wherever they lie, so dead bytes and a past
        // compaction make no difference.
        const size_t n = RecordSize(i);
        if (n != other.RecordSize(i) || std::memcmp(text_.data() + at_[i], other.text_.data() + other.at_[i], n) != 0)
            return false;
    }
    return true;
}

// One packed record in the form SerializePlayer stores, read straight from
// the packed bytes: a save writes every player of every server, and
// unpacking each into a full record first took a good part of it.
void CPlayerStore::StoreRecord(size_t i, ArchiveWriter& w, int version) const {
    // Fields must be read in packed order even when this version does not write them or writes
    // them later, since each read moves on to the next field.
    Unpacker r(text_.data() + at_[i]);
    const uint32_t m = r.Var();
    const std::string_view name = r.Text();
    w.WriteU8(m & kHasNumber ? r.Byte() : 0);
    w.WriteString(name);
    w.WriteI32(m & kHasFrags ? r.Signed() : CPlayerInfo::kNoValue);
    // Ping lies before time in the record but goes after score in the file, so it is held back
    // here.
    const int16_t ping = m & kHasPing ? int16_t(r.Signed()) : -1;
    w.WriteI32(m & kHasTime ? r.Signed() : 0);
    // The colour runs come before the team here and after it in the file.
    Unpacker colors(r.At());
    // r steps over the runs to reach the team, while colors stays at their count for the end of
    // the method.
    if (m & kHasColors)
        for (uint32_t n = r.Var(); n > 0; --n) {
            r.Byte();
            r.Var();
        }
    const std::string_view team = m & kHasTeam ? r.Text() : std::string_view();
    const int32_t score = m & kHasScore ? r.Signed() : CPlayerInfo::kNoValue;
    const int32_t deaths = m & kHasDeaths ? r.Signed() : CPlayerInfo::kNoValue;
    // Deaths go out before score, the reverse of the packed order.
    if (version >= 16) {
        w.WriteI32(deaths);
        w.WriteI32(score);
        w.WriteI16(ping);
        w.WriteString(team);
    }
    if (version < 25) return;
    // Runs past the cap are left unread, which is harmless as nothing is read after them.
    const uint32_t runs = m & kHasColors ? std::min<uint32_t>(colors.Var(), kMaxArchivedCount) : 0;
    w.WriteI16(int16_t(runs));
    for (uint32_t n = 0; n < runs; ++n) {
        w.WriteU8(colors.Byte());
        // A run takes eight bytes in the file: the length, three zero bytes and four bytes of
        // colour.
        w.WriteBytes("\0\0\0", 3);
        w.WriteU32(colors.Var());
    }
}

void SerializePlayerStore(Archive& ar, CPlayerStore& players, int version) {
    if (ar.IsStoring()) {
        const size_t n = ArchiveShortCount(ar, players.size(), 10, "player");
        for (size_t i = 0; i < n; ++i) players.StoreRecord(i, ar.Writer(), version);
        return;
    }
    thread_local CPlayerList list;
    // The list keeps its room between loads on a thread, but one that grew past 256 players gives
    // it up at the next load.
    if (list.capacity() > 256) CPlayerList().swap(list);
    SerializePlayerList(ar, list, version);
    players.Assign(list);
}
