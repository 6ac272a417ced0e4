/*
 * Implements the value records that describe a server: colour runs, players, rules and add-ons,
 * with their lookup, merging, comparison and archive forms. A rule list keeps its texts in one
 * buffer and a table of offsets and lengths into it; Find looks up one name, while CRuleNames and
 * CRuleFinder resolve a group of names in a single pass. Player lists are merged by name, and each
 * record's field mask decides which values pass from one record to the other. The archive
 * functions serve loading and storing with one body, so the order of their fields is the format,
 * and counts are checked against the remaining data before storage is made for them.
 */
#include "model/ServerRecords.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "foundation/text/ByteScan.h"
#include "foundation/text/Str.h"

// ---- ColorRuns --------------------------------------------------------------

void ColorRuns::Grow(size_t count) {
    if (count <= capacity_) return;
    if (count > UINT32_MAX) throw std::length_error("too many colour runs");
    // At least doubles, so that adding runs one by one does not copy them each time: from a
    // capacity of 8, a need for 9 gives 16 and a need for 40 gives 40. The cap fits the 32-bit
    // capacity_.
    const size_t capacity = std::min<size_t>(std::max<size_t>(count, size_t(capacity_) * 2), UINT32_MAX);
    // Room only: no run is read before it is written.
    auto* heap = static_cast<ColorRun*>(::operator new(capacity * sizeof(ColorRun)));
    // The old runs must be copied before Release gives up their storage. If the allocation above
    // throws, nothing has changed yet.
    std::copy(data_, data_ + size_, heap);
    Release();
    data_ = heap;
    capacity_ = uint32_t(capacity);
}

// Overwrites data_ without releasing it, so this object must own no heap storage when it is
// called. Inline runs have to be copied, since a pointer to them would point into other; a heap
// block just changes hands. Afterwards other is empty, inline and usable again.
void ColorRuns::TakeFrom(ColorRuns& other) {
    size_ = other.size_;
    if (other.data_ == other.local_.runs) {
        data_ = local_.runs;
        capacity_ = kInline;
        std::copy(other.local_.runs, other.local_.runs + other.size_, local_.runs);
    } else {
        data_ = other.data_;
        capacity_ = other.capacity_;
        other.data_ = other.local_.runs;
        other.capacity_ = kInline;
    }
    other.size_ = 0;
}

void ColorRuns::resize(size_t count) {
    reserve(count);
    // Fills only the runs that are new: going from 3 to 5 writes runs 3 and 4, going from 5 to 3
    // gives an empty range.
    std::fill(data_ + std::min<size_t>(size_, count), data_ + count, ColorRun{});
    size_ = uint32_t(count);
}

void ColorRuns::assign(size_t count, ColorRun run) {
    // Emptied first so that Grow does not copy runs that are about to be overwritten.
    size_ = 0;
    Grow(count);
    std::fill(data_, data_ + count, run);
    size_ = uint32_t(count);
}

// The range must lie outside this object's own storage, because Grow may replace that storage
// before the copy is made.
void ColorRuns::assign(const ColorRun* first, const ColorRun* last) {
    const size_t count = size_t(last - first);
    size_ = 0;
    Grow(count);
    std::copy(first, last, data_);
    size_ = uint32_t(count);
}

bool ColorRuns::operator==(const ColorRuns& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
}

// ---- CPlayerInfo ------------------------------------------------------------

uint32_t CPlayerInfo::GetFieldMask() const {
    // A bit means that the field differs from its unset value, which is 0, -1, 255, kNoValue or
    // empty depending on the field. Merge goes by these bits, so a real value that equals the
    // unset one, such as slot 255, counts as not given.
    uint32_t m = 0;
    if (time != 0) m |= kPlayerTime;
    if (frags != kNoValue) m |= kPlayerFrags;
    if (ping != -1) m |= kPlayerPing;
    if (loss != -1) m |= kPlayerLoss;
    if (!team.empty()) m |= kPlayerTeam;
    if (!counters.Get().stats.IsZero()) m |= kPlayerStatsField;
    // Both 0 and 100 count as not given. Armor has no bit of its own and travels with health in
    // Merge, so armor beside a health of 100 is not passed on.
    if (health != 0 && health != 100) m |= kPlayerHealth;
    if (counters.Get().damageHealth != 0 || counters.Get().damageArmor != 0) m |= kPlayerDamage;
    if (rate != 0) m |= kPlayerRate;
    if (qport != 0) m |= kPlayerQport;
    if (slot != 255) m |= kPlayerSlot;
    if (deaths != kNoValue) m |= kPlayerDeaths;
    if (!model.empty()) m |= kPlayerModel;
    if (relay != 0) m |= kPlayerRelay;
    if (score != kNoValue) m |= kPlayerScore;
    if (kills != kNoValue) m |= kPlayerKills;
    if (honor != kNoValue) m |= kPlayerHonor;
    if (skill != kNoValue) m |= kPlayerSkill;
    if (userId != 0) m |= kPlayerUserId;
    if (globalId.IsValid()) m |= kPlayerGlobalId;
    if (!address.empty()) m |= kPlayerAddress;
    if (bot != 0) m |= kPlayerBot;
    return m;
}

// With overwrite, o is the newer record and its given fields win; without it, o is the older one
// and only fills gaps. Either way the older record's selected survives: it stays here in the first
// case and is copied in the second.
void CPlayerInfo::Merge(const CPlayerInfo& o, bool overwrite, uint32_t nowTick) {
    const uint32_t mine = GetFieldMask();
    const uint32_t theirs = o.GetFieldMask();
    uint32_t copy = theirs;
    if (!overwrite) {
        selected = o.selected;
        // Leaves the fields that only o has: mine 0b0011 and theirs 0b0110 give 0b0100.
        copy = theirs & ~mine;
    }
    // Has to come before the copying below, which may replace frags and lose the difference.
    // Unless both records give frags, there is nothing to compare and fragsChange stays.
    if ((mine & kPlayerFrags) && (theirs & kPlayerFrags)) {
        if (frags != o.frags) {
            // The newer record's frags minus the older one's, in unsigned
            // arithmetic so no value overflows; only the low byte is kept.
            uint32_t newer = uint32_t(overwrite ? o.frags : frags);
            uint32_t older = uint32_t(overwrite ? frags : o.frags);
            // Going from 10 to 7 gives 0xFFFFFFFD, whose low byte 0xFD reads as -3. A jump of 200
            // does not fit and reads as -56.
            fragsChange = int8_t(uint8_t(newer - older));
            fragsChangeTick = nowTick;
        } else if (!overwrite) {
            // Equal frags are no change, so the older record's last change and its tick are
            // carried on.
            fragsChange = o.fragsChange;
            fragsChangeTick = o.fragsChangeTick;
        }
    }
    if (copy & kPlayerTime) time = o.time;
    if (copy & kPlayerFrags) frags = o.frags;
    if (copy & kPlayerPing) ping = o.ping;
    if (copy & kPlayerLoss) loss = o.loss;
    if (copy & kPlayerTeam) {
        team = o.team;
        aliveState = o.aliveState;
        role = o.role;
    }
    if (copy & kPlayerStatsField) counters.Edit().stats = o.counters.Get().stats;
    if (copy & kPlayerHealth) {
        health = o.health;
        armor = o.armor;
    }
    if (copy & kPlayerDamage) {
        counters.Edit().damageHealth = o.counters.Get().damageHealth;
        counters.Edit().damageArmor = o.counters.Get().damageArmor;
    }
    if (copy & kPlayerRate) rate = o.rate;
    if (copy & kPlayerQport) qport = o.qport;
    if (copy & kPlayerSlot) slot = o.slot;
    if (copy & kPlayerDeaths) deaths = o.deaths;
    if (copy & kPlayerModel) model = o.model;
    if (copy & kPlayerRelay) {
        relay = o.relay;
        std::copy(std::begin(o.relayNumbers), std::end(o.relayNumbers), relayNumbers);
    }
    if (copy & kPlayerScore) score = o.score;
    if (copy & kPlayerKills) kills = o.kills;
    if (copy & kPlayerHonor) honor = o.honor;
    if (copy & kPlayerSkill) skill = o.skill;
    if (copy & kPlayerUserId) userId = o.userId;
    if (copy & kPlayerGlobalId) globalId = o.globalId;
    if (copy & kPlayerAddress) address = o.address;
    if (copy & kPlayerBot) bot = o.bot;
}

// ---- CPlayerList ------------------------------------------------------------

uint32_t CPlayerList::GetFieldMaskUnion() const {
    uint32_t m = 0;
    for (const CPlayerInfo& p : *this) m |= p.GetFieldMask();
    return m;
}

uint32_t CPlayerList::GetFieldMaskIntersection() const {
    // Starting from all bits, an empty list returns 0xFFFFFFFF while the union returns 0, so a
    // caller must handle the empty list itself.
    uint32_t m = 0xFFFFFFFFu;
    for (const CPlayerInfo& p : *this) m &= p.GetFieldMask();
    return m;
}

int CPlayerList::GetMaxNameLength() const {
    size_t n = 0;
    for (const CPlayerInfo& p : *this) n = std::max(n, p.name.size());
    return int(std::min<size_t>(n, INT32_MAX));
}

int CPlayerList::FindById(uint8_t number) const {
    for (size_t i = 0; i < size(); ++i)
        if ((*this)[i].number == number) return int(i);
    return -1;
}

int CPlayerList::FindByName(std::string_view name, bool trimmed) const {
    return FindPlayerName(size(), [this](size_t i) -> std::string_view { return (*this)[i].name; }, name, trimmed);
}

CPlayerInfo NewPlayer(uint8_t number, std::string name, int32_t frags, uint32_t seconds) {
    CPlayerInfo player;
    player.number = number;
    player.name = std::move(name);
    player.frags = frags;
    player.time = seconds;
    return player;
}

int AddNewPlayer(CPlayerList& players, uint8_t number, std::string name, int32_t frags, uint32_t seconds) {
    return players.Add(NewPlayer(number, std::move(name), frags, seconds));
}

// With update, only players already listed here take values from other; names found only in other
// are not added, and players it lacks stay. Without it, other's players replace these.
void CPlayerList::Merge(const CPlayerList& other, bool update, uint32_t nowTick) {
    if (update) {
        for (const CPlayerInfo& p : other) {
            int i = FindByName(p.name);
            if (i >= 0) (*this)[size_t(i)].Merge(p, true, nowTick);
        }
        return;
    }
    Replace(CPlayerList(other), nowTick);
}

// The newer list decides who is present, and the old players only fill gaps in the entries of the
// same name. The swap comes last, so newer is left holding the old list.
void CPlayerList::Replace(CPlayerList&& newer, uint32_t nowTick) {
    for (const CPlayerInfo& p : *this) {
        int i = newer.FindByName(p.name);
        if (i >= 0) newer[size_t(i)].Merge(p, false, nowTick);
    }
    swap(newer);
}

// ---- CRuleList --------------------------------------------------------------

int32_t ParseIntWrapping(std::string_view text) {
    // Skips leading white space, takes one sign and then digits up to the first other character: "
    // -5x" gives -5, "abc" gives 0.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Unsigned, so that a long number wraps instead of overflowing: "4294967297" gives 1.
    uint32_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) v = v * 10u + uint32_t(text[i] - '0');
    if (negative) v = 0u - v;
    return int32_t(v);
}

CRuleList::CRuleList(std::initializer_list<CServerRule> rules) {
    size_t bytes = 0;
    for (const CServerRule& r : rules) bytes += r.name.size() + 1 + r.value.size();
    reserve(rules.size(), bytes);
    for (const CServerRule& r : rules) Add(r.name, r.value);
}

// Checks that size more bytes still fit 32-bit offsets and returns the offset where they will
// start, so it must be called before the append. Comparing with the room left avoids a sum that
// could itself wrap.
uint32_t CRuleList::Grow(size_t size) const {
    if (size > UINT32_MAX - text_.size()) throw std::length_error("rule list text too long");
    return uint32_t(text_.size());
}

void CRuleList::Add(std::string_view name, std::string_view value) {
    // A rule of this list itself: its text may move while the text grows.
    const auto inside = [this](std::string_view part) {
        return !part.empty() && part.data() >= text_.data() && part.data() < text_.data() + text_.size();
    };
    // The copies lie outside text_, so the nested call goes straight to the append.
    if (inside(name) || inside(value)) {
        Add(std::string(name), std::string(value));
        return;
    }
    const uint32_t at = Grow(name.size() + 1 + value.size());
    // One byte parts name and value, so a value starts at its entry's at + nameLength + 1.
    // AddSeparated keeps to the same layout, with the separator in place of the NUL.
    text_.append(name).push_back('\0');
    text_.append(value);
    entries_.push_back({at, uint32_t(name.size()), uint32_t(value.size())});
    ++edits_;
}

// With '|' as separator, "map|dust|max|16" has separators at 3, 8 and 12; the end, 15, closes the
// last value, which gives map = dust and max = 16. "a|b|c" gives only a = b. The text must lie
// outside this list, as it is scanned after an append that may move text_.
void CRuleList::AddSeparated(std::string_view text, char separator) {
    const uint32_t base = Grow(text.size());
    ++edits_;
    text_.append(text);
    // The separators' places first, two a rule, a block of the text at a
    // time; then the rules from them, a batch at a time, so that the table
    // grows once a batch.
    constexpr size_t kBatch = 128;
    // A batch is flushed only after a whole block, so up to 127 places can be waiting when a
    // block's hits arrive. That leaves room for 17 more, and no block may yield more than that.
    // The 72 entries of found match the 144 places.
    uint32_t places[kBatch + 16];
    size_t count = 0;
    uint32_t nameStart = 0;
    const auto addRules = [&] {
        Entry found[kBatch / 2 + 8];
        const size_t rules = count / 2;
        for (size_t k = 0; k < rules; ++k) {
            const uint32_t nameEnd = places[2 * k];
            const uint32_t valueEnd = places[2 * k + 1];
            found[k] = {base + nameStart, nameEnd - nameStart, valueEnd - nameEnd - 1};
            nameStart = valueEnd + 1;
        }
        entries_.insert(entries_.end(), found, found + rules);
        // A name's end waits for its value's.
        if (count % 2 != 0) places[0] = places[count - 1];
        count %= 2;
    };
    ForEachByteBlock(text, separator, [&](size_t at, uint32_t hits) {
        // Bit k stands for the byte at + k, and hits & (hits - 1) clears the lowest bit: hits of
        // 0b1010 at 32 give places 33 and 35.
        for (; hits; hits &= hits - 1) places[count++] = uint32_t(at + size_t(std::countr_zero(hits)));
        if (count >= kBatch) addRules();
    });
    // The last value runs to the end; a last name without one is dropped.
    if (count % 2 != 0) places[count++] = uint32_t(text.size());
    addRules();
}

void CRuleList::SetValue(size_t i, std::string_view value) {
    ++edits_;
    const CServerRule rule = (*this)[i];
    if (value.size() <= rule.value.size()) {
        // Fits where the old value stood.
        std::memmove(text_.data() + (rule.value.data() - text_.data()), value.data(), value.size());
        entries_[i].valueLength = uint32_t(value.size());
        return;
    }
    // Both are copied because either may point into text_, which the append can move. The longer
    // rule goes to the end of the text and its entry is redirected there; the old bytes stay
    // behind unused, and the rule keeps its index.
    const std::string name(rule.name);
    const std::string copy(value);
    const uint32_t at = Grow(name.size() + 1 + copy.size());
    text_.append(name).push_back('\0');
    text_.append(copy);
    entries_[i] = {at, uint32_t(name.size()), uint32_t(copy.size())};
}

// Compares the rules in order and not the buffers, since equal lists can differ in offsets and in
// bytes left behind by SetValue.
bool CRuleList::operator==(const CRuleList& other) const {
    if (size() != other.size()) return false;
    for (size_t i = 0; i < size(); ++i)
        if ((*this)[i] != other[i]) return false;
    return true;
}

namespace {

// Whether the name at name, as long as wanted, equals wanted ignoring ASCII
// case. A name of 4 to 16 bytes is compared as two overlapping words, folded
// only when the bytes differ: most names found are equal byte for byte.
[[gnu::always_inline]] inline bool SameName(const char* name, std::string_view wanted) {
    const size_t n = wanted.size();
    const char* const w = wanted.data();
    uint64_t a0, b0, a1, b1;
    // The two words together cover each byte: for 11 characters they are bytes 0 to 7 and 3 to 10,
    // for 5 they are 0 to 3 and 1 to 4. The caller must have checked that the name has the wanted
    // length, or the reads run past it.
    if (n >= 8 && n <= 16) {
        a0 = LoadWord<uint64_t>(name);
        b0 = LoadWord<uint64_t>(w);
        a1 = LoadWord<uint64_t>(name + n - 8);
        b1 = LoadWord<uint64_t>(w + n - 8);
    } else if (n >= 4 && n < 8) {
        a0 = LoadWord<uint32_t>(name);
        b0 = LoadWord<uint32_t>(w);
        a1 = LoadWord<uint32_t>(name + n - 4);
        b1 = LoadWord<uint32_t>(w + n - 4);
    } else {
        return EqualsNoCase(std::string_view(name, n), wanted);
    }
    return (a0 == b0 && a1 == b1) ||
           (AsciiLowerWord(a0) == AsciiLowerWord(b0) && AsciiLowerWord(a1) == AsciiLowerWord(b1));
}

}  // namespace

// Returns the first match at or after start, so a repeated name is walked by calling again with
// the last result plus one. A negative start counts as 0, and one past the end finds nothing.
int CRuleList::Find(std::string_view name, int start) const {
    const size_t first = std::min<size_t>(size_t(std::max(start, 0)), size());
    // An empty name has no last character to filter by, so it is searched by length alone.
    if (name.empty()) {
        for (size_t i = first; i < size(); ++i)
            if (entries_[i].nameLength == 0) return int(i);
        return -1;
    }
    // The length and the last character rule out nearly every rule before
    // the names are compared.
    const size_t length = name.size();
    const char last = AsciiToLower(name.back());
    const char* const text = text_.data();
    const Entry* const begin = entries_.data();
    const Entry* const end = begin + entries_.size();
    for (const Entry* e = begin + first; e < end; ++e) {
        if (e->nameLength != length || AsciiToLower(text[e->at + length - 1]) != last) continue;
        if (SameName(text + e->at, name)) return int(e - begin);
    }
    return -1;
}

void CRuleList::Remove(std::string_view name) {
    if (const int i = Find(name); i >= 0) RemoveAt(size_t(i));
}

bool CRuleList::GetString(std::string_view name, std::string& out) const {
    int i = Find(name);
    if (i < 0) return false;
    out = (*this)[size_t(i)].value;
    return true;
}

// The default stands in for a missing rule only; a rule with an empty value gives an empty string.
std::string CRuleList::GetStringOr(std::string_view name, std::string_view def) const {
    int i = Find(name);
    return std::string(i < 0 ? def : (*this)[size_t(i)].value);
}

bool CRuleList::GetInt(std::string_view name, int32_t& out) const {
    int i = Find(name);
    if (i < 0) return false;
    out = ParseIntWrapping((*this)[size_t(i)].value);
    return true;
}

int32_t CRuleList::GetIntOr(std::string_view name, int32_t def) const {
    // GetInt leaves v untouched when the rule is missing. A rule whose value is no number gives 0,
    // not def.
    int32_t v = def;
    GetInt(name, v);
    return v;
}

bool CRuleList::GetBool(std::string_view name, bool& out) const {
    const int i = Find(name);
    return i >= 0 && ParseRuleBool((*this)[size_t(i)].value, out);
}

// Only the first character counts for digits, so "10" is true and "0.5" is false. For anything
// else, such as "2" or "on", it returns false and leaves out as it was.
bool ParseRuleBool(std::string_view value, bool& out) {
    if (value.empty()) return false;
    const auto is = [value](std::string_view word) { return EqualsNoCase(value, word); };
    if (is("yes") || is("true") || is("wahr") || value[0] == '1') {
        out = true;
        return true;
    }
    if (is("no") || is("false") || is("falsch") || value[0] == '0') {
        out = false;
        return true;
    }
    return false;
}

// Gives each name one bit and files it under a slot made from its length and its first and last
// characters. Slot must map both cases of a letter alike, or names that differ only in case would
// not be compared at all.
CRuleNames::CRuleNames(std::span<const std::string_view> names) : names_(names.first(std::min(names.size(), kMaxNames))) {
    for (size_t j = 0; j < names_.size(); ++j) {
        const uint32_t bit = 1u << j;
        all_ |= bit;
        if (names_[j].empty())
            empty_ |= bit;
        else
            bySlot_[Slot(names_[j].size(), names_[j].front(), names_[j].back())] |= bit;
    }
}

// Goes through the rules once and stops when each name has been found. A found name leaves
// missing, so the first of several equal rules wins, as with Find.
CRuleFinder::CRuleFinder(const CRuleList& rules, const CRuleNames& names) : rules_(rules), names_(names.names_) {
    std::fill(std::begin(found_), std::end(found_), -1);
    // A rule is compared whole only with the names of its slot.
    uint32_t missing = names.all_;
    const char* const text = rules.text_.data();
    const CRuleList::Entry* const first = rules.entries_.data();
    const CRuleList::Entry* const end = first + rules.entries_.size();
    for (const CRuleList::Entry* e = first; e < end && missing; ++e) {
        const char* const name = text + e->at;
        const size_t length = e->nameLength;
        uint32_t m = missing & (length == 0 ? names.empty_ : names.bySlot_[CRuleNames::Slot(length, name[0], name[length - 1])]);
        for (; m; m &= m - 1) {
            const int j = __builtin_ctz(m);
            const std::string_view wanted = names_[size_t(j)];
            // Different names can share a slot, so length and text still have to agree. The loop
            // goes on after a match because the same name may have been asked for twice.
            if (length == wanted.size() && SameName(name, wanted)) {
                found_[j] = int(e - first);
                missing &= ~(1u << j);
            }
        }
    }
    placed_ = names.all_ & ~missing;
}

// A place at or below kFindFrom means that the rule was taken and the search must resume at index
// kFindFrom minus that place. When nothing more is found, the bit leaves placed_ and Take stops
// adjusting the name.
void CRuleFinder::Refind(size_t name) const {
    found_[name] = rules_.Find(names_[name], kFindFrom - found_[name]);
    if (found_[name] < 0) placed_ &= ~(1u << name);
}

// rules must be the list this finder was built on, since its indexes are applied to it.
bool CRuleFinder::Take(CRuleList& rules, size_t name, std::string& value) {
    const int i = Find(name);
    if (i < 0) return false;
    value = rules[size_t(i)].value;
    rules.RemoveAt(size_t(i));
    // Mends the other places after the removal. If rule 3 is taken, a name found at 7 moves to 6,
    // names found at 3 are to be searched again from 3 on, and a pending search from 5 now starts
    // at 4.
    for (uint32_t m = placed_; m; m &= m - 1) {
        int& f = found_[std::countr_zero(m)];
        if (f > i)
            --f;
        else if (f == i)
            f = kFindFrom - i;
        else if (f <= kFindFrom && kFindFrom - f > i)
            ++f;  // the place to look from moves up with the rules
    }
    return true;
}

// ---- CAddOnList -------------------------------------------------------------

int CAddOnList::FindByName(std::string_view name) const {
    for (size_t i = 0; i < size(); ++i)
        if ((*this)[i].name == name) return int(i);
    return -1;
}

int CAddOnList::Compare(const CAddOnList& other, int32_t kind) const {
    // Moves i to the next add-on of the wanted kind, so others in between do not affect the
    // comparison.
    auto next = [kind](const CAddOnList& list, size_t& i) {
        while (i < list.size() && list[i].kind != kind) ++i;
        return i < list.size();
    };
    size_t a = 0, b = 0;
    for (;; ++a, ++b) {
        bool hasA = next(*this, a), hasB = next(other, b);
        // When one list runs out first, the longer one sorts before it: A, B against A gives -1.
        if (!hasA || !hasB) return hasA ? -1 : hasB ? 1 : 0;
        int r = std::string_view((*this)[a].name).compare(other[b].name);
        if (r == 0) r = std::string_view((*this)[a].version).compare(other[b].version);
        if (r != 0) return r < 0 ? -1 : 1;
    }
}

// ---- archive forms ----------------------------------------------------------

namespace {

}  // namespace

size_t ArchiveShortCount(Archive& ar, size_t size, size_t minBytes, const char* what) {
    if (ar.IsStoring()) {
        // Items beyond the cap are not written, so a caller must loop to the returned count and
        // not to its own size.
        size_t n = std::min<size_t>(size, kMaxArchivedCount);
        ar.Writer().WriteI16(int16_t(n));
        return n;
    }
    ArchiveReader& in = ar.Reader();
    int16_t n = in.ReadI16();
    if (n < 0) in.Fail(std::string("negative ") + what + " count");
    // Checked before the caller allocates: 1000 items of at least 10 bytes need 10000 bytes still
    // to be read.
    if (size_t(n) * minBytes > in.Remaining()) in.Fail(std::string(what) + " count beyond the data");
    return size_t(n);
}

void SerializeRuleList(Archive& ar, CRuleList& rules) {
    int32_t n = int32_t(std::min<size_t>(rules.size(), INT32_MAX));
    ar.Field(n);
    if (ar.IsStoring()) {
        for (const CServerRule& rule : rules) {
            ar.Writer().WriteString(rule.name);
            ar.Writer().WriteString(rule.value);
        }
        return;
    }
    // two counted strings: at least two bytes a rule
    ArchiveReader& in = ar.Reader();
    if (n < 0) in.Fail("negative rule count");
    if (size_t(n) * 2 > in.Remaining()) in.Fail("rule count beyond the data");
    rules.clear();
    rules.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        // Read in a statement of its own, because the order in which function arguments are
        // evaluated is not fixed and the name comes first in the data.
        const std::string name = in.ReadString();
        rules.Add(name, in.ReadString());
    }
}

void SerializeAddOnList(Archive& ar, CAddOnList& addOns, int version) {
    const size_t n = ArchiveShortCount(ar, addOns.size(), version >= 27 ? 7 : 3, "add-on");
    if (ar.IsLoading()) addOns.assign(n, CAddOnInfo{});
    for (size_t i = 0; i < n; ++i) {
        CAddOnInfo& a = addOns[i];
        ar.Field(a.name);
        ar.Field(a.version);
        if (version >= 27) {
            ar.Field(a.kind);
            ar.Field(a.text);
        } else {
            // Before version 27 only whether kind is 0 was kept, so a kind of 3 is stored as flag
            // 0 and comes back as 1.
            uint8_t flag = a.kind == 0 ? 1 : 0;
            ar.Field(flag);
            if (ar.IsLoading()) a.kind = (flag & 1) != 0 ? 0 : 1;
        }
    }
}

void SerializeColorRuns(Archive& ar, ColorRuns& runs) {
    size_t n = ArchiveShortCount(ar, runs.size(), 8, "colour run");
    if (ar.IsLoading()) runs.assign(n, ColorRun{});
    for (size_t i = 0; i < n; ++i) {
        ar.Field(runs[i].length);
        // Three filler bytes follow the length and belong to the 8 bytes a run counts for above;
        // loading skips them whatever they hold.
        if (ar.IsStoring())
            ar.Writer().WriteBytes("\0\0\0", 3);
        else
            ar.Reader().Skip(3);
        ar.Field(runs[i].color);
    }
}

void SerializePlayer(Archive& ar, CPlayerInfo& p, int version) {
    // Fields that the version lacks, or that are not archived, thus start out cleared instead of
    // keeping old values.
    if (ar.IsLoading()) p.Clear();
    ar.Field(p.number);
    ar.Field(p.name);
    ar.Field(p.frags);
    ar.Field(p.time);
    if (version >= 16) {
        ar.Field(p.deaths);
        ar.Field(p.score);
        ar.Field(p.ping);
        // The team goes through a plain string both ways, and only loading assigns it back.
        std::string team = p.team.str();
        ar.Field(team);
        if (ar.IsLoading()) p.team = team;
    }
    if (version >= 25) SerializeColorRuns(ar, p.nameColors);
}

void SerializePlayerList(Archive& ar, CPlayerList& players, int version) {
    // number, name length, frags and time: at least 10 bytes a player.
    size_t n = ArchiveShortCount(ar, players.size(), 10, "player");
    if (ar.IsLoading()) players.assign(n, CPlayerInfo{});
    for (size_t i = 0; i < n; ++i) SerializePlayer(ar, players[i], version);
}
