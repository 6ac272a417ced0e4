/*
 * Walks a value tree and its meta format in step and stops at the first violation. Check sets up
 * the outermost name scope and a private path buffer; CheckNode then resolves references and picks
 * the test by kind, and CheckHash and CheckVector choose a meta node per child and come back to
 * CheckNode one level deeper. A failure is stored through Fail and its false travels up unchanged,
 * so error_ has meaning only after a false result. BuildMetaMetaModel builds a tree that the same
 * walk can use to check meta formats themselves.
 */
#include "config/lang/ConfigMeta.h"

#include <cstdint>

namespace Key = ConfigMetaKey;

namespace {

// Whether meta allows the kind of ConfigValueType[index].
bool AllowsType(const CConfigValue& meta, int index) {
    return meta.HasKey(ConfigValueType[index].shortName, true);
}

// Keeps a path text growing and shrinking in place as the check descends.
class PathStep {
public:
    // The old length is taken before anything is appended, so the destructor can cut back to it.
    // With path "['Games']" and key HL the text grows to "['Games']['HL']" and later shrinks to
    // its 9 characters again.
    PathStep(std::string& path, std::string_view key) : path_(path), size_(path.size()) {
        path_ += "['";
        path_ += key;
        path_ += "']";
    }
    PathStep(std::string& path, size_t index) : path_(path), size_(path.size()) {
        path_ += '[';
        path_ += std::to_string(index);
        path_ += ']';
    }
    // Cutting by length is right only if steps end in reverse order of their creation, which block
    // scope gives the loops below. It also runs on a failed return, after the message has copied
    // the path.
    ~PathStep() { path_.resize(size_); }
    PathStep(const PathStep&) = delete;
    PathStep& operator=(const PathStep&) = delete;

private:
    std::string& path_;
    size_t size_;
};

}  // namespace

// Collects the allowed kinds first, because the separator before the last one differs and the
// count must be known. With three kinds, i = 1 gets ", " and i = 2 gets " or ". The list is empty
// when meta allows none.
std::string CConfigMeta::AllowedTypes(const CConfigValue& meta) {
    int allowed[kConfigValueTypeCount];
    int count = 0;
    for (int i = 0; i < kConfigValueTypeCount; ++i) {
        if (AllowsType(meta, i)) allowed[count++] = i;
    }
    std::string list;
    for (int i = 0; i < count; ++i) {
        if (i > 0) list += i + 1 == count ? " or " : ", ";
        list += ConfigValueType[allowed[i]].longName;
    }
    return list;
}

// Within one scope the registered node is tried before the table, then the walk goes outward, so
// an inner name hides an equal outer one. The result refers into the meta trees and is valid only
// as long as they are.
const CConfigValue& ConfigMetaScope::Find(std::string_view wanted) const {
    for (const ConfigMetaScope* scope = this; scope; scope = scope->outer) {
        // The node test comes first because a scope that registered nothing has an empty name,
        // which would otherwise match an empty wanted name and dereference null.
        if (scope->node && scope->name == wanted) return *scope->node;
        if (scope->table) {
            if (const CConfigValue& found = scope->table->GetEntry(wanted); found.IsDefined()) return found;
        }
    }
    return ConfigUndef();
}

// An ID takes precedence over a ReferenceID on the same node. A reference is looked up in outer
// and followed one step only; inner then registers no name and merely links outward. inner keeps
// the address of outer, so outer must outlive it.
const CConfigValue& ConfigMetaScope::Resolve(const CConfigValue& meta, const ConfigMetaScope& outer,
                                             ConfigMetaScope& inner) {
    inner.outer = &outer;
    if (const CConfigValue& id = meta.GetEntry(Key::ID); id.IsDefined()) {
        inner.name = id.GetString();
        inner.node = &meta;
        return meta;
    }
    if (const CConfigValue& ref = meta.GetEntry(Key::ReferenceID); ref.IsDefined()) {
        return outer.Find(ref.GetString());
    }
    return meta;
}

bool CConfigMeta::Fail(std::string message) {
    error_ = std::move(message);
    return false;
}

// Takes the meta node after references are resolved, so the list names the kinds of the node
// referred to. A typical text is "Semantic Error: Variable ['Games']['HL'] must be of type Integer
// or String".
bool CConfigMeta::ReportTypeError(const CConfigValue&, const CConfigValue& meta, std::string_view path) {
    std::string message = "Semantic Error: Variable ";
    message += path;
    message += " must be of type ";
    message += AllowedTypes(meta);
    return Fail(std::move(message));
}

bool CConfigMeta::Check(const CConfigValue& value, const CConfigValue& meta, std::string_view path,
                        const CConfigValue& ids) {
    std::string text(path);
    ConfigMetaScope scope;
    // The table sits in the outermost scope, so it is asked last, after the names of all ID nodes
    // met on the way down.
    scope.table = &ids;
    return CheckNode(value, meta, text, scope, 0);
}

bool CConfigMeta::CheckNode(const CConfigValue& value, const CConfigValue& metaIn, std::string& path,
                            const ConfigMetaScope& outer, int depth) {
    // Tested on the node as passed in, before the depth limit and the reference lookup, so an
    // ignored value is neither measured nor descended into.
    if (metaIn.HasKey(Key::Ignore, true)) return true;
    // Parsed trees never nest deeper than the limit; trees built in code
    // might, and the check recurses along them.
    if (depth > kConfigMaxDepth) return Fail("Semantic Error: Variable " + path + " is nested too deeply");

    ConfigMetaScope scope;
    const CConfigValue& meta = ConfigMetaScope::Resolve(metaIn, outer, scope);
    // An undef result alone could also mean that the meta node passed in was undef; the
    // ReferenceID test singles out a name that no scope knows.
    if (meta.IsUndef() && metaIn.HasKey(Key::ReferenceID, true)) {
        return Fail("Meta Error: Meta model reference undefined ID '" +
                    metaIn.GetEntry(Key::ReferenceID).GetString() + "'");
    }

    switch (value.GetKind()) {
    case ConfigKind::Undef:
        if (meta.HasKey(Key::Undef, true)) return true;
        break;
    case ConfigKind::Int:
        // Booleans are stored with kind Int. A boolean therefore passes with Bool or with Int,
        // while a plain number needs Int.
        if (value.IsBool() && meta.HasKey(Key::Bool, true)) return true;
        if (meta.HasKey(Key::Int, true)) return true;
        break;
    case ConfigKind::Float:
        if (meta.HasKey(Key::Float, true)) return true;
        break;
    case ConfigKind::String:
        if (meta.HasKey(Key::String, true)) return true;
        break;
    case ConfigKind::Hash:
        if (const CConfigValue& settings = meta.GetEntry(Key::Hash); settings.IsDefined()) {
            // The children get this node's own scope, not outer, so a reference below can name
            // this node. That is what makes recursive formats possible.
            return CheckHash(value, settings, path, scope, depth);
        }
        break;
    case ConfigKind::Vector:
        if (const CConfigValue& settings = meta.GetEntry(Key::Vector); settings.IsDefined()) {
            return CheckVector(value, settings, path, scope, depth);
        }
        break;
    }
    return ReportTypeError(value, meta, path);
}

bool CConfigMeta::CheckSize(const char* container, size_t count, const CConfigValue& settings,
                            const std::string& path) {
    // Signed, so that a negative limit compares as written: 3 elements against a MinSize of -1
    // pass.
    const auto n = static_cast<int64_t>(count);
    struct Limit {
        std::string_view key;
        const char* wording;
        bool (*fails)(int64_t count, int64_t limit);
    };
    static constexpr Limit kLimits[] = {
        {Key::Size, "", [](int64_t c, int64_t l) { return c != l; }},
        {Key::MinSize, "a minimum of ", [](int64_t c, int64_t l) { return c < l; }},
        {Key::MaxSize, "a maximum of ", [](int64_t c, int64_t l) { return c > l; }},
    };
    for (const Limit& limit : kLimits) {
        const CConfigValue& bound = settings.GetEntry(limit.key);
        // A limit that is not defined puts no bound on the size. With MinSize 2 and one element, 1
        // < 2 fails and the message ends in "must have a minimum of 2 elements".
        if (bound.IsUndef() || !limit.fails(n, bound.GetInt())) continue;
        return Fail(std::string("Semantic Error: ") + container + " " + path + " must have " + limit.wording +
                    std::to_string(bound.GetInt()) + " elements");
    }
    return true;
}

// Required keys come first, then the size, then each entry, which decides the violation reported
// when there are several. When MayExists is defined it must also list the required keys, since the
// entry loop does not consult MustExists.
bool CConfigMeta::CheckHash(const CConfigValue& value, const CConfigValue& settings, std::string& path,
                            const ConfigMetaScope& scope, int depth) {
    for (const ConfigHashEntry& must : settings.GetEntry(Key::MustExists).Entries()) {
        if (!value.HasKey(must.key, true)) {
            return Fail("Semantic Error: Missing key '" + must.key + "' in hash " + path);
        }
    }
    if (!CheckSize("Hash", value.GetSize(), settings, path)) return false;

    const CConfigValue& may = settings.GetEntry(Key::MayExists);
    const CConfigValue& single = settings.GetEntry(Key::SingleData);
    const CConfigValue& data = settings.GetEntry(Key::Data);
    for (const ConfigHashEntry& entry : value.Entries()) {
        const CConfigValue* meta = nullptr;
        if (may.IsUndef() || may.HasKey(entry.key, true)) {
            const CConfigValue& own = single.GetEntry(entry.key);
            // The key's own format wins over the general one. Without MayExists any key gets this
            // far, but it is still refused when neither SingleData nor Data covers it.
            meta = own.IsDefined() ? &own : data.IsDefined() ? &data : nullptr;
        }
        if (!meta) return Fail("Semantic Error: Invalid key '" + entry.key + "' in hash " + path);
        // Begun only after the key is accepted, so the message above names the containing hash
        // while messages from below include the key.
        PathStep step(path, entry.key);
        if (!CheckNode(entry.value, *meta, path, scope, depth + 1)) return false;
    }
    return true;
}

bool CConfigMeta::CheckVector(const CConfigValue& value, const CConfigValue& settings, std::string& path,
                              const ConfigMetaScope& scope, int depth) {
    if (!CheckSize("Vector", value.GetSize(), settings, path)) return false;

    const CConfigValue& single = settings.GetEntry(Key::SingleData);
    const CConfigValue& data = settings.GetEntry(Key::Data);
    std::span<const CConfigValue> elements = value.GetVector();
    for (size_t i = 0; i < elements.size(); ++i) {
        const CConfigValue* meta = &single.GetElement(i);
        // An undef element in SingleData leaves its index to Data. With SingleData holding a
        // format at 0 and undef at 1, index 1 uses Data, or is invalid without it.
        if (meta->IsUndef()) meta = data.IsDefined() ? &data : nullptr;
        if (!meta) {
            return Fail("Semantic Error: Invalid index '" + std::to_string(i) + "' in vector " + path);
        }
        PathStep step(path, i);
        if (!CheckNode(elements[i], *meta, path, scope, depth + 1)) return false;
    }
    return true;
}

// The root registers itself as "Meta" and each nested meta node is only a reference to that name,
// so a finite tree describes formats of any depth. The result must be checked from its root, or
// "Meta" is not in scope.
CConfigValue CConfigMeta::BuildMetaMetaModel() {
    auto flag = [](CConfigValue& node, std::string_view key) { node.EntryAt(key).SetInt(1); };
    auto metaReference = [](CConfigValue& node) { node.EntryAt(Key::ReferenceID).SetString("Meta"); };
    auto intSettings = [&](CConfigValue& keys, std::initializer_list<std::string_view> names) {
        for (std::string_view name : names) flag(keys.EntryAt(name), Key::Int);
    };

    CConfigValue model;
    model.EntryAt(Key::ID).SetString("Meta");
    // No Data is set beside this SingleData, so a key not added below is refused as invalid.
    // Ignore is one of these, which keeps it out of meta texts.
    CConfigValue& keys = model.EntryAt(Key::Hash).EntryAt(Key::SingleData);
    for (std::string_view name : {Key::ID, Key::ReferenceID}) flag(keys.EntryAt(name), Key::String);
    for (std::string_view name : {Key::Undef, Key::Bool, Key::Int, Key::Float, Key::String}) {
        flag(keys.EntryAt(name), Key::Bool);
    }

    CConfigValue& vector = keys.EntryAt(Key::Vector);
    // Int beside Hash lets the key be a plain true or a hash of settings, as a boolean passes
    // where Int is allowed.
    flag(vector, Key::Int);
    CConfigValue& vectorKeys = vector.EntryAt(Key::Hash).EntryAt(Key::SingleData);
    intSettings(vectorKeys,
                {Key::SeperatorLines, Key::Size, Key::MinSize, Key::MaxSize, Key::NoNumbers, Key::DisplayType});
    // Per-index formats form a vector of meta nodes here; the hash settings further down use a
    // hash of meta nodes keyed by name.
    metaReference(vectorKeys.EntryAt(Key::SingleData).EntryAt(Key::Vector).EntryAt(Key::Data));
    metaReference(vectorKeys.EntryAt(Key::Data));

    CConfigValue& hash = keys.EntryAt(Key::Hash);
    flag(hash, Key::Int);
    CConfigValue& hashKeys = hash.EntryAt(Key::Hash).EntryAt(Key::SingleData);
    intSettings(hashKeys, {Key::Sort, Key::SeperatorLines, Key::Size, Key::MinSize, Key::MaxSize, Key::DisplayType});
    for (std::string_view name : {Key::MustExists, Key::MayExists}) {
        // Data without SingleData accepts any key name; the integer values only mark membership,
        // as CheckHash looks at the keys alone.
        flag(hashKeys.EntryAt(name).EntryAt(Key::Hash).EntryAt(Key::Data), Key::Int);
    }
    CConfigValue& order = hashKeys.EntryAt(Key::Order).EntryAt(Key::Vector).EntryAt(Key::Data);
    flag(order, Key::Undef);
    flag(order, Key::String);
    metaReference(hashKeys.EntryAt(Key::SingleData).EntryAt(Key::Hash).EntryAt(Key::Data));
    metaReference(hashKeys.EntryAt(Key::Data));
    return model;
}
