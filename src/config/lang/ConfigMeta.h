#pragma once
// Meta formats: value trees that say which kinds, keys, indices and sizes
// another tree may have, plus layout hints for the writer. The checker walks
// a tree and its meta format together and reports the first violation.
//
// A meta node is a hash of these keys (a kind key counts when defined):
//   Undef, Bool, Int, Float, String   the value may be of that kind
//   Hash, Vector                      true, or a hash of container settings
//   ID / ReferenceID                  name this node / stand for a named node
//   Ignore                            accept anything (code-built models only)
// Container settings: MustExists, MayExists (sets), SingleData (per key or
// index), Data (every other key or index), Size, MinSize, MaxSize, and the
// writer's hints Order, Sort, SeperatorLines, NoNumbers, DisplayType.
#include <string>
#include <string_view>

#include "config/lang/ConfigValue.h"

// Keys of meta nodes and of their container settings.
namespace ConfigMetaKey {
inline constexpr std::string_view Undef = "Undef";
inline constexpr std::string_view Bool = "Bool";
inline constexpr std::string_view Int = "Int";
inline constexpr std::string_view Float = "Float";
inline constexpr std::string_view String = "String";
inline constexpr std::string_view Hash = "Hash";
inline constexpr std::string_view Vector = "Vector";
inline constexpr std::string_view ID = "ID";
inline constexpr std::string_view ReferenceID = "ReferenceID";
inline constexpr std::string_view Ignore = "Ignore";
inline constexpr std::string_view MustExists = "MustExists";
inline constexpr std::string_view MayExists = "MayExists";
inline constexpr std::string_view SingleData = "SingleData";
inline constexpr std::string_view Data = "Data";
inline constexpr std::string_view Size = "Size";
inline constexpr std::string_view MinSize = "MinSize";
inline constexpr std::string_view MaxSize = "MaxSize";
inline constexpr std::string_view Order = "Order";
inline constexpr std::string_view Sort = "Sort";
inline constexpr std::string_view SeperatorLines = "SeperatorLines";
inline constexpr std::string_view NoNumbers = "NoNumbers";
inline constexpr std::string_view DisplayType = "DisplayType";
}  // namespace ConfigMetaKey

// The names of the ID nodes enclosing a check or a write, innermost first,
// down to a table of names given from outside. A name registered by a meta
// node is seen only below that node, never by its siblings.
struct ConfigMetaScope {
    const ConfigMetaScope* outer = nullptr;
    const CConfigValue* table = nullptr;  // a hash of name -> node, or null
    std::string name;                     // the name registered here ...
    const CConfigValue* node = nullptr;   // ... and its node, or null

    // The node of that name, innermost first; undef when there is none.
    const CConfigValue& Find(std::string_view wanted) const;
    // The node meta stands for: meta itself, or the node its ReferenceID
    // names in outer (undef when none). inner becomes the scope below meta,
    // registering meta when it has an ID.
    static const CConfigValue& Resolve(const CConfigValue& meta, const ConfigMetaScope& outer,
                                       ConfigMetaScope& inner);
};

class CConfigMeta {
public:
    // Checks value against meta. path names the value in messages, written
    // as ['Games']['HL'][0] (empty for the top); ids maps the names of
    // enclosing ID nodes to their nodes (undef for none). False with the
    // message of the first violation in GetError().
    bool Check(const CConfigValue& value, const CConfigValue& meta, std::string_view path = {},
               const CConfigValue& ids = {});
    // The type message for a value whose kind meta does not allow; false.
    bool ReportTypeError(const CConfigValue& value, const CConfigValue& meta, std::string_view path);

    const std::string& GetError() const { return error_; }

    // The meta format that meta texts themselves must follow.
    static CConfigValue BuildMetaMetaModel();
    // "Undef or String", "Boolean, Integer or String": the kinds meta allows.
    static std::string AllowedTypes(const CConfigValue& meta);

private:
    bool CheckNode(const CConfigValue& value, const CConfigValue& meta, std::string& path,
                   const ConfigMetaScope& scope, int depth);
    bool CheckHash(const CConfigValue& value, const CConfigValue& settings, std::string& path,
                   const ConfigMetaScope& scope, int depth);
    bool CheckVector(const CConfigValue& value, const CConfigValue& settings, std::string& path,
                     const ConfigMetaScope& scope, int depth);
    bool CheckSize(const char* container, size_t count, const CConfigValue& settings, const std::string& path);
    bool Fail(std::string message);

    std::string error_;
};
