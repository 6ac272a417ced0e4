#pragma once
// The settings tree of keys and typed values, and its text form: the ".reg"
// export form that our settings file uses, and the dialect of Wine's
// system.reg and user.reg, which only is read.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Result codes of registry operations: the numbers the registry API of the
// original platform gives, since plug-ins receive them as they are.
using RegStatus = int32_t;
inline constexpr RegStatus kRegOk = 0;
inline constexpr RegStatus kRegNotFound = 2;
inline constexpr RegStatus kRegAccessDenied = 5;
inline constexpr RegStatus kRegInvalidHandle = 6;
inline constexpr RegStatus kRegInvalidData = 13;
inline constexpr RegStatus kRegInvalidParameter = 87;
inline constexpr RegStatus kRegMoreData = 234;
inline constexpr RegStatus kRegIoFailed = 1016;

// Value types, numbered as on the original platform.
inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegMultiSz = 7;
inline constexpr uint32_t kRegQword = 11;

// Deepest key path accepted (the original platform's own limit).
inline constexpr size_t kRegMaxKeyDepth = 512;

// One value: its type and its bytes as stored (strings with their
// terminating zero byte, DWORDs as 4 bytes little-endian).
struct RegValue {
    uint32_t type = kRegNone;
    std::string data;
    bool operator==(const RegValue&) const = default;
};

// Names of keys and values compare without regard to ASCII case.
struct NoCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};
bool EqualNoCase(std::string_view a, std::string_view b);

// A key keeps the names as first written; lookups ignore case.
struct RegKeyNode {
    std::map<std::string, RegValue, NoCaseLess> values;
    std::map<std::string, std::unique_ptr<RegKeyNode>, NoCaseLess> subkeys;

    bool operator==(const RegKeyNode& other) const;
};

// The parts of a key path separated by backslashes; empty parts are dropped.
std::vector<std::string_view> SplitKeyPath(std::string_view path);
// A key name part may hold no control character and no backslash.
bool IsValidKeyName(std::string_view name);

// The key at path below root, or null.
RegKeyNode* FindKey(RegKeyNode& root, std::string_view path);
// The key at path, created with its missing parents; null when the path is
// empty, too deep or holds an invalid name. created tells whether any key
// was added.
RegKeyNode* CreateKey(RegKeyNode& root, std::string_view path, bool* created = nullptr);

enum class RegDialect { Export, Wine };

struct RegParseResult {
    RegKeyNode tree;
    RegDialect dialect = RegDialect::Export;
    bool win64 = false;      // Wine: the prefix is a 64-bit one ("#arch=win64")
    size_t badLines = 0;     // lines that were skipped as malformed
    size_t firstBadLine = 0; // 1-based number of the first of them
};

// Reads the text form. The dialect follows from the first line ("WINE
// REGISTRY Version 2" or our "REGEDIT4"). Malformed lines are skipped and
// counted; everything else is kept.
RegParseResult ParseRegText(std::string_view text);

// Writes the tree in the export form. ParseRegText gives the same tree back.
std::string WriteRegText(const RegKeyNode& tree);

}  // namespace platform
