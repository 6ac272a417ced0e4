// The writer: a value tree as text of the configuration language, laid out
// by the hints of its meta format. Every piece is appended to one output
// string, so nothing already written is copied again.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "config/lang/ConfigMeta.h"
#include "config/lang/ConfigValue.h"

namespace Key = ConfigMetaKey;

namespace {

// Turns a value tree into language text by recursive descent, with a meta tree walked alongside
// it. ToText starts with an empty string and hands it to Serialize, which starts a ConfigWriter at
// depth 0; Write then resolves the meta node and dispatches on the value's kind. Containers pick
// one of three forms: a block in braces with relative paths, flat statements that each repeat the
// full path, or a single inline set(...) or vector(...) call. Their children go back through Write
// one level deeper. An empty path means that only the value is wanted, so scalars drop the
// assignment and blocks their braces.
enum class Form { Block, Flat, Inline };

// Most elements a vector, or entries a hash of ones, may have to be written
// inline when the meta format does not choose the form.
constexpr size_t kInlineMax = 5;

// The form a meta format's DisplayType asks for; else inline for a few
// elements that fit it, flat for a single one, a block for the rest.
template <typename FitsInline>
Form ChooseForm(const CConfigValue& settings, size_t size, FitsInline fitsInline) {
    // A defined hint other than 0, 1 or 2 falls through to the automatic choice, just like an
    // absent one.
    if (const CConfigValue& hint = settings.GetEntry(Key::DisplayType); hint.IsDefined()) {
        const int32_t form = hint.GetInt();
        if (form == 0) return Form::Block;
        if (form == 1) return Form::Flat;
        if (form == 2) return Form::Inline;
    }
    // The size test comes first, so fitsInline scans at most kInlineMax items. An empty container
    // passes both tests: five scalars, or none, go inline, while six become a block.
    if (size <= kInlineMax && fitsInline()) return Form::Inline;
    // A lone item that does not fit inline needs no braces: a hash with the single key 'HL' under
    // ['Games'] continues as ['Games']['HL'].
    return size == 1 ? Form::Flat : Form::Block;
}

// One element of a hash's key list: an entry, or a group of empty lines.
struct KeyItem {
    // Borrowed from the hash being written, which must not change while the list is in use; null
    // marks a group of empty lines.
    const ConfigHashEntry* entry = nullptr;
    int64_t emptyLines = 0;
};

// Holds nothing but the output; indent, path, meta node, ID scope and depth travel as arguments,
// so returning from a nested value needs no state restored.
class ConfigWriter {
public:
    explicit ConfigWriter(std::string& out) : out_(out) {}

    void Write(const CConfigValue& value, int indent, std::string_view path, const CConfigValue& metaIn,
               const ConfigMetaScope& outer, int depth) {
        // Passed on to the children as their outer scope, so it has to live in this frame until
        // their Write calls have returned.
        ConfigMetaScope ids;
        const CConfigValue& meta = ConfigMetaScope::Resolve(metaIn, outer, ids);
        const bool container = value.IsHash() || value.IsVector();
        // Parsed trees never nest deeper than the limit; a deeper tree built
        // in code is cut there rather than recursing without bound.
        if (container && depth >= kConfigMaxDepth) {
            // Writes undef in place of the subtree. The top value has depth 0, so containers at
            // depths 0 to 255 are written, which makes kConfigMaxDepth levels.
            WriteScalar(CConfigValue(), indent, path, meta);
        } else if (value.IsHash()) {
            WriteHash(value, indent, path, meta, ids, depth);
        } else if (value.IsVector()) {
            WriteVector(value, indent, path, meta, ids, depth);
        } else {
            WriteScalar(value, indent, path, meta);
        }
    }

private:
    void Tabs(int n) { out_.append(static_cast<size_t>(std::max(n, 0)), '\t'); }
    // Zero and negative counts write nothing; without the test a negative one would become a huge
    // size_t.
    void EmptyLines(int64_t n) {
        if (n > 0) out_.append(static_cast<size_t>(n), '\n');
    }
    void Prefix(int indent, std::string_view path) {
        if (path.empty()) return;
        Tabs(indent);
        out_ += path;
        out_ += " = ";
    }
    // Begins a block; the indent of its statements. At the top the
    // statements stand alone, without braces.
    int Open(int indent, std::string_view path) {
        // Returns the indent unchanged here because the statements are not nested in anything;
        // Close tests the same path, so both calls must get the same arguments.
        if (path.empty()) return indent;
        Prefix(indent, path);
        out_ += "{\n";
        return indent + 1;
    }
    // Takes the indent given to Open, not the one it returned, so that the brace lines up with the
    // statement that opened the block.
    void Close(int indent, std::string_view path) {
        if (path.empty()) return;
        Tabs(indent);
        out_ += "};\n";
    }

    void WriteScalar(const CConfigValue& value, int indent, std::string_view path, const CConfigValue& meta) {
        Prefix(indent, path);
        if (value.IsString()) {
            out_ += CConfigValue::QuoteString(value.StringView());
        } else if (value.IsBool() && meta.HasKey(Key::Bool, true)) {
            out_ += value.GetInt() ? "true" : "false";
        } else {
            out_ += value.GetString();  // "%d", "%f" or "undef"
        }
        // Without a path the value stands inside vector(...) or alone at the top, where a
        // terminator would not belong.
        if (!path.empty()) out_ += ";\n";
    }

    // The inline form writes keys only, so it is chosen automatically only when each value is the
    // int 1. An undef entry fails the test, an empty hash passes.
    static bool AllOnes(const CConfigValue& hash) {
        for (const ConfigHashEntry& e : hash.Entries()) {
            if (!e.value.IsInt() || e.value.GetInt() != 1) return false;
        }
        return true;
    }

    // Meta for one key: its own SingleData node replaces the shared Data node as a whole, the two
    // are not merged. The result refers into the meta tree, or to undef when neither exists.
    static const CConfigValue& EntryMeta(const CConfigValue& settings, std::string_view key) {
        const CConfigValue& own = settings.GetEntry(Key::SingleData).GetEntry(key);
        return own.IsDefined() ? own : settings.GetEntry(Key::Data);
    }

    // Appends one step to the path: ['Games'] and HL give ['Games']['HL']. With an empty base the
    // result is relative, as the statements in a block need.
    static std::string KeyPath(std::string_view path, std::string_view key) {
        std::string text(path);
        text += '[';
        text += CConfigValue::QuoteString(key);
        text += ']';
        return text;
    }

    // The keys in the order they are written, with the empty-line groups
    // that Order's gaps ask for between them.
    static std::vector<KeyItem> KeyList(const CConfigValue& value, const CConfigValue& settings) {
        std::vector<KeyItem> items;
        const CConfigValue& order = settings.GetEntry(Key::Order);
        // A defined Order takes precedence: this branch returns before Sort is looked at.
        if (order.IsDefined()) {
            std::unordered_map<std::string_view, const ConfigHashEntry*> index;
            // The views point at the keys stored in the entries, so the index is usable only while
            // the hash stays unchanged.
            for (const ConfigHashEntry& e : value.Entries()) index.emplace(e.key, &e);
            std::unordered_set<const ConfigHashEntry*> listed;
            std::optional<int64_t> pending;  // unset until the first key is met
            int64_t gap = 0;
            for (const CConfigValue& element : order.GetVector()) {
                if (element.IsUndef()) {
                    gap += 1;
                    continue;
                }
                if (element.IsInt()) {
                    gap += element.GetInt();
                    continue;
                }
                // Gaps separated by absent keys merge to the largest instead of adding up: for
                // 'a', 2, 'x', 1, 'b' with no 'x' in the hash, pending goes from 0 to 2 and stays
                // 2, so two empty lines precede 'b'. Starting from 0 also keeps a negative gap
                // from counting.
                if (pending) pending = std::max(*pending, gap);
                gap = 0;
                const auto found = index.find(element.GetString());
                // Leaves pending alone, so the gap before an absent key carries over to the next
                // key that is written.
                if (found == index.end()) continue;
                const ConfigHashEntry* entry = found->second;
                // Undef entries are left out, and a key listed twice keeps its first place.
                if (entry->value.IsUndef() || !listed.insert(entry).second) continue;
                if (pending && *pending != 0) items.push_back({nullptr, *pending});
                items.push_back({entry, 0});
                // From here on gaps count. Those before the first written key were dropped because
                // pending was still unset, and a gap after the last one is never emitted.
                pending = 0;
            }
            // Defined entries that Order does not name follow in hash iteration order, with no
            // empty lines from Order between them.
            for (const ConfigHashEntry& e : value.Entries()) {
                if (e.value.IsDefined() && !listed.contains(&e)) items.push_back({&e, 0});
            }
            return items;
        }
        for (const ConfigHashEntry& e : value.Entries()) items.push_back({&e, 0});
        if (settings.HasKey(Key::Sort, true)) {
            // The comparison may dereference entry because this branch adds no empty-line groups.
            // Keys compare as text, so "10" comes before "9".
            std::stable_sort(items.begin(), items.end(),
                             [](const KeyItem& a, const KeyItem& b) { return a.entry->key < b.entry->key; });
        }
        return items;
    }

    void WriteHash(const CConfigValue& value, int indent, std::string_view path, const CConfigValue& meta,
                   const ConfigMetaScope& ids, int depth) {
        const CConfigValue& settings = meta.GetEntry(Key::Hash);
        const std::vector<KeyItem> keys = KeyList(value, settings);
        // The size includes undef entries: one defined and one undef entry make 2, which leads to
        // a block rather than the flat form.
        switch (ChooseForm(settings, value.GetSize(), [&] { return AllOnes(value); })) {
        case Form::Block: {
            const int inner = Open(indent, path);
            const CConfigValue& separator = settings.GetEntry(Key::SeperatorLines);
            bool first = true;
            for (const KeyItem& item : keys) {
                if (!item.entry) {
                    EmptyLines(item.emptyLines);
                } else if (item.entry->value.IsDefined()) {
                    WriteHashEntry(*item.entry, settings, separator, inner, first, ids, depth);
                }
            }
            Close(indent, path);
            break;
        }
        case Form::Flat:
            for (const KeyItem& item : keys) {
                // Empty-line groups have an effect only in the block form.
                if (!item.entry) continue;
                // The children keep the same indent, since the full path in front of each
                // statement replaces the nesting. The temporary path string lives until Write
                // returns.
                Write(item.entry->value, indent, KeyPath(path, item.entry->key), EntryMeta(settings, item.entry->key),
                      ids, depth + 1);
            }
            break;
        case Form::Inline: {
            Prefix(indent, path);
            out_ += "set(";
            bool first = true;
            for (const KeyItem& item : keys) {
                if (!item.entry) continue;
                if (!first) out_ += ", ";
                first = false;
                out_ += CConfigValue::QuoteString(item.entry->key);
            }
            out_ += ");\n";
            break;
        }
        }
    }

    void WriteHashEntry(const ConfigHashEntry& entry, const CConfigValue& settings, const CConfigValue& separator,
                        int indent, bool& first, const ConfigMetaScope& ids, int depth) {
        // These lines add to any group from Order: a gap of 2 and a separator of 1 leave three
        // empty lines before the entry.
        if (!first && separator.IsDefined()) EmptyLines(separator.GetInt());
        first = false;
        Write(entry.value, indent, KeyPath({}, entry.key), EntryMeta(settings, entry.key), ids, depth + 1);
    }

    void WriteVector(const CConfigValue& value, int indent, std::string_view path, const CConfigValue& meta,
                     const ConfigMetaScope& ids, int depth) {
        const CConfigValue& settings = meta.GetEntry(Key::Vector);
        const CConfigValue& separator = settings.GetEntry(Key::SeperatorLines);
        const int64_t emptyLines = separator.IsDefined() ? separator.GetInt() : 0;
        // Elements are numbered unless NoNumbers holds a true value.
        const bool numbered = !settings.GetEntry(Key::NoNumbers).GetBool();
        const CConfigValue& single = settings.GetEntry(Key::SingleData);
        const CConfigValue& data = settings.GetEntry(Key::Data);
        // Same rule as EntryMeta, with SingleData looked up by index.
        auto elementMeta = [&](size_t i) -> const CConfigValue& {
            const CConfigValue& own = single.GetElement(i);
            return own.IsDefined() ? own : data;
        };
        // Index 3 on the base ['a'] gives ['a'][3], or ['a'][] when numbers are off; the latter
        // relies on the statements being written in index order.
        auto elementPath = [&](std::string_view base, size_t i) {
            std::string text(base);
            text += numbered ? "[" + std::to_string(i) + "]" : "[]";
            return text;
        };

        const std::span<const CConfigValue> elements = value.GetVector();
        // Undef elements count as scalars here.
        auto scalarsOnly = [&] {
            return std::none_of(elements.begin(), elements.end(),
                                [](const CConfigValue& e) { return e.IsHash() || e.IsVector(); });
        };
        switch (ChooseForm(settings, elements.size(), scalarsOnly)) {
        case Form::Block: {
            const int inner = Open(indent, path);
            for (size_t i = 0; i < elements.size(); ++i) {
                if (i > 0) EmptyLines(emptyLines);
                // Undef elements are written too, unlike undef entries in a hash block, so that
                // later elements keep their positions when written as [].
                Write(elements[i], inner, elementPath({}, i), elementMeta(i), ids, depth + 1);
            }
            Close(indent, path);
            break;
        }
        case Form::Flat:
            for (size_t i = 0; i < elements.size(); ++i) {
                if (i > 0) EmptyLines(emptyLines);
                Write(elements[i], indent, elementPath(path, i), elementMeta(i), ids, depth + 1);
            }
            break;
        case Form::Inline:
            Prefix(indent, path);
            out_ += "vector(";
            for (size_t i = 0; i < elements.size(); ++i) {
                if (i > 0) out_ += ", ";
                // The empty path makes a scalar come out bare, without an assignment or a
                // semicolon.
                Write(elements[i], indent, {}, elementMeta(i), ids, depth + 1);
            }
            out_ += ");\n";
            break;
        }
    }

    std::string& out_;
};

}  // namespace

std::string CConfigValue::ToText() const { return ToText(CConfigValue()); }

std::string CConfigValue::ToText(const CConfigValue& meta) const {
    std::string out;
    Serialize(out, 0, {}, meta, CConfigValue());
    return out;
}

void CConfigValue::Serialize(std::string& out, int indent, std::string_view path, const CConfigValue& meta,
                             const CConfigValue& ids) const {
    ConfigMetaScope scope;
    // The scope keeps only a pointer to ids, so the caller's table must outlive the Write call;
    // the temporary that ToText passes does.
    scope.table = &ids;
    ConfigWriter(out).Write(*this, indent, path, meta, scope, 0);
}
