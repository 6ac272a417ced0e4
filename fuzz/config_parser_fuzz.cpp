// The configuration language over arbitrary bytes: a parse either succeeds
// or leaves one error message; the tree it builds stays within the nesting
// limit, and the whole-tree operations run over it without harm.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/lang/ConfigParser.h"
#include "../tests/config/ConfigDepth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CConfigParser parser;
    const bool ok = parser.ParseText(text);
    if (ok != parser.GetError().empty()) __builtin_trap();
    const CConfigValue tree = parser.GetTree();
    if (tree.GetNestingDepth() > kConfigMaxDepth || WalkedDepth(tree) > kConfigMaxDepth) __builtin_trap();

    CConfigValue sorted = tree.GetValues();
    sorted.Sort();
    CConfigValue path;
    if (tree.Compare(tree.GetValues(), 0, &path) == 0 && !tree.IsVector()) __builtin_trap();
    (void)CConfigValue::PathToText(path);
    CConfigValue key;
    tree.GetFirstKey(key);
    if (key.IsDefined()) {
        const CConfigValue& first = tree.GetByPath(key);
        const CConfigValue found = tree.FindPath(first);
        if (found.IsUndef() || !tree.GetByPath(found).IsSameNode(first)) __builtin_trap();
        (void)CConfigValue::QuoteString(key.GetString());
    }
    // Reading the same text again onto the tree, then pruning it.
    parser.ParseText(text, true);
    parser.GetTree().RemoveUndef(true);
    return 0;
}
