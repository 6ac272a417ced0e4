/*
 * Maps resource numbers to embedded meta texts and parses them on request, checking each against
 * the model from BuildMetaMetaModel.
 */
#include "config/lang/ConfigResources.h"

#include <algorithm>

#include "config/lang/ConfigMeta.h"
#include "config/lang/ConfigParser.h"
#include "foundation/text/Resources.h"

namespace {
constexpr ConfigFileResource kResources[] = {
    {IDR_GAMESCFGMETA, "meta/GameCfgMeta.cfg"},
    {IDR_LANGUAGECFGMETA, "meta/LanguageCfgMeta.cfg"},
};
}  // namespace

std::span<const ConfigFileResource> ConfigFileResources() { return kResources; }

std::optional<std::string_view> FindConfigFileResource(int id) {
    const auto* found = std::find_if(std::begin(kResources), std::end(kResources),
                                     [id](const ConfigFileResource& r) { return r.id == id; });
    if (found == std::end(kResources)) return std::nullopt;
    return FindEmbeddedResource(found->file);
}

CConfigValue LoadConfigFileResource(int id, std::string& error) {
    // Cleared first, because callers recognise success by an empty error; a tree is returned
    // either way.
    error.clear();
    const std::optional<std::string_view> text = FindConfigFileResource(id);
    if (!text) {
        error = "Could not find/open resource";
        return {};
    }
    CConfigParser parser;
    // The model is a temporary that lives until ParseText returns, which is enough as the check
    // ends within that call.
    if (!parser.ParseText(*text, CConfigMeta::BuildMetaMetaModel())) error = parser.GetError();
    return parser.GetTree();
}
