#pragma once
// Nesting of a value tree walked node by node, without the depth the nodes
// cache; the walk stops one level past the limit. Shared by the parser tests
// and its fuzz target, which check the cached depth against it.
#include <algorithm>

#include "config/lang/ConfigValue.h"

inline int WalkedDepth(const CConfigValue& v, int budget = kConfigMaxDepth + 1) {
    if (!v.IsVector() && !v.IsHash()) return 0;
    if (budget == 0) return 1;
    int deepest = 0;
    for (const CConfigValue& e : v.GetVector()) deepest = std::max(deepest, WalkedDepth(e, budget - 1));
    for (const ConfigHashEntry& e : v.Entries()) deepest = std::max(deepest, WalkedDepth(e.value, budget - 1));
    return deepest + 1;
}
