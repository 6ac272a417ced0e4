#pragma once
// The one data type of the configuration language: a pointer-sized handle to
// a shared, reference-counted node (undef when null). Copying a handle never
// copies data; every change first makes the node private to the handle
// (copy-on-write), so changing one value never changes another. Not
// thread-safe: trees belong to the user-interface thread.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Deepest nesting of containers a tree may have. The parser refuses texts
// that would build deeper trees or deeper syntax, and every recursive walk
// over values (comparison, pruning, path search, the writer, the meta
// checker) can rely on it; code that builds trees from outside input must
// keep to it too (see CConfigValue::GetNestingDepth).
inline constexpr int kConfigMaxDepth = 256;

// Node kinds, numbered as they order in Compare (undef lowest).
enum class ConfigKind : int8_t { Undef = -1, String = 0, Int = 1, Float = 2, Vector = 3, Hash = 4 };

// The value types as the meta checker and the writer name them, in this
// order: Undef, Bool, Int, Float, String, Hash, Vector.
struct ConfigValueTypeName {
    const char* shortName;
    const char* longName;
};
inline constexpr ConfigValueTypeName ConfigValueType[] = {
    {"Undef", "Undef"},   {"Bool", "Boolean"}, {"Int", "Integer"}, {"Float", "Float"},
    {"String", "String"}, {"Hash", "Hash"},    {"Vector", "Vector"},
};
inline constexpr int kConfigValueTypeCount = 7;

struct ConfigNode;
class ConfigHashTable;
struct ConfigHashEntry;
class ConfigHashRange;

class CConfigValue {
public:
    CConfigValue() = default;
    explicit CConfigValue(int32_t n);
    CConfigValue(const CConfigValue& other);
    CConfigValue(CConfigValue&& other) noexcept : node_(other.node_) { other.node_ = nullptr; }
    CConfigValue& operator=(const CConfigValue& other);
    CConfigValue& operator=(CConfigValue&& other) noexcept;
    ~CConfigValue() { Release(); }

    static CConfigValue FromString(std::string_view text);
    // The language has no float literal; readers of other formats and tests
    // make floats here.
    static CConfigValue FromFloat(float f);

    // Drops this handle's reference; the handle becomes undef.
    void Release();

    // --- kinds (undef gives false) ---
    ConfigKind GetKind() const;
    bool IsUndef() const { return node_ == nullptr; }
    bool IsDefined() const { return node_ != nullptr; }
    bool IsString() const { return GetKind() == ConfigKind::String; }
    bool IsInt() const { return GetKind() == ConfigKind::Int; }
    bool IsFloat() const { return GetKind() == ConfigKind::Float; }
    bool IsVector() const { return GetKind() == ConfigKind::Vector; }
    bool IsHash() const { return GetKind() == ConfigKind::Hash; }
    // An int of 0 or 1.
    bool IsBool() const;
    // Whether both handles point to the same node (undef shares with undef).
    bool IsSameNode(const CConfigValue& other) const { return node_ == other.node_; }
    // Whether other handles share this node, so that a change copies it.
    bool IsShared() const;

    // --- conversions ---
    int32_t GetInt() const;       // string: C atoi; float: truncated; containers: 0
    double GetFloat() const;      // string: C atof
    bool GetBool() const;         // string: not empty and not "0"; containers: not empty
    std::string GetString() const;  // int "%d", float "%f", "{vector}", "{hash}", "undef"
    // The bytes of a string value without a copy; empty for other kinds.
    std::string_view StringView() const;
    size_t GetSize() const;       // elements or entries (undef-valued ones included)

    // --- read-only access; absent elements give a shared undef handle ---
    const CConfigValue& GetElement(size_t index) const;
    const CConfigValue& GetEntry(std::string_view key) const;
    bool HasIndex(size_t index, bool definedOnly = false) const;
    bool HasKey(std::string_view key, bool definedOnly = false) const;
    // The value stored under key, undef ones included; null when absent.
    const CConfigValue* FindEntry(std::string_view key) const;
    // Of the entries whose key, followed by separator, begins text, the one
    // that comes first in iteration order; null when none or not a hash.
    // Costs one pass over text and a lookup per separator.
    const ConfigHashEntry* FindKeyBefore(std::string_view text, char separator) const;
    // Path: an int steps into a vector, a string into a hash, a vector applies
    // its elements in turn; undef, float and hash paths give the value itself.
    const CConfigValue& GetByPath(const CConfigValue& path) const;
    bool HasPath(const CConfigValue& path, bool definedOnly = false) const;
    // The elements of a vector (empty for other kinds).
    std::span<const CConfigValue> GetVector() const;
    // The entries of a hash in hash iteration order (empty for other kinds).
    ConfigHashRange Entries() const;

    // Makes the value the empty one of kind, in a node of its own: "" for a
    // string, 0 for numbers, an empty vector or hash; undef releases it.
    void ResetKind(ConfigKind kind);

    // --- writable access; each unshares first and returns a handle inside
    // the value that the caller may assign. A returned reference stays valid
    // until the container that holds it is changed again. ---
    CConfigValue& SetString(std::string_view text);
    CConfigValue& SetInt(int32_t n);
    CConfigValue& SetFloat(float f);
    // Makes the value a vector, grown with undef elements to index + 1.
    CConfigValue& ElementAt(size_t index);
    CConfigValue& AppendNew();
    CConfigValue& Append(const CConfigValue& value);
    // Appends the elements of other when it is a vector; the value becomes a
    // vector either way.
    void AppendAll(const CConfigValue& other);
    void Resize(size_t n);
    void Clear();  // an empty vector
    // Makes the value a hash; an absent key is inserted with an undef value.
    CConfigValue& EntryAt(std::string_view key);
    CConfigValue& EntryAtValue(const CConfigValue& key);  // EntryAt(key.GetString())
    // Writable twin of GetByPath; creates what is missing. A negative int
    // step appends a new element.
    CConfigValue& PathAt(const CConfigValue& path);

    // --- iteration (hash iteration order; vectors by index) ---
    // outKey becomes undef when there is no first / next key.
    void GetFirstKey(CConfigValue& outKey, CConfigValue* outElement = nullptr) const;
    void GetNextKey(const CConfigValue& key, CConfigValue& outKey,
                    CConfigValue* outElement = nullptr) const;
    // Hash: key strings; vector: indices; other kinds: undef.
    CConfigValue GetKeys(bool includeUndef) const;
    // Hash: the entry values; vector: itself; anything else: a one-element vector.
    CConfigValue GetValues() const;

    // --- whole-tree operations ---
    // Three-way comparison: kind first (undef < string < int < float < vector
    // < hash), then value. pathOut, when given, receives the path to the first
    // difference from element `depth` on. Containers nested more than
    // kConfigMaxDepth levels below this value are not examined and count as
    // equal, whatever depth the path starts at.
    int Compare(const CConfigValue& other, int depth = 0, CConfigValue* pathOut = nullptr) const;
    // Stable ascending sort of a vector's elements by Compare.
    void Sort();
    // Drops undef entries and trailing undef elements in place, without
    // unsharing (every handle to a pruned node sees it); an emptied container
    // leaves this handle undef.
    void RemoveUndef(bool recursive);
    // Path of keys and indices to the node of target (the same node, not an
    // equal value): empty vector for this value itself, undef when absent.
    CConfigValue FindPath(const CConfigValue& target) const;
    // ['Games']['HL'][3] for the path ('Games', 'HL', 3).
    static std::string PathToText(const CConfigValue& path);
    // The literal of text in the language: 'text', or "..." with escapes.
    static std::string QuoteString(std::string_view text);

    // --- KeyValues text (Steam's ".vdf" files, see KeyValues.h) ---
    // The value is reset to undef and becomes the tree of the text: blocks
    // are hashes, key-value pairs strings, an empty block an undef entry. On
    // failure it keeps what was read before the failing line.
    bool LoadKeyValuesFile(const std::string& path);
    bool ParseKeyValues(std::string_view text);
    bool FromKeyValueTokens(const std::vector<std::string>& lines);

    // --- the writer (ConfigWriter.cpp) ---
    // The value as text of the language, laid out by the hints of a meta
    // format: key order and groups, sorting, empty lines, numbered or
    // appended elements, and the block, flat or inline form of each
    // container (chosen automatically where meta is undef or gives none).
    std::string ToText() const;
    std::string ToText(const CConfigValue& meta) const;
    // Appends the text of this value to out: indent tab characters, the
    // path text written in front of " = " (empty at the top, where only the
    // value is written), its meta node and the table of the enclosing meta
    // nodes' IDs (undef for none).
    void Serialize(std::string& out, int indent, std::string_view path, const CConfigValue& meta,
                   const CConfigValue& ids) const;

    // Nesting of containers below and including this value: 0 for scalars and
    // undef, 1 for a container of scalars, and so on; anything deeper than
    // kConfigMaxDepth gives kConfigMaxDepth + 1. Cached in the nodes, so
    // asking again after small changes is cheap. Writable access clears the
    // cache of each container it passes; a change made later through a
    // reference kept from such access does not reach the containers above,
    // so a writer that measures the tree while it keeps one calls
    // ForgetNestingDepth on the containers it passed.
    int GetNestingDepth() const;
    void ForgetNestingDepth();

private:
    template <typename Payload>
    ConfigNode* MakeContainer();
    ConfigNode* MakeVector();
    ConfigNode* MakeHash();
    ConfigNode* MakeScalar();
    void PruneUndef(bool recursive, int depth);
    bool FindPathTo(const ConfigNode* target, CConfigValue& path, int depth) const;
    // Compare; level counts the containers entered since the first call.
    int CompareNested(const CConfigValue& other, int depth, int level, CConfigValue* pathOut) const;

    ConfigNode* node_ = nullptr;
};

// The shared undef handle that read-only accessors return for absent values.
const CConfigValue& ConfigUndef();

// Out-of-line forms of the two iteration steps.
void ConfigGetFirstKey(const CConfigValue& value, CConfigValue& outKey, CConfigValue* outElement);
void ConfigGetNextKey(const CConfigValue& value, const CConfigValue& key, CConfigValue& outKey,
                      CConfigValue* outElement);

struct ConfigHashEntry {
    std::string key;
    CConfigValue value;
    uint32_t hash = 0;
    ConfigHashEntry* next = nullptr;
};

// Chained hash table whose iteration order is part of the behaviour: custom
// game numbering, the first error reported and the writer's output follow it.
// Buckets are visited in increasing index, each chain from head to tail; new
// keys go to the head of their chain.
class ConfigHashTable {
public:
    static constexpr size_t kInitialBuckets = 193;

    ConfigHashTable();
    // Same bucket count and the same chains in the same order.
    ConfigHashTable(const ConfigHashTable& other);
    ConfigHashTable& operator=(const ConfigHashTable&) = delete;
    ~ConfigHashTable();

    // Length, then h = h * 5 + (signed byte) up to the first zero byte.
    static uint32_t Hash(std::string_view key);

    size_t Size() const { return count_; }
    size_t BucketCount() const { return buckets_.size(); }
    ConfigHashEntry* Find(std::string_view key) const;
    // See CConfigValue::FindKeyBefore.
    const ConfigHashEntry* FindKeyBefore(std::string_view text, char separator) const;
    // The entry of key, inserted with an undef value when absent.
    ConfigHashEntry& Insert(std::string_view key);
    // Unlinks and frees the entries for which drop() is true, visiting them
    // in iteration order.
    template <typename Pred>
    void EraseIf(Pred drop);

    const ConfigHashEntry* First() const { return FirstFrom(0); }
    const ConfigHashEntry* Next(const ConfigHashEntry* entry) const {
        return entry->next ? entry->next : FirstFrom(entry->hash % buckets_.size() + 1);
    }

private:
    const ConfigHashEntry* FirstFrom(size_t bucket) const;
    void Grow(size_t wanted);

    std::vector<ConfigHashEntry*> buckets_;
    size_t count_ = 0;
    // No key is longer (erasing leaves it as a bound).
    size_t longestKey_ = 0;
};

template <typename Pred>
void ConfigHashTable::EraseIf(Pred drop) {
    for (ConfigHashEntry*& head : buckets_) {
        for (ConfigHashEntry** link = &head; *link;) {
            ConfigHashEntry* entry = *link;
            if (drop(*entry)) {
                *link = entry->next;
                delete entry;
                --count_;
            } else {
                link = &entry->next;
            }
        }
    }
}

// Range over a hash's entries for range-for loops.
class ConfigHashRange {
public:
    class Iterator {
    public:
        Iterator(const ConfigHashTable* table, const ConfigHashEntry* entry) : table_(table), entry_(entry) {}
        const ConfigHashEntry& operator*() const { return *entry_; }
        const ConfigHashEntry* operator->() const { return entry_; }
        Iterator& operator++() {
            entry_ = table_->Next(entry_);
            return *this;
        }
        bool operator==(const Iterator& other) const { return entry_ == other.entry_; }

    private:
        const ConfigHashTable* table_;
        const ConfigHashEntry* entry_;
    };

    explicit ConfigHashRange(const ConfigHashTable* table) : table_(table) {}
    Iterator begin() const { return {table_, table_ ? table_->First() : nullptr}; }
    Iterator end() const { return {table_, nullptr}; }

private:
    const ConfigHashTable* table_;
};
