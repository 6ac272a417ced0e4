// Reading a large file of the configuration language: blocks of games with
// strings, numbers, lists, sets and path reads, as the games.cfg family holds.
#include <benchmark/benchmark.h>

#include <string>

#include "config/lang/ConfigParser.h"

namespace {

// The size is tested only before a new game, so the text always ends with a complete block and may
// exceed the requested bytes by up to one game.
std::string GeneratedConfig(size_t bytes) {
    std::string text = "// generated\n['Order'] = vector('Name', 'Port', 'Protocols', 'Maps');\n";
    for (int game = 0; text.size() < bytes; ++game) {
        const std::string id = "G" + std::to_string(game);
        text += "['Games']['" + id + "'] = {\n";
        text += "\t['Name'] = \"Game number " + std::to_string(game) + "\\t(test)\";\n";
        // Written as an expression for the parser to work out: game 5 gets the text 27020 + 0x10 *
        // 2.
        text += "\t['Port'] = " + std::to_string(27015 + game % 100) + " + 0x10 * 2;\n";
        text += "\t['Protocols'] = ('Quake3', undef, 'Gamespy');\n";
        text += "\t['Flags'] = set('Rcon', 'Lan', 'Master');\n";
        // Reads the list assigned two lines earlier in the same block, so it has to follow it.
        text += "\t['Order'] = sort(['Protocols']);\n";
        for (int map = 0; map < 8; ++map) {
            text += "\t['Maps'][] = 'map_" + std::to_string(map) + "'; /* map */\n";
        }
        text += "};\n";
        text += "['Index'][" + std::to_string(game) + "] = ['Games']['" + id + "']['Port'];\n";
    }
    return text;
}

void BM_ParseConfig1MB(benchmark::State& state) {
    const std::string text = GeneratedConfig(1 << 20);
    CConfigParser parser;
    for (auto _ : state) {
        if (!parser.ParseText(text)) state.SkipWithError(parser.GetError().c_str());
        benchmark::DoNotOptimize(parser.GetTree());
    }
    // Uses the real length of the text, which is a little over 1 << 20.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseConfig1MB)->Unit(benchmark::kMillisecond);

}  // namespace
