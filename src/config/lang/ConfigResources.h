#pragma once
// Configuration texts built into the program: the meta formats under
// resources/meta/, each known by its resource number. Adding one is a file
// in that folder and a line in the table of ConfigResources.cpp.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/lang/ConfigValue.h"

inline constexpr int IDR_GAMESCFGMETA = 1129;     // the games.cfg family
inline constexpr int IDR_LANGUAGECFGMETA = 1402;  // translation files

struct ConfigFileResource {
    int id;
    const char* file;  // relative to resources/
};

// Every built-in configuration text, in resource-number order.
std::span<const ConfigFileResource> ConfigFileResources();

// The bytes of a built-in configuration text; nullopt when there is none.
std::optional<std::string_view> FindConfigFileResource(int id);

// Reads a built-in configuration text and checks it against the meta-meta
// model. error becomes "Could not find/open resource" when there is no such
// text, the parser's message when it fails to read or to pass the check,
// and empty otherwise. The result is the tree as far as it was built.
CConfigValue LoadConfigFileResource(int id, std::string& error);
