#pragma once
// The plain records of what a game server reports about itself and its
// players: players, rules, add-ons and the general information block, with
// the archive forms the server list file stores them in. Records hold no
// pointers to other objects and are copied by value.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/GlobalPlayerID.h"
#include "foundation/data/Archive.h"
#include "foundation/text/CompactString.h"

// One colour run of a name: length bytes since the previous run are drawn in
// the previous colour, then the colour becomes color (0x00BBGGRR;
// kDefaultColor = back to the default colour, above it = unchanged).
struct ColorRun {
    static constexpr uint32_t kDefaultColor = 0x1000000;
    uint8_t length = 0;
    uint32_t color = 0;
    bool operator==(const ColorRun&) const = default;
};

// The colour runs of one name. The usual few stand in the object itself, so
// that a name's runs cost no allocation; more go to the heap.
class ColorRuns {
public:
    static constexpr size_t kInline = 6;

    ColorRuns() = default;
    ColorRuns(std::initializer_list<ColorRun> runs) { assign(runs.begin(), runs.end()); }
    ColorRuns(size_t count, ColorRun run) { assign(count, run); }
    ColorRuns(const ColorRuns& other) { assign(other.begin(), other.end()); }
    ColorRuns(ColorRuns&& other) noexcept { TakeFrom(other); }
    ColorRuns& operator=(const ColorRuns& other) {
        if (this != &other) assign(other.begin(), other.end());
        return *this;
    }
    ColorRuns& operator=(ColorRuns&& other) noexcept {
        if (this != &other) {
            Release();
            TakeFrom(other);
        }
        return *this;
    }
    ~ColorRuns() { Release(); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    ColorRun* data() { return data_; }
    const ColorRun* data() const { return data_; }
    ColorRun* begin() { return data_; }
    ColorRun* end() { return data_ + size_; }
    const ColorRun* begin() const { return data_; }
    const ColorRun* end() const { return data_ + size_; }
    ColorRun& operator[](size_t i) { return data_[i]; }
    const ColorRun& operator[](size_t i) const { return data_[i]; }
    const ColorRun& back() const { return data_[size_ - 1]; }

    void clear() { size_ = 0; }
    void reserve(size_t count) {
        if (count > capacity_) Grow(count);
    }
    void push_back(ColorRun run) {
        if (size_ == capacity_) Grow(size_t(size_) + 1);
        data_[size_++] = run;
    }
    // New runs are {0, 0}.
    void resize(size_t count);
    void assign(size_t count, ColorRun run);
    void assign(const ColorRun* first, const ColorRun* last);
    bool operator==(const ColorRuns& other) const;

private:
    // Writes runs into the room and sets the count when it is done.
    friend class ColorRunBuilder;

    // Room for at least count runs, keeping the runs there are.
    void Grow(size_t count);
    void Release() {
        if (data_ != local_.runs) ::operator delete(data_);
    }
    void TakeFrom(ColorRuns& other);

    // Left uninitialised: only the first size_ runs are ever read.
    union Local {
        Local() {}
        ColorRun runs[kInline];
    } local_;
    ColorRun* data_ = local_.runs;
    uint32_t size_ = 0;
    uint32_t capacity_ = kInline;
};

// Counters the log processing keeps per player.
struct CPlayerStats {
    int32_t kills = 0;
    int32_t teamKills = 0;
    int32_t deaths = 0;
    int32_t suicides = 0;
    bool IsZero() const { return kills == 0 && teamKills == 0 && deaths == 0 && suicides == 0; }
    // Kills in percent of all four counters; -1 while they are all 0.
    int GetEfficiency() const {
        const int64_t sum = int64_t(kills) + teamKills + deaths + suicides;
        return sum == 0 ? -1 : int(int64_t(kills) * 100 / sum);
    }
    bool operator==(const CPlayerStats&) const = default;
};

// What only the log processing counts per player.
struct CPlayerLogCounters {
    CPlayerStats stats;
    int32_t damageHealth = 0;
    int32_t damageArmor = 0;
};

// An optional T on the heap, copied with its owner, that reads as a default T
// while absent; the first Edit makes it.
template <class T>
class CLazyBox {
public:
    CLazyBox() = default;
    CLazyBox(const CLazyBox& other) : p_(other.p_ ? std::make_unique<T>(*other.p_) : nullptr) {}
    CLazyBox(CLazyBox&&) noexcept = default;
    CLazyBox& operator=(const CLazyBox& other) {
        if (!other.p_) p_.reset();
        else if (p_) *p_ = *other.p_;
        else p_ = std::make_unique<T>(*other.p_);
        return *this;
    }
    CLazyBox& operator=(CLazyBox&&) noexcept = default;

    bool IsSet() const { return p_ != nullptr; }
    const T& Get() const { return p_ ? *p_ : kAbsent; }
    T& Edit() {
        if (!p_) p_ = std::make_unique<T>();
        return *p_;
    }

private:
    static inline const T kAbsent{};
    std::unique_ptr<T> p_;
};

// Bits of the player field mask: which fields a record carries.
enum PlayerField : uint32_t {
    kPlayerTime = 0x1,
    kPlayerFrags = 0x2,
    kPlayerPing = 0x4,
    kPlayerLoss = 0x8,
    kPlayerTeam = 0x10,       // with aliveState and role
    kPlayerStatsField = 0x20,
    kPlayerHealth = 0x40,     // with armor
    kPlayerDamage = 0x80,
    kPlayerRate = 0x100,
    kPlayerQport = 0x200,
    kPlayerSlot = 0x400,
    kPlayerDeaths = 0x800,
    kPlayerModel = 0x1000,
    kPlayerRelay = 0x2000,    // with relayNumbers
    kPlayerScore = 0x4000,
    kPlayerKills = 0x8000,
    kPlayerHonor = 0x10000,
    kPlayerSkill = 0x20000,
    kPlayerUserId = 0x100000,
    kPlayerGlobalId = 0x200000,
    kPlayerAddress = 0x400000,
    kPlayerBot = 0x800000,
};

// One player of one server. Every field has an absent value (what Clear sets).
struct CPlayerInfo {
    static constexpr int32_t kNoValue = 0x7FFFFFFF;

    // Ordered by size without gaps, the fields with an absent value other
    // than zero first, so that building a record is a few wide stores.
    std::string name;  // without colour codes
    ColorRuns nameColors;
    int32_t frags = kNoValue;
    int32_t deaths = kNoValue;
    int32_t score = kNoValue;
    int32_t kills = kNoValue;
    int32_t honor = kNoValue;
    int32_t skill = kNoValue;
    int16_t ping = -1;
    int16_t loss = -1;
    uint8_t slot = 255;
    uint8_t number = 0;            // the server's player number
    int8_t fragsChange = 0;        // low byte of the last change (new - old)
    uint8_t selected : 1 = 0;      // selected in the player view
    uint8_t bot : 1 = 0;
    uint8_t relay : 1 = 0;         // relayNumbers are known
    uint8_t aliveState : 2 = 0;    // 1 alive, 2 dead
    uint8_t role : 3 = 0;          // 1 carries the bomb, 2 VIP (the whole byte set at once)
    CCompactString address;        // "ip:port" as the server gave it
    CCompactString team;
    CCompactString model;
    int32_t time = 0;              // seconds connected, as the server sent them
    uint32_t userId = 0;
    uint32_t rate = 0;
    uint32_t qport = 0;
    uint32_t fragsChangeTick = 0;  // tick count of that change
    CGlobalPlayerID globalId;
    int16_t relayNumbers[3] = {0, 0, 0};
    uint8_t health = 0;
    uint8_t armor = 0;
    // Apart, as the players of query answers never carry them.
    CLazyBox<CPlayerLogCounters> counters;

    // Written out so that CPlayerInfo() sets the fields above instead of
    // zeroing the whole record first and then setting them.
    CPlayerInfo() noexcept {}
    void Clear() { *this = CPlayerInfo(); }
    // The time connected as shown: a negative one (a Ventrilo server may
    // send it) is none.
    uint32_t ShownTime() const { return time > 0 ? uint32_t(time) : 0; }
    uint32_t GetFieldMask() const;
    // Copies the groups of fields the other record carries: all of them with
    // overwrite, else only those this record lacks (this one is then the
    // newer). Keeps the frags-change marker; nowTick stamps a new one.
    void Merge(const CPlayerInfo& other, bool overwrite, uint32_t nowTick);
};

class CPlayerList : public std::vector<CPlayerInfo> {
public:
    using std::vector<CPlayerInfo>::vector;

    // Appends and gives the index of the new player.
    int Add(const CPlayerInfo& player) {
        push_back(player);
        return int(size()) - 1;
    }
    uint32_t GetFieldMaskUnion() const;         // 0 when empty
    uint32_t GetFieldMaskIntersection() const;  // all bits when empty
    int GetMaxNameLength() const;
    int FindById(uint8_t number) const;
    // Exact name first; with trimmed, then names with blanks trimmed from both
    // ends against the text unchanged. -1 when none.
    int FindByName(std::string_view name, bool trimmed = false) const;
    // update: refresh the known players from other, never adding or dropping
    // one. Otherwise other is the complete new list; the new records keep
    // what only the old ones knew.
    void Merge(const CPlayerList& other, bool update, uint32_t nowTick);
    // Merge(newer, false, nowTick) that takes the new records instead of
    // copying them.
    void Replace(CPlayerList&& newer, uint32_t nowTick);
};

// CPlayerList::FindByName over any list: name(i) gives the i-th name.
template <class NameAt>
int FindPlayerName(size_t count, NameAt&& name, std::string_view wanted, bool trimmed) {
    for (size_t i = 0; i < count; ++i)
        if (name(i) == wanted) return int(i);
    if (!trimmed) return -1;
    for (size_t i = 0; i < count; ++i) {
        std::string_view n = name(i);
        while (!n.empty() && n.front() == ' ') n.remove_prefix(1);
        while (!n.empty() && n.back() == ' ') n.remove_suffix(1);
        if (n == wanted) return int(i);
    }
    return -1;
}

// A player with these values and the rest unreported.
CPlayerInfo NewPlayer(uint8_t number, std::string name, int32_t frags, uint32_t seconds);
// Appends a new player with these values and the rest unreported, without
// looking for one of the same name; gives its index.
int AddNewPlayer(CPlayerList& players, uint8_t number, std::string name, int32_t frags, uint32_t seconds);

// One rule as a list holds it: views into the list's text, valid until the
// list changes.
struct CServerRule {
    std::string_view name;
    std::string_view value;
    bool operator==(const CServerRule&) const = default;
};

// An iterator over a list whose elements read by value: list[i] makes one.
template <class List, class Value>
class CIndexIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Value;
    CIndexIterator() = default;
    CIndexIterator(const List* list, size_t i) : list_(list), i_(i) {}
    Value operator*() const { return (*list_)[i_]; }
    Value operator[](difference_type n) const { return (*list_)[size_t(difference_type(i_) + n)]; }
    CIndexIterator& operator++() { ++i_; return *this; }
    CIndexIterator operator++(int) { return {list_, i_++}; }
    CIndexIterator& operator--() { --i_; return *this; }
    CIndexIterator operator--(int) { return {list_, i_--}; }
    CIndexIterator& operator+=(difference_type n) { i_ = size_t(difference_type(i_) + n); return *this; }
    CIndexIterator& operator-=(difference_type n) { i_ = size_t(difference_type(i_) - n); return *this; }
    friend CIndexIterator operator+(CIndexIterator it, difference_type n) { return it += n; }
    friend CIndexIterator operator+(difference_type n, CIndexIterator it) { return it += n; }
    friend CIndexIterator operator-(CIndexIterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(CIndexIterator a, CIndexIterator b) { return difference_type(a.i_) - difference_type(b.i_); }
    friend bool operator==(CIndexIterator a, CIndexIterator b) { return a.i_ == b.i_; }
    friend auto operator<=>(CIndexIterator a, CIndexIterator b) { return a.i_ <=> b.i_; }

private:
    const List* list_ = nullptr;
    size_t i_ = 0;
};

// Rules in the order the server gave them; lookups take the first match.
// Names and values stand in one text, and a table says where each rule
// stands: a list costs two allocations however many rules it holds. Changing
// a value appends the rule's text anew; the old text stays until the list is
// cleared.
class CRuleList {
public:
    using const_iterator = CIndexIterator<CRuleList, CServerRule>;
    using value_type = CServerRule;
    using iterator = const_iterator;

    CRuleList() = default;
    CRuleList(std::initializer_list<CServerRule> rules);
    CRuleList(const CRuleList&) = default;
    CRuleList(CRuleList&& other) noexcept : text_(std::move(other.text_)), entries_(std::move(other.entries_)) {
        ++other.edits_;
    }
    CRuleList& operator=(const CRuleList& other) {
        text_ = other.text_;
        entries_ = other.entries_;
        ++edits_;
        return *this;
    }
    CRuleList& operator=(CRuleList&& other) noexcept {
        text_ = std::move(other.text_);
        entries_ = std::move(other.entries_);
        ++edits_;
        ++other.edits_;
        return *this;
    }

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    CServerRule operator[](size_t i) const {
        const Entry& e = entries_[i];
        const char* at = text_.data() + e.at;
        return {{at, e.nameLength}, {at + e.nameLength + 1, e.valueLength}};
    }
    CServerRule front() const { return (*this)[0]; }
    CServerRule back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    // The bytes of the list's text, old values included.
    size_t TextBytes() const { return text_.size(); }
    // Counts the changes of this list, an assignment among them: what was
    // found in the list stays valid while the count stays.
    uint32_t Edits() const { return edits_; }

    void clear() {
        text_.clear();
        entries_.clear();
        ++edits_;
    }
    void reserve(size_t rules, size_t textBytes = 0) {
        entries_.reserve(rules);
        text_.reserve(textBytes);
    }
    void swap(CRuleList& other) noexcept {
        text_.swap(other.text_);
        entries_.swap(other.entries_);
        ++edits_;
        ++other.edits_;
    }
    void Add(std::string_view name, std::string_view value);
    void push_back(const CServerRule& rule) { Add(rule.name, rule.value); }
    // Appends the rules of a text of names and values, each but the last
    // followed by separator, copying the text once: a last name without a
    // value is dropped, an empty value counts.
    void AddSeparated(std::string_view text, char separator);
    void SetValue(size_t i, std::string_view value);
    void RemoveAt(size_t i) {
        entries_.erase(entries_.begin() + std::ptrdiff_t(i));
        ++edits_;
    }
    bool operator==(const CRuleList& other) const;

    // First rule at or after start whose name equals name ignoring ASCII case.
    int Find(std::string_view name, int start = 0) const;
    // Removes the first rule that Find gives; nothing when there is none.
    void Remove(std::string_view name);
    // The Get* forms leave out untouched and give false when the rule is absent.
    bool GetString(std::string_view name, std::string& out) const;
    std::string GetStringOr(std::string_view name, std::string_view def) const;
    // Decimal as atoi reads it, wrapping modulo 2^32; no digits give 0.
    bool GetInt(std::string_view name, int32_t& out) const;
    int32_t GetIntOr(std::string_view name, int32_t def) const;
    // yes/true/wahr/'1'... and no/false/falsch/'0'...; anything else (or an
    // empty value) is false with out untouched.
    bool GetBool(std::string_view name, bool& out) const;

private:
    friend class CRuleFinder;
    // The name at at, one byte, then the value.
    struct Entry {
        uint32_t at;
        uint32_t nameLength;
        uint32_t valueLength;
    };
    // Where the next size bytes of text will stand; refuses a text beyond
    // what the table's offsets reach.
    uint32_t Grow(size_t size) const;
    std::string text_;
    std::vector<Entry> entries_;
    uint32_t edits_ = 0;
};

// atoi of a text as the rules read it: white space, one sign, digits,
// accumulated modulo 2^32.
int32_t ParseIntWrapping(std::string_view text);
// A rule value as CRuleList::GetBool reads it; false, out untouched, when it
// is neither yes nor no.
bool ParseRuleBool(std::string_view value, bool& out);

// A few names (at most kMaxNames) prepared for CRuleFinder once: the names
// of each length, and of each first and last letter, as bits.
class CRuleNames {
public:
    static constexpr size_t kMaxNames = 32;
    explicit CRuleNames(std::span<const std::string_view> names);
    std::span<const std::string_view> Names() const { return names_; }

private:
    friend class CRuleFinder;
    // The slot of a name of that length, first and last letter; the same
    // for every case of the letters (other names may share it).
    static size_t Slot(size_t length, char first, char last) {
        // The three in one word, the case bit of both letters set, mixed by
        // one multiplication; its top byte is the slot.
        const uint32_t key = (uint32_t(length) << 16 | uint32_t(static_cast<unsigned char>(last)) << 8 |
                              static_cast<unsigned char>(first)) | 0x2020u;
        return (key * 0x9E3779B1u) >> 24;
    }
    static constexpr size_t kSlots = 256;  // a byte's worth, as Slot gives
    std::span<const std::string_view> names_;
    uint32_t all_ = 0;
    uint32_t empty_ = 0;            // the empty name
    uint32_t bySlot_[kSlots] = {};  // the other names
};

// The first rule of each of a few names, found in one walk over the list:
// for code that asks one list for many names, where a walk per name would
// cost more than the answer's parsing. Each lookup gives what the list's own
// lookup would; the list must not change while the finder is in use, except
// through Take.
class CRuleFinder {
public:
    CRuleFinder(const CRuleList& rules, const CRuleNames& names);

    // As rules.Find(names[name]).
    int Find(size_t name) const {
        if (found_[name] <= kFindFrom) Refind(name);
        return found_[name];
    }
    // The value, empty when the rule is absent; valid until the list changes.
    std::string_view StringOr(size_t name, std::string_view def = {}) const {
        const int i = Find(name);
        return i < 0 ? def : rules_[size_t(i)].value;
    }
    int32_t IntOr(size_t name, int32_t def) const {
        const int i = Find(name);
        return i < 0 ? def : ParseIntWrapping(rules_[size_t(i)].value);
    }
    bool GetBool(size_t name, bool& out) const {
        const int i = Find(name);
        return i >= 0 && ParseRuleBool(rules_[size_t(i)].value, out);
    }
    // Copies the value of the rule out and removes the rule from rules (the
    // list the finder was made for); false when it is absent.
    bool Take(CRuleList& rules, size_t name, std::string& value);

private:
    // found_ holds the rule's index, -1 when absent, or kFindFrom - start
    // when the rule found was taken: the next of that name stands at start
    // or after, looked for only when asked.
    static constexpr int kFindFrom = -2;
    void Refind(size_t name) const;
    const CRuleList& rules_;
    std::span<const std::string_view> names_;
    mutable int found_[CRuleNames::kMaxNames];
    mutable uint32_t placed_ = 0;  // the names whose found_ is not -1
};

struct CAddOnInfo {
    int32_t kind = 0;  // AddOnType of the game table
    std::string name;
    std::string version;
    std::string text;  // a further description, or the add-on's own link
    bool operator==(const CAddOnInfo&) const = default;
};

class CAddOnList : public std::vector<CAddOnInfo> {
public:
    using std::vector<CAddOnInfo>::vector;

    int FindByName(std::string_view name) const;
    // Orders two servers by their add-ons of one kind (name, then version).
    int Compare(const CAddOnList& other, int32_t kind) const;
};

// A server's general information. Clear sets the absent values.
struct CServerInfo {
    std::string name;  // without colour codes
    ColorRuns nameColors;
    uint16_t players = 0;
    uint16_t maxPlayers = 0;
    uint16_t bots = 0;
    uint16_t reservedSlots = 0;
    std::string gameDir;
    std::string description;
    std::string gameType;
    std::string version;
    uint16_t protocol = 0;
    std::string map;
    std::string nextMap;
    uint8_t password = 0;
    int32_t serverType = 0;     // 1 listen, 2 dedicated, 3 relay proxy
    int32_t os = 0;             // 1 Windows, 2 Linux, 3 Mac
    uint8_t friendlyFire = 255; // percent; 255 unknown
    CAddOnList addOns;

    void Clear() { *this = CServerInfo(); }
};

// Archive forms inside a server entry record. version is the list file's
// format version (the newest writes the longest form). Counts are 16-bit
// signed: a writer stores at most kMaxArchivedCount elements, and a negative
// count or one the bytes left cannot hold is an ArchiveError.
inline constexpr int kMaxArchivedCount = 32767;
void SerializeColorRuns(Archive& ar, ColorRuns& runs);
void SerializePlayer(Archive& ar, CPlayerInfo& player, int version);
void SerializePlayerList(Archive& ar, CPlayerList& players, int version);
// 32-bit count, then name and value of each rule.
void SerializeRuleList(Archive& ar, CRuleList& rules);
// 16-bit count, then the add-ons. Before version 27 only the kinds 0 and 1
// were stored, as a byte of 1 for kind 0 and 0 for any other kind; they are
// read back that way.
void SerializeAddOnList(Archive& ar, CAddOnList& addOns, int version);
// The 16-bit signed count of an archived vector. Loading refuses a negative
// count and one that the bytes left cannot hold at minBytes per element.
size_t ArchiveShortCount(Archive& ar, size_t size, size_t minBytes, const char* what);
