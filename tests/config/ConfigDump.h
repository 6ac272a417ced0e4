#pragma once
// Compact text of a value tree for test expectations: hash keys sorted,
// strings quoted as the language quotes them.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/lang/ConfigParser.h"
#include "config/lang/ConfigValue.h"

inline std::string Dump(const CConfigValue& v) {
    switch (v.GetKind()) {
    case ConfigKind::Undef: return "undef";
    case ConfigKind::Int: return std::to_string(v.GetInt());
    case ConfigKind::Float: return "f" + v.GetString();
    case ConfigKind::String: return CConfigValue::QuoteString(v.StringView());
    case ConfigKind::Vector: {
        std::string out = "(";
        for (const CConfigValue& e : v.GetVector()) out += (out.size() > 1 ? ", " : "") + Dump(e);
        return out + ")";
    }
    case ConfigKind::Hash: {
        std::vector<const ConfigHashEntry*> entries;
        for (const ConfigHashEntry& e : v.Entries()) entries.push_back(&e);
        std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->key < b->key; });
        std::string out = "{";
        for (const ConfigHashEntry* e : entries) {
            out += (out.size() > 1 ? ", " : "") + e->key + ": " + Dump(e->value);
        }
        return out + "}";
    }
    }
    return "?";
}

// The keys of a hash in iteration order, joined by spaces.
inline std::string KeyOrder(const CConfigValue& v) {
    std::string out;
    for (const ConfigHashEntry& e : v.Entries()) out += (out.empty() ? "" : " ") + e.key;
    return out;
}

// The tree of a text that must parse.
inline CConfigValue ParseTree(std::string_view text) {
    CConfigParser parser;
    EXPECT_TRUE(parser.ParseText(text)) << text << ": " << parser.GetError();
    return parser.GetTree();
}
