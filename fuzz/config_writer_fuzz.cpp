// The writer over trees parsed from arbitrary text: writing never fails,
// and a tree that the forms express losslessly reads back unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/lang/ConfigParser.h"

namespace {

// No undef hash entries (the block form leaves them out); the parser makes
// no floats and no empty hashes, the other things the forms drop.
bool Lossless(const CConfigValue& v) {
    for (const CConfigValue& e : v.GetVector()) {
        if (!Lossless(e)) return false;
    }
    for (const ConfigHashEntry& e : v.Entries()) {
        if (e.value.IsUndef() || !Lossless(e.value)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CConfigParser parser;
    if (!parser.ParseText(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    const CConfigValue tree = parser.GetTree();
    const std::string text = tree.ToText();
    // Deep block nesting exceeds what the reader takes back.
    if (tree.GetNestingDepth() > 100 || !Lossless(tree)) return 0;
    CConfigParser again;
    if (!again.ParseText(text)) __builtin_trap();
    if (again.GetTree().Compare(tree) != 0) __builtin_trap();
    return 0;
}
