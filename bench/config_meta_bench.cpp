// Checking and writing a tree of the size the shipped games.cfg family
// gives: a few hundred games with names, lists, sets and nested blocks.
#include <benchmark/benchmark.h>

#include <string>

#include "config/lang/ConfigMeta.h"
#include "config/lang/ConfigParser.h"

namespace {

// Builds 400 games. EntryAt and AppendNew return references into the tree, and no reference is
// used after its own parent has gained another entry: g is fetched anew for each game, m for each
// mod, and Mods is the last entry added to g. Keep that order when adding fields.
CConfigValue GamesTree() {
    CConfigValue tree;
    for (int game = 0; game < 400; ++game) {
        CConfigValue& g = tree.EntryAt("Games").EntryAt("G" + std::to_string(game));
        g.EntryAt("Name").SetString("Game number " + std::to_string(game));
        g.EntryAt("Port").SetInt(27015 + game);
        for (const char* flag : {"Connect", "Vantor", "Protocol"}) g.EntryAt("Flags").EntryAt(flag).SetInt(1);
        for (int map = 0; map < 12; ++map) g.EntryAt("Maps").AppendNew().SetString("map_" + std::to_string(map));
        CConfigValue& mods = g.EntryAt("Mods");
        for (int mod = 0; mod < 4; ++mod) {
            CConfigValue& m = mods.EntryAt("mod" + std::to_string(mod));
            m.EntryAt("Name").SetString("Mod");
            m.EntryAt("Icon").SetInt(mod);
        }
    }
    return tree;
}

// The description must fit what GamesTree builds, or BM_CheckGamesTree ends with an error.
// MayExists reads the names back from Order by path, so a new field is listed in one place. In
// Mods the chained assignment sets both String and Int, because a mod holds a text Name and a
// number as Icon.
const char kGamesMeta[] =
    "['Hash']['MayExists'] = set('Games');"
    "['Hash']['SingleData']['Games']['Hash'] = { ['Sort'] = true; ['SeperatorLines'] = 1; };"
    "['Hash']['SingleData']['Games']['Hash']['Data']['Hash'] = {"
    "  ['Order'] = ('Name', 'Port', undef, 'Flags', 'Maps', undef, 'Mods');"
    "  ['MayExists'] = set(['Order']);"
    "  ['MustExists'] = set('Name');"
    "  ['SingleData']['Name']['String'] = true;"
    "  ['SingleData']['Port']['Int'] = true;"
    "  ['SingleData']['Flags']['Hash'] = { ['MayExists'] = set('Connect', 'Vantor', 'Protocol'); ['Data']['Bool'] = true; };"
    "  ['SingleData']['Maps']['Vector'] = { ['NoNumbers'] = true; ['Data']['String'] = true; };"
    "  ['SingleData']['Mods']['Hash']['Data'] = { ['ID'] = 'Mod'; ['Hash']['Data'] = { ['String'] = ['Int'] = true; }; };"
    "};";

// Returns the tree by value, so it outlives the local parser.
CConfigValue GamesMeta() {
    CConfigParser parser;
    parser.ParseText(kGamesMeta, CConfigMeta::BuildMetaMetaModel());
    return parser.GetTree();
}

void BM_CheckGamesTree(benchmark::State& state) {
    const CConfigValue tree = GamesTree();
    const CConfigValue meta = GamesMeta();
    CConfigMeta checker;
    for (auto _ : state) {
        // A rejected tree makes the benchmark fail, so the time of a failed check is not reported
        // as a result.
        if (!checker.Check(tree, meta)) state.SkipWithError(checker.GetError().c_str());
    }
}
BENCHMARK(BM_CheckGamesTree)->Unit(benchmark::kMicrosecond);

void BM_WriteGamesTree(benchmark::State& state) {
    const CConfigValue tree = GamesTree();
    const CConfigValue meta = GamesMeta();
    size_t bytes = 0;
    std::string text;
    for (auto _ : state) {
        text.clear();  // keeps its capacity: the writer's own work, not page faults
        tree.Serialize(text, 0, {}, meta, CConfigValue());
        // Summed over all iterations, because SetBytesProcessed expects the total and divides it
        // by the time itself.
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_WriteGamesTree)->Unit(benchmark::kMicrosecond);

}  // namespace
