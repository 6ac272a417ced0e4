// The meta checker over parsed arbitrary text: the tree is checked against
// a fixed meta format and against the meta-meta model, and is then used as
// a meta format itself. Every check ends with a verdict and, on failure, one
// message of the checker's own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/lang/ConfigMeta.h"
#include "config/lang/ConfigParser.h"
#include "config/lang/ConfigResources.h"

namespace {

CConfigValue ParseOrTrap(std::string_view text) {
    CConfigParser parser;
    if (!parser.ParseText(text)) __builtin_trap();
    return parser.GetTree();
}

// A meta format touching every rule: IDs and references, required and
// allowed keys, per-key and per-index nodes, sizes and every kind.
const char kFixedMeta[] =
    "['ID'] = 'Top';"
    "['Undef'] = ['Bool'] = true;"
    "['Hash'] = {"
    "  ['Order'] = ('name', 'list', undef, 'any');"
    "  ['MayExists'] = set(['Order']);"
    "  ['MustExists'] = set('name');"
    "  ['MaxSize'] = 4;"
    "  ['SingleData']['name']['String'] = true;"
    "  ['SingleData']['list']['Vector'] = {"
    "    ['MinSize'] = 1; ['MaxSize'] = 6;"
    "    ['SingleData'][0]['Int'] = true;"
    "    ['Data'] = { ['ID'] = 'Item'; ['String'] = ['Float'] = true;"
    "                 ['Vector']['Data']['ReferenceID'] = 'Item'; };"
    "  };"
    "  ['Data']['ReferenceID'] = 'Top';"
    "};";

bool Verdict(CConfigMeta& checker, const CConfigValue& value, const CConfigValue& meta) {
    const bool ok = checker.Check(value, meta);
    const std::string& error = checker.GetError();
    if (!ok && error.rfind("Semantic Error: ", 0) != 0 && error.rfind("Meta Error: ", 0) != 0) __builtin_trap();
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const CConfigValue fixedMeta = ParseOrTrap(kFixedMeta);
    static const CConfigValue model = CConfigMeta::BuildMetaMetaModel();
    static const CConfigValue sample = ParseOrTrap("['name'] = 'x'; ['list'] = (1, 'a', vector('b')); ['any'] = 1;");
    static const CConfigValue language = [] {
        std::string error;
        CConfigValue meta = LoadConfigFileResource(IDR_LANGUAGECFGMETA, error);
        if (!error.empty()) __builtin_trap();
        return meta;
    }();

    CConfigParser parser;
    if (!parser.ParseText(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    const CConfigValue tree = parser.GetTree();

    CConfigMeta checker;
    Verdict(checker, tree, fixedMeta);
    Verdict(checker, tree, language);
    const bool isMeta = Verdict(checker, tree, model);
    // Any tree may be handed to the checker as a meta format, whether or not
    // it passes the meta-meta model.
    Verdict(checker, sample, tree);
    Verdict(checker, tree, tree);
    // A meta format holds no undef entries, so writing it out loses nothing
    // (within the depth the reader takes back in block form).
    if (isMeta && tree.GetNestingDepth() <= 100) {
        CConfigParser again;
        if (!again.ParseText(tree.ToText(model), model)) __builtin_trap();
        if (again.GetTree().Compare(tree) != 0) __builtin_trap();
    }
    return 0;
}
