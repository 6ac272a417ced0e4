// One console text of a Quake 3 server through the reply processing (log
// lines looked for, the reply read by the dialect's readers and stored in
// the line cache), as the command flow delivers a held print:
//  - BM_LineFeedReply: 120,000 line feeds, two prints of 60,000 joined.
//  - BM_ShortLineReply: 60,000 lines of one letter, the same bytes.
//  - BM_StatusReply: a status table of 64 players, the reply a user asks for.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchSettings.h"
#include "rcon/DialectServer.h"
#include "rcon/log/LogStream.h"

namespace {

void RunReply(benchmark::State& state, const std::string& text) {
    bench::TempSettings settings;
    testsupport::DialectServer server(RconProtocol::Q3, {});
    for (int i = 0; i < 64; ++i) {
        CPlayerInfo p;
        p.name = "player" + std::to_string(i);
        server.State().players.Add(p);
    }
    for (auto _ : state) ProcessConsoleText(server.query, text);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_LineFeedReply(benchmark::State& state) { RunReply(state, std::string(120'000, '\n')); }
BENCHMARK(BM_LineFeedReply)->Unit(benchmark::kMicrosecond);

void BM_ShortLineReply(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < 60'000; ++i) text += "a\n";
    RunReply(state, text);
}
BENCHMARK(BM_ShortLineReply)->Unit(benchmark::kMicrosecond);

void BM_StatusReply(benchmark::State& state) {
    std::string text =
        "map: q3dm17\n"
        "num score ping name            lastmsg address               qport rate\n"
        "--- ----- ---- --------------- ------- --------------------- ----- -----\n";
    for (int i = 0; i < 64; ++i)
        text += "  " + std::to_string(i) + "     5   50 player" + std::to_string(i) + "^7        0 10.0.0." +
                std::to_string(i + 1) + ":27960      1234 25000\n";
    RunReply(state, text + "\n");
}
BENCHMARK(BM_StatusReply)->Unit(benchmark::kMicrosecond);

}  // namespace
