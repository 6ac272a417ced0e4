/*
 * Implements a configuration value as a counted handle to a node that holds a string, int, float,
 * vector or hash; a handle without a node is undef. Copying a handle shares the node, and the
 * setters and element accessors go through MakeScalar or MakeContainer, which give the handle a
 * node of its own before the change. Reading a missing element yields a shared undef value, while
 * writing to one creates it. Containers hold further handles, so values form trees, and comparing,
 * pruning, searching and measuring depth recurse over them down to kConfigMaxDepth.
 */
#include "config/lang/ConfigValue.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <variant>

#include "foundation/text/Str.h"

// One node behind any number of handles. The payload's index is the kind
// number (string 0, int 1, float 2, vector 3, hash 4).
struct ConfigNode {
    // Starts at 1 for the handle that creates the node, so creators don't increment it. The count
    // is a plain integer, so handles sharing a node must not be copied or dropped on several
    // threads at once.
    int32_t refs = 1;
    // Cached GetNestingDepth of a container; -1 while unknown. Every writable
    // access to a container clears it, and a descendant can only change
    // through writable access to each of its ancestors (see
    // ForgetNestingDepth for references kept from such access).
    mutable int16_t depth = -1;
    // GetKind casts the index straight to ConfigKind, and Compare orders values of different kinds
    // by it, so the alternatives can't be reordered on their own. Undef has no alternative here
    // because it has no node.
    std::variant<std::string, int32_t, float, std::vector<CConfigValue>, ConfigHashTable> payload;
};

namespace {

using Vector = std::vector<CConfigValue>;

// Lookups that return a const reference return this one when nothing is found, so a caller can
// chain them without a null check.
const CConfigValue kUndef;

// Growth sizes of hash tables; the first one not below the wanted count.
constexpr uint32_t kHashPrimes[] = {
    53,        97,        193,       389,       769,        1543,       3079,       6151,
    12289,     24593,     49157,     98317,     196613,     393241,     786433,     1572869,
    3145739,   6291469,   12582917,  25165843,  50331653,   100663319,  201326611,  402653189,
    805306457, 1610612741, 3221225473u, 4294967291u,
};

// C atof over the bytes up to the first zero byte, independent of the
// process locale.
double ParseCFloat(const std::string& s) {
    const char* p = s.c_str();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    // The end is the first zero byte, not the string's size, so digits after an embedded zero are
    // ignored.
    const char* end = p + std::char_traits<char>::length(p);
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // from_chars accepts a minus itself, so without this test "+-5" would be read as -5 instead of
    // 0.
    if (*p == '+' || *p == '-') return 0;
    double value = 0;
    // from_chars does not take the 0x prefix, so it is skipped here. When no number follows, value
    // keeps its 0.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        std::from_chars(p + 2, end, value, std::chars_format::hex);
    } else {
        std::from_chars(p, end, value);
    }
    return negative ? -value : value;
}

int Sign(int c) { return (c > 0) - (c < 0); }

std::string StepToText(const CConfigValue& step) {
    if (step.IsInt()) return "[" + std::to_string(step.GetInt()) + "]";
    if (step.IsString()) return "[" + CConfigValue::QuoteString(step.StringView()) + "]";
    return {};
}

}  // namespace

const CConfigValue& ConfigUndef() { return kUndef; }

// ---------------------------------------------------------------- hash table

ConfigHashTable::ConfigHashTable() : buckets_(kInitialBuckets, nullptr) {}

// Copies each chain from head to tail into the same number of buckets, so the copy is walked in
// the same order as the original. Going through Insert would reverse the chains, since it adds at
// the head. The entry values are handles, so their nodes become shared.
ConfigHashTable::ConfigHashTable(const ConfigHashTable& other)
    : buckets_(other.buckets_.size(), nullptr), count_(other.count_), longestKey_(other.longestKey_) {
    for (size_t i = 0; i < buckets_.size(); ++i) {
        ConfigHashEntry** tail = &buckets_[i];
        for (const ConfigHashEntry* e = other.buckets_[i]; e; e = e->next) {
            *tail = new ConfigHashEntry{e->key, e->value, e->hash, nullptr};
            tail = &(*tail)->next;
        }
    }
}

ConfigHashTable::~ConfigHashTable() {
    for (ConfigHashEntry* head : buckets_) {
        while (head) {
            ConfigHashEntry* next = head->next;
            delete head;
            head = next;
        }
    }
}

// Seeds with the full length and then mixes in bytes up to the first zero byte: "ab" gives 2 * 5 +
// 97 = 107, then 107 * 5 + 98 = 633. The signed cast gives bytes from 0x80 up the same hash
// whether or not plain char is signed. FindKeyBefore computes the same function in another form,
// so the two must change together.
uint32_t ConfigHashTable::Hash(std::string_view key) {
    uint32_t h = static_cast<uint32_t>(key.size());
    for (char c : key) {
        if (c == '\0') break;
        h = h * 5 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    }
    return h;
}

ConfigHashEntry* ConfigHashTable::Find(std::string_view key) const {
    const uint32_t h = Hash(key);
    for (ConfigHashEntry* e = buckets_[h % buckets_.size()]; e; e = e->next) {
        // Keys that differ only after a zero byte can share a hash, so the full comparison
        // decides; testing the hash first spares most string comparisons.
        if (e->hash == h && e->key == key) return e;
    }
    return nullptr;
}

// Finds a key that equals the part of text before some separator. With text "a=b=c" and separator
// '=', the candidates are "a" and "a=b". If several are present, the one that comes first in
// bucket and chain order wins, not the shortest or longest.
const ConfigHashEntry* ConfigHashTable::FindKeyBefore(std::string_view text, char separator) const {
    const ConfigHashEntry* best = nullptr;
    size_t bestBucket = 0;
    auto consider = [&](size_t n, uint32_t h) {
        const size_t bucket = h % buckets_.size();
        if (best && bucket > bestBucket) return;
        // Within best's own chain only the entries ahead of it count.
        for (const ConfigHashEntry* e = buckets_[bucket]; e && e != best; e = e->next) {
            if (e->hash == h && e->key == text.substr(0, n)) {
                best = e;
                bestBucket = bucket;
                return;
            }
        }
    };
    // The hash of text's first n bytes is n * scale + sum, where scale and
    // sum grow byte by byte up to the first zero byte (see Hash), so every
    // candidate key is hashed in the one pass.
    const char* const data = text.data();
    // A separator past the longest key ends no key.
    const size_t size = std::min(text.size(), longestKey_ + 1);
    uint32_t sum = 0;
    uint32_t scale = 1;
    size_t n = 0;
    for (; n < size; ++n) {
        const char c = data[n];
        if (c == '\0') break;
        // Tested before the byte is mixed in, so sum and scale cover exactly the first n bytes.
        // For "ab" they are 97 * 5 + 98 = 583 and 25, and 2 * 25 + 583 = 633 agrees with Hash.
        if (c == separator) consider(n, static_cast<uint32_t>(n) * scale + sum);
        sum = sum * 5 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
        scale *= 5;
    }
    // From the first zero byte on, Hash ignores the bytes but still counts them in the length, so
    // sum and scale stay fixed while n goes on. A separator that is itself a zero byte is also
    // handled here.
    for (; n < size; ++n) {
        if (data[n] == separator) consider(n, static_cast<uint32_t>(n) * scale + sum);
    }
    return best;
}

// Returns the existing entry for a known key, so a key is never stored twice. The reference
// survives later growth, because Grow relinks entries without moving them.
ConfigHashEntry& ConfigHashTable::Insert(std::string_view key) {
    if (ConfigHashEntry* found = Find(key)) return *found;
    // Keeps at least one bucket per entry until the largest table size is reached. This has to
    // come before the bucket is chosen below, because growing changes the modulus.
    if (count_ + 1 > buckets_.size()) Grow(count_ + 1);
    auto* entry = new ConfigHashEntry{std::string(key), CConfigValue(), Hash(key), nullptr};
    ConfigHashEntry*& head = buckets_[entry->hash % buckets_.size()];
    entry->next = head;
    head = entry;
    ++count_;
    // FindKeyBefore stops looking past this length, so it must never be less than the length of a
    // stored key.
    longestKey_ = std::max(longestKey_, key.size());
    return *entry;
}

void ConfigHashTable::Grow(size_t wanted) {
    // Stays at the largest size when no prime reaches the wanted count; the chains then simply get
    // longer. A wanted count of 54 picks 97.
    size_t size = kHashPrimes[std::size(kHashPrimes) - 1];
    for (uint32_t prime : kHashPrimes) {
        if (prime >= wanted) {
            size = prime;
            break;
        }
    }
    if (size == buckets_.size()) return;
    std::vector<ConfigHashEntry*> grown(size, nullptr);
    for (ConfigHashEntry*& head : buckets_) {
        while (ConfigHashEntry* e = head) {
            head = e->next;
            // The stored hash saves hashing the key again. Entries are pushed at the head of their
            // new chain, so growing can change the order in which the table is walked.
            ConfigHashEntry*& target = grown[e->hash % size];
            e->next = target;
            target = e;
        }
    }
    buckets_.swap(grown);
}

const ConfigHashEntry* ConfigHashTable::FirstFrom(size_t bucket) const {
    for (; bucket < buckets_.size(); ++bucket) {
        if (buckets_[bucket]) return buckets_[bucket];
    }
    return nullptr;
}

// ------------------------------------------------------- handles and kinds

CConfigValue::CConfigValue(int32_t n) : node_(new ConfigNode) { node_->payload.emplace<int32_t>(n); }

CConfigValue::CConfigValue(const CConfigValue& other) : node_(other.node_) {
    if (node_) ++node_->refs;
}

// Counts the new node before dropping the old one, so assigning a handle to itself does not free
// its node. The old node goes last because other may be an element inside it, as when a value is
// replaced by one of its own children.
CConfigValue& CConfigValue::operator=(const CConfigValue& other) {
    if (other.node_) ++other.node_->refs;
    ConfigNode* old = node_;
    node_ = other.node_;
    if (old && --old->refs == 0) delete old;
    return *this;
}

// Leaves other undef. Without the self test, a handle moved onto itself would lose its node; the
// old node is dropped last because other may live inside it.
CConfigValue& CConfigValue::operator=(CConfigValue&& other) noexcept {
    if (this != &other) {
        ConfigNode* old = node_;
        node_ = other.node_;
        other.node_ = nullptr;
        if (old && --old->refs == 0) delete old;
    }
    return *this;
}

// Detaches the handle first, so it is already undef while the old node and its children are
// destroyed.
void CConfigValue::Release() {
    ConfigNode* old = node_;
    node_ = nullptr;
    if (old && --old->refs == 0) delete old;
}

CConfigValue CConfigValue::FromString(std::string_view text) {
    CConfigValue v;
    v.SetString(text);
    return v;
}

CConfigValue CConfigValue::FromFloat(float f) {
    CConfigValue v;
    v.SetFloat(f);
    return v;
}

ConfigKind CConfigValue::GetKind() const {
    return node_ ? static_cast<ConfigKind>(node_->payload.index()) : ConfigKind::Undef;
}

bool CConfigValue::IsShared() const { return node_ && node_->refs > 1; }

// There is no separate bool kind: an int counts as one when it is 0 or 1, while a float 1 or the
// string "1" does not.
bool CConfigValue::IsBool() const {
    const int32_t* n = node_ ? std::get_if<int32_t>(&node_->payload) : nullptr;
    return n && (*n == 0 || *n == 1);
}

// ------------------------------------------------------------- conversions

int32_t CConfigValue::GetInt() const {
    switch (GetKind()) {
    // C atoi without the undefined result of overflow: CStr::ToInt saturates.
    case ConfigKind::String: return CStr(StringView()).ToInt();
    case ConfigKind::Int: return std::get<int32_t>(node_->payload);
    case ConfigKind::Float: {
        const float f = std::get<float>(node_->payload);
        if (std::isnan(f)) return 0;
        if (f <= static_cast<float>(INT32_MIN)) return INT32_MIN;
        // INT32_MAX has no exact float and rounds up to 2147483648, so >= is needed to keep that
        // value away from the cast. Floats below it fit, and the cast drops the fraction: -2.7
        // gives -2.
        if (f >= static_cast<float>(INT32_MAX)) return INT32_MAX;
        return static_cast<int32_t>(f);
    }
    default: return 0;
    }
}

double CConfigValue::GetFloat() const {
    switch (GetKind()) {
    case ConfigKind::String: return ParseCFloat(std::get<std::string>(node_->payload));
    case ConfigKind::Int: return std::get<int32_t>(node_->payload);
    case ConfigKind::Float: return std::get<float>(node_->payload);
    default: return 0;
    }
}

// A string is false only when it is empty or exactly "0", so "0.0" and "false" are true.
// Containers are true when they have elements, and undef is false through its size of 0.
bool CConfigValue::GetBool() const {
    switch (GetKind()) {
    case ConfigKind::String: {
        const std::string& s = std::get<std::string>(node_->payload);
        return !s.empty() && s != "0";
    }
    case ConfigKind::Int: return std::get<int32_t>(node_->payload) != 0;
    case ConfigKind::Float: return std::get<float>(node_->payload) != 0;  // NaN too
    default: return GetSize() != 0;
    }
}

std::string CConfigValue::GetString() const {
    switch (GetKind()) {
    case ConfigKind::String: return std::get<std::string>(node_->payload);
    case ConfigKind::Int: return std::to_string(std::get<int32_t>(node_->payload));
    case ConfigKind::Float: {
        // "%f" without the process locale's decimal separator.
        char buf[400];
        // The largest float has 39 digits before the point, so sign, point and six decimals bring
        // it to 47 bytes and the buffer can't run out. 1.5 becomes "1.500000".
        auto end = std::to_chars(buf, buf + sizeof buf, double{std::get<float>(node_->payload)},
                                 std::chars_format::fixed, 6).ptr;
        return std::string(buf, end);
    }
    case ConfigKind::Vector: return "{vector}";
    case ConfigKind::Hash: return "{hash}";
    default: return "undef";
    }
}

// The view points into the node, so it ends with the next change to the string or when the last
// handle lets go. Other kinds give an empty view, not their text form.
std::string_view CConfigValue::StringView() const {
    return IsString() ? std::string_view(std::get<std::string>(node_->payload)) : std::string_view();
}

size_t CConfigValue::GetSize() const {
    switch (GetKind()) {
    case ConfigKind::Vector: return std::get<Vector>(node_->payload).size();
    case ConfigKind::Hash: return std::get<ConfigHashTable>(node_->payload).Size();
    default: return 0;
    }
}

// --------------------------------------------------------- read-only access

const CConfigValue& CConfigValue::GetElement(size_t index) const {
    std::span<const CConfigValue> v = GetVector();
    return index < v.size() ? v[index] : kUndef;
}

// An absent key and a key stored with an undef value look the same here; FindEntry tells them
// apart by returning null for the absent one.
const CConfigValue& CConfigValue::GetEntry(std::string_view key) const {
    if (!IsHash()) return kUndef;
    const ConfigHashEntry* e = std::get<ConfigHashTable>(node_->payload).Find(key);
    return e ? e->value : kUndef;
}

// An index within the size may still hold undef, since ElementAt and Resize fill gaps with it;
// definedOnly excludes such elements.
bool CConfigValue::HasIndex(size_t index, bool definedOnly) const {
    std::span<const CConfigValue> v = GetVector();
    return index < v.size() && (!definedOnly || v[index].IsDefined());
}

const CConfigValue* CConfigValue::FindEntry(std::string_view key) const {
    if (!IsHash()) return nullptr;
    const ConfigHashEntry* e = std::get<ConfigHashTable>(node_->payload).Find(key);
    return e ? &e->value : nullptr;
}

const ConfigHashEntry* CConfigValue::FindKeyBefore(std::string_view text, char separator) const {
    return IsHash() ? std::get<ConfigHashTable>(node_->payload).FindKeyBefore(text, separator) : nullptr;
}

bool CConfigValue::HasKey(std::string_view key, bool definedOnly) const {
    if (!IsHash()) return false;
    const ConfigHashEntry* e = std::get<ConfigHashTable>(node_->payload).Find(key);
    return e && (!definedOnly || e->value.IsDefined());
}

std::span<const CConfigValue> CConfigValue::GetVector() const {
    if (!IsVector()) return {};
    return std::get<Vector>(node_->payload);
}

ConfigHashRange CConfigValue::Entries() const {
    return ConfigHashRange(IsHash() ? &std::get<ConfigHashTable>(node_->payload) : nullptr);
}

namespace {
// Int path steps index as the unsigned 32-bit number of the int.
size_t StepIndex(const CConfigValue& step) { return static_cast<uint32_t>(step.GetInt()); }
}  // namespace

// A missing step leads to the shared undef value, on which further steps find nothing either, so
// the walk needs no early exit. An int step of -1 becomes index 4294967295 and so misses in a
// vector of ordinary size, unlike in PathAt, where it appends. A path of undef, float or hash
// kind, or an empty vector, gives this value itself.
const CConfigValue& CConfigValue::GetByPath(const CConfigValue& path) const {
    switch (path.GetKind()) {
    case ConfigKind::Int: return GetElement(StepIndex(path));
    case ConfigKind::String: return GetEntry(path.StringView());
    case ConfigKind::Vector: {
        const CConfigValue* at = this;
        for (const CConfigValue& step : path.GetVector()) at = &at->GetByPath(step);
        return *at;
    }
    default: return *this;
    }
}

// Int and string steps must lead to a defined value whatever definedOnly says; the flag decides
// only for an undef or empty path, which stands for this value itself. Float and hash paths are
// never present.
bool CConfigValue::HasPath(const CConfigValue& path, bool definedOnly) const {
    switch (path.GetKind()) {
    case ConfigKind::Int: return HasIndex(StepIndex(path), true);
    case ConfigKind::String: return HasKey(path.StringView(), true);
    case ConfigKind::Vector: {
        if (path.GetSize() == 0) return !(definedOnly && IsUndef());
        const CConfigValue* at = this;
        for (const CConfigValue& step : path.GetVector()) {
            // Each step is checked before it is taken, so a vector path holds only if every value
            // along it exists.
            if (!at->HasPath(step, definedOnly)) return false;
            at = &at->GetByPath(step);
        }
        return true;
    }
    case ConfigKind::Undef: return !(definedOnly && IsUndef());
    default: return false;
    }
}

// ---------------------------------------------------------- writable access

ConfigNode* CConfigValue::MakeScalar() {
    // A node owned by this handle alone is reused; a shared one is left to its other holders and
    // replaced by a new one. The payload returned may still be the old one, so callers set theirs
    // right after.
    if (!node_ || node_->refs > 1) {
        Release();
        node_ = new ConfigNode;
    }
    node_->depth = -1;
    return node_;
}

// Covers three cases: a shared container of the wanted kind is copied, undef or another kind is
// replaced by an empty container, and a container held by this handle alone is kept. The old
// content of a value of another kind is lost from this handle.
template <typename Payload>
ConfigNode* CConfigValue::MakeContainer() {
    if (node_ && node_->refs > 1 && std::holds_alternative<Payload>(node_->payload)) {
        auto* copy = new ConfigNode;  // unshare: one level, the elements stay shared
        // Copying the payload raises the count of each child node, so a later writable access one
        // level down finds it shared and unshares it in turn. Only the nodes along a written path
        // get copied.
        copy->payload.emplace<Payload>(std::get<Payload>(node_->payload));
        // The count was above 1, so it can't reach 0 here and there is nothing to delete.
        --node_->refs;
        node_ = copy;
    } else if (!node_ || !std::holds_alternative<Payload>(node_->payload)) {
        MakeScalar()->payload.emplace<Payload>();
    }
    node_->depth = -1;
    return node_;
}

// Gives an empty or zero value even if the kind is already right. It uses MakeScalar for
// containers too, because MakeContainer would copy a shared container only to have it emptied.
void CConfigValue::ResetKind(ConfigKind kind) {
    switch (kind) {
    case ConfigKind::Undef: Release(); break;
    case ConfigKind::String: MakeScalar()->payload.emplace<std::string>(); break;
    case ConfigKind::Int: MakeScalar()->payload.emplace<int32_t>(0); break;
    case ConfigKind::Float: MakeScalar()->payload.emplace<float>(0.0f); break;
    case ConfigKind::Vector: MakeScalar()->payload.emplace<Vector>(); break;
    case ConfigKind::Hash: MakeScalar()->payload.emplace<ConfigHashTable>(); break;
    }
}

ConfigNode* CConfigValue::MakeVector() { return MakeContainer<Vector>(); }
ConfigNode* CConfigValue::MakeHash() { return MakeContainer<ConfigHashTable>(); }

CConfigValue& CConfigValue::SetString(std::string_view text) {
    std::string copy(text);  // text may live in this very node
    MakeScalar()->payload.emplace<std::string>(std::move(copy));
    return *this;
}

CConfigValue& CConfigValue::SetInt(int32_t n) {
    MakeScalar()->payload.emplace<int32_t>(n);
    return *this;
}

CConfigValue& CConfigValue::SetFloat(float f) {
    MakeScalar()->payload.emplace<float>(f);
    return *this;
}

// Grows the vector with undef up to the index: on a vector of one element, ElementAt(3) makes the
// size 4 and leaves 1, 2 and 3 undef. The reference is lost when the vector next reallocates.
CConfigValue& CConfigValue::ElementAt(size_t index) {
    Vector& v = std::get<Vector>(MakeVector()->payload);
    if (index >= v.size()) v.resize(index + 1);
    return v[index];
}

CConfigValue& CConfigValue::AppendNew() { return std::get<Vector>(MakeVector()->payload).emplace_back(); }

// Appending a vector to itself forms no cycle: the copy makes the node shared, so MakeVector gives
// this handle a new one, and the old content is what gets appended.
CConfigValue& CConfigValue::Append(const CConfigValue& value) {
    CConfigValue copy(value);  // value may be an element of this vector
    return std::get<Vector>(MakeVector()->payload).emplace_back(std::move(copy));
}

// If other is this value, keep makes the node shared and MakeVector moves this handle to a copy,
// so the inserted range is not part of the vector being grown. An other that is not a vector adds
// nothing, yet this value still becomes a vector.
void CConfigValue::AppendAll(const CConfigValue& other) {
    const CConfigValue keep(other);
    Vector& v = std::get<Vector>(MakeVector()->payload);
    std::span<const CConfigValue> add = keep.GetVector();
    v.insert(v.end(), add.begin(), add.end());
}

void CConfigValue::Resize(size_t n) { std::get<Vector>(MakeVector()->payload).resize(n); }

// Turns any other kind, undef included, into an empty vector; GetKeys, GetValues and FindPath
// start their results this way.
void CConfigValue::Clear() { std::get<Vector>(MakeVector()->payload).clear(); }

CConfigValue& CConfigValue::EntryAt(std::string_view key) {
    if (IsHash()) return std::get<ConfigHashTable>(MakeHash()->payload).Insert(key).value;
    const std::string copy(key);  // key may live in the payload about to be replaced
    return std::get<ConfigHashTable>(MakeHash()->payload).Insert(copy).value;
}

// Keys are matched by their text, so int 5 and string "5" reach the same entry, and an undef key
// uses "undef".
CConfigValue& CConfigValue::EntryAtValue(const CConfigValue& key) { return EntryAt(key.GetString()); }

// The writing counterpart of GetByPath, which creates what is missing and replaces values of the
// wrong kind on the way. On an undef value the path ['a', 2] makes a hash whose entry 'a' is a
// vector of three elements and returns the last. A negative int step appends a new element.
CConfigValue& CConfigValue::PathAt(const CConfigValue& path) {
    switch (path.GetKind()) {
    case ConfigKind::Int: {
        const int32_t n = path.GetInt();
        return n < 0 ? AppendNew() : ElementAt(static_cast<size_t>(n));
    }
    case ConfigKind::String: return EntryAt(path.StringView());
    case ConfigKind::Vector: {
        const CConfigValue steps(path);  // path may live inside this tree
        CConfigValue* at = this;
        for (const CConfigValue& step : steps.GetVector()) at = &at->PathAt(step);
        return *at;
    }
    default: return *this;
    }
}

// --------------------------------------------------------------- iteration

void CConfigValue::GetFirstKey(CConfigValue& outKey, CConfigValue* outElement) const {
    const CConfigValue keep(*this);  // the outputs may alias this value
    if (keep.IsHash()) {
        if (const ConfigHashEntry* e = std::get<ConfigHashTable>(keep.node_->payload).First()) {
            if (outElement) *outElement = e->value;
            outKey.SetString(e->key);
            return;
        }
    } else if (keep.GetSize() > 0) {
        if (outElement) *outElement = keep.GetElement(0);
        outKey.SetInt(0);
        return;
    }
    // An undef key marks the end of the iteration; outElement keeps whatever it held.
    outKey.Release();
}

// Finds its position again from key on each call, so there is no iterator to keep. key is read
// before the outputs are written, so a loop may pass one value as both key and outKey. A hash key
// that no longer exists ends the iteration.
void CConfigValue::GetNextKey(const CConfigValue& key, CConfigValue& outKey, CConfigValue* outElement) const {
    const CConfigValue keep(*this);
    if (keep.IsHash()) {
        const ConfigHashTable& table = std::get<ConfigHashTable>(keep.node_->payload);
        const ConfigHashEntry* e = table.Find(key.GetString());
        if (e && (e = table.Next(e))) {
            if (outElement) *outElement = e->value;
            outKey.SetString(e->key);
            return;
        }
    } else if (keep.IsVector()) {
        const int32_t at = key.GetInt();
        if (at >= 0 && static_cast<size_t>(at) + 1 < keep.GetSize()) {
            if (outElement) *outElement = keep.GetElement(at + 1);
            outKey.SetInt(at + 1);
            return;
        }
    }
    outKey.Release();
}

void ConfigGetFirstKey(const CConfigValue& value, CConfigValue& outKey, CConfigValue* outElement) {
    value.GetFirstKey(outKey, outElement);
}

void ConfigGetNextKey(const CConfigValue& value, const CConfigValue& key, CConfigValue& outKey,
                      CConfigValue* outElement) {
    value.GetNextKey(key, outKey, outElement);
}

// An empty container gives an empty vector, but a scalar or undef gives undef. Vector keys are the
// int indexes, and skipping undef elements leaves gaps in them: [1, undef, 3] gives [0, 2].
CConfigValue CConfigValue::GetKeys(bool includeUndef) const {
    CConfigValue keys;
    if (IsHash()) {
        keys.Clear();
        for (const ConfigHashEntry& e : Entries()) {
            if (includeUndef || e.value.IsDefined()) keys.AppendNew().SetString(e.key);
        }
    } else if (IsVector()) {
        keys.Clear();
        std::span<const CConfigValue> v = GetVector();
        for (size_t i = 0; i < v.size(); ++i) {
            if (includeUndef || v[i].IsDefined()) keys.AppendNew().SetInt(static_cast<int32_t>(i));
        }
    }
    return keys;
}

// A vector is returned as a shared handle, with no copying. A scalar, and undef too, comes back as
// a vector of one element.
CConfigValue CConfigValue::GetValues() const {
    if (IsVector()) return *this;
    CConfigValue values;
    values.Clear();
    if (IsHash()) {
        for (const ConfigHashEntry& e : Entries()) values.Append(e.value);
    } else {
        values.Append(*this);
    }
    return values;
}

// ----------------------------------------------------- whole-tree operations

int CConfigValue::Compare(const CConfigValue& other, int depth, CConfigValue* pathOut) const {
    return CompareNested(other, depth, 0, pathOut);
}

// depth is where this level's step goes in pathOut and may start above 0; level counts the
// recursion from the outermost call and stops it at kConfigMaxDepth.
int CConfigValue::CompareNested(const CConfigValue& other, int depth, int level, CConfigValue* pathOut) const {
    const int kind = static_cast<int>(GetKind());
    const int otherKind = static_cast<int>(other.GetKind());
    if (kind != otherKind) {
        if (pathOut) pathOut->Clear();
        return kind > otherKind ? 1 : -1;
    }
    // Also settles two undef values, whose nodes are both null, so the code below can use node_
    // without a test.
    if (node_ == other.node_) return 0;
    const auto& a = node_->payload;
    const auto& b = other.node_->payload;
    switch (GetKind()) {
    case ConfigKind::String:
        return Sign(std::string_view(std::get<std::string>(a)).compare(std::get<std::string>(b)));
    case ConfigKind::Int: {
        const int32_t x = std::get<int32_t>(a), y = std::get<int32_t>(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    case ConfigKind::Float: {
        const float x = std::get<float>(a), y = std::get<float>(b);
        return x < y ? -1 : x > y ? 1 : 0;  // unordered compares equal
    }
    case ConfigKind::Vector: {
        // Containers at this level count as equal without being looked into, which bounds the
        // recursion.
        if (level >= kConfigMaxDepth) return 0;
        const Vector& x = std::get<Vector>(a);
        const Vector& y = std::get<Vector>(b);
        // Size comes before content, so [9] sorts before [1, 1].
        if (x.size() != y.size()) {
            if (pathOut) pathOut->Clear();
            return x.size() < y.size() ? -1 : 1;
        }
        for (size_t i = 0; i < x.size(); ++i) {
            if (int r = x[i].CompareNested(y[i], depth + 1, level + 1, pathOut)) {
                // Each level adds its step on the way back, the innermost first. With an empty
                // pathOut and depth 0, comparing {a: [1, 2]} with {a: [1, 3]} sets element 1 to 1
                // and then element 0 to 'a'.
                if (pathOut) pathOut->ElementAt(static_cast<size_t>(depth)).SetInt(static_cast<int32_t>(i));
                return r;
            }
        }
        return 0;
    }
    case ConfigKind::Hash: {
        if (level >= kConfigMaxDepth) return 0;
        // The walk order of a table depends on its growth and insertion history, so entries are
        // put in key order to make equal content compare equal.
        auto sorted = [](const CConfigValue& h) {
            std::vector<const ConfigHashEntry*> entries;
            entries.reserve(h.GetSize());
            for (const ConfigHashEntry& e : h.Entries()) entries.push_back(&e);
            std::sort(entries.begin(), entries.end(),
                      [](const ConfigHashEntry* p, const ConfigHashEntry* q) { return p->key < q->key; });
            return entries;
        };
        const auto x = sorted(*this);
        const auto y = sorted(other);
        int r = x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
        // All keys are compared before any value, so {a: 2} sorts before {b: 1}. Matching keys
        // also let the loop below pair the entries by position.
        for (size_t i = 0; r == 0 && i < x.size(); ++i) r = Sign(x[i]->key.compare(y[i]->key));
        if (r != 0) {
            if (pathOut) pathOut->Clear();
            return r;
        }
        for (size_t i = 0; i < x.size(); ++i) {
            if ((r = x[i]->value.CompareNested(y[i]->value, depth + 1, level + 1, pathOut))) {
                if (pathOut) pathOut->ElementAt(static_cast<size_t>(depth)).SetString(x[i]->key);
                return r;
            }
        }
        return 0;
    }
    default: return 0;
    }
}

// The kind test must come first, because MakeVector would turn any other kind into an empty
// vector. Unsharing leaves the order seen by other holders alone, and elements that compare equal
// keep their order.
void CConfigValue::Sort() {
    if (!IsVector()) return;
    Vector& v = std::get<Vector>(MakeVector()->payload);
    std::stable_sort(v.begin(), v.end(), [](const CConfigValue& a, const CConfigValue& b) { return a.Compare(b) < 0; });
}

void CConfigValue::RemoveUndef(bool recursive) { PruneUndef(recursive, 0); }

void CConfigValue::PruneUndef(bool recursive, int depth) {
    if (!IsVector() && !IsHash()) return;
    if (depth >= kConfigMaxDepth) return;
    node_->depth = -1;
    if (IsHash()) {
        std::get<ConfigHashTable>(node_->payload).EraseIf([&](ConfigHashEntry& e) {
            // Children are pruned before the test, so a container that has just become empty is
            // already undef and its entry goes too.
            if (recursive) e.value.PruneUndef(true, depth + 1);
            return e.value.IsUndef();
        });
    } else {
        // Only undef elements at the end are removed, since dropping one in the middle would shift
        // the indexes after it. Pruned recursively, [1, undef, {a: undef}] becomes [1]: the hash
        // turns undef first, then both trailing elements go.
        Vector& v = std::get<Vector>(node_->payload);
        if (recursive) {
            for (CConfigValue& e : v) e.PruneUndef(true, depth + 1);
        }
        while (!v.empty() && v.back().IsUndef()) v.pop_back();
    }
    if (GetSize() == 0) Release();
}

// Looks for the very node target refers to, not for an equal value. The result is an empty vector
// if target shares this value's own node and undef if nothing is found. An undef target has no
// node, so it matches the first undef value met.
CConfigValue CConfigValue::FindPath(const CConfigValue& target) const {
    CConfigValue path;
    path.Clear();
    if (FindPathTo(target.node_, path, 0)) return path;
    return {};
}

bool CConfigValue::FindPathTo(const ConfigNode* target, CConfigValue& path, int depth) const {
    if (node_ == target) return true;
    if (depth >= kConfigMaxDepth) return false;
    if (IsHash()) {
        for (const ConfigHashEntry& e : Entries()) {
            path.AppendNew().SetString(e.key);
            if (e.value.FindPathTo(target, path, depth + 1)) return true;
            // Takes the failed step back, so on success path holds exactly the steps from the root
            // to the target.
            path.Resize(path.GetSize() - 1);
        }
    } else if (IsVector()) {
        std::span<const CConfigValue> v = GetVector();
        for (size_t i = 0; i < v.size(); ++i) {
            path.AppendNew().SetInt(static_cast<int32_t>(i));
            if (v[i].FindPathTo(target, path, depth + 1)) return true;
            path.Resize(path.GetSize() - 1);
        }
    }
    return false;
}

// The path ['a', 2] becomes "['a'][2]"; steps that are neither int nor string add no text.
std::string CConfigValue::PathToText(const CConfigValue& path) {
    if (!path.IsVector()) return StepToText(path);
    std::string text;
    for (const CConfigValue& step : path.GetVector()) text += StepToText(step);
    return text;
}

// Text of bytes 0x20 to 0x7F without a single quote goes between single quotes unchanged,
// backslashes included. Anything else gets double quotes and escapes: it's becomes "it's", and a
// byte 0xE9 becomes \xE9.
std::string CConfigValue::QuoteString(std::string_view text) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 0x20 && b <= 0x7F && c != '\'';
    });
    if (plain) return "'" + std::string(text) + "'";
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (b < 0x20 || b >= 0x80) {
                out += "\\x";
                out += kHex[b >> 4];
                out += kHex[b & 15];
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// A scalar or undef has depth 0, an empty container 1, and [[1]] 2. Trees nested deeper than
// kConfigMaxDepth give kConfigMaxDepth + 1, however deep they are.
int CConfigValue::GetNestingDepth() const {
    if (!IsVector() && !IsHash()) return 0;
    if (node_->depth >= 0) return node_->depth;
    // Walk at most kConfigMaxDepth levels down; only exact answers are cached.
    struct Walk {
        static int Depth(const CConfigValue& v, int budget) {
            if (!v.IsVector() && !v.IsHash()) return 0;
            if (v.node_->depth >= 0) return v.node_->depth;
            // This answer depends on the budget left, not on the node alone, so it must not be
            // cached: the same node reached nearer the top may have an exact depth.
            if (budget <= 0) return kConfigMaxDepth + 1;
            int deepest = 0;
            auto visit = [&](const CConfigValue& child) {
                deepest = std::max(deepest, Depth(child, budget - 1));
                // A child of depth kConfigMaxDepth already puts this container over the limit, so
                // the remaining children are not visited.
                return deepest < kConfigMaxDepth;
            };
            if (v.IsVector()) {
                for (const CConfigValue& child : v.GetVector()) {
                    if (!visit(child)) return kConfigMaxDepth + 1;
                }
            } else {
                for (const ConfigHashEntry& e : v.Entries()) {
                    if (!visit(e.value)) return kConfigMaxDepth + 1;
                }
            }
            // Reached only with deepest below kConfigMaxDepth, so the stored depth is at most that
            // limit, which has to fit an int16_t.
            v.node_->depth = static_cast<int16_t>(deepest + 1);
            return deepest + 1;
        }
    };
    return Walk::Depth(*this, kConfigMaxDepth);
}

// Needed after a change through a reference kept from an earlier writable access, when the depth
// may have been cached in between. It clears this node alone, so each ancestor with a cached depth
// needs the call as well.
void CConfigValue::ForgetNestingDepth() {
    if (node_) node_->depth = -1;
}
