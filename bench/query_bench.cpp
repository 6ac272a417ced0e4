// Query answer parsing. BM_QueryRefresh is one refresh of 10,000 servers,
// each its own address: every server's answers go through a fresh query
// object's ParseAnswer and the rule interpretation. BM_QueryRefreshStored is
// the whole path a refresh takes: the same answers parsed by the listed
// server's query, then OnQueryFinished storing them into the server's records
// and telling the list. "s_per_server" is the time of one server's answers;
// "core_pct_60k" is the percent of one core that 60,000 servers a minute
// take. The answer set grows as protocol families are added.
//
// BM_SourceInfo and BM_QuakeStatus measure single answers of real servers
// (the shared captured answers, and the recorded openarena answer). Their
// "/fixed" runs are for counting instructions: run
//   valgrind --tool=callgrind --toggle-collect='*MeasuredParse*'
//     bench_query --benchmark_filter='<name>/fixed'
// and divide the instructions by the parse count the run prints.
#include <arpa/inet.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "config/games/GameConfig.h"
#include "config/lang/ConfigValue.h"
#include "engine/ServerListQuery.h"
#include "engine/controller/ControllerTestSupport.h"
#include "query/DiscardingQuery.h"
#include "support/TestSupport.h"

using namespace std::string_literals;

namespace {

constexpr int kServers = 10000;

class BenchQuery : public CDiscardingQuery {
public:
    using CDiscardingQuery::CDiscardingQuery;
    void OnQueryFinished() override {
        Apply_Parse();
        benchmark::DoNotOptimize(flags);
    }
};

// The shipped game configuration, for the game identification the
// interpretations do; loaded once.
bool LoadShippedGames() {
    static ScopedGameTable* table = new ScopedGameTable;
    static const bool loaded = [] {
        std::string error;
        return LoadGameConfigFiles((testsupport::SourceDir() / "resources/cfg").string(), CConfigValue(), error);
    }();
    (void)table;
    return loaded;
}

// The datagrams of round 1 of a game folder of the captured answers whose
// first bytes are prefix; empty when the answers are absent.
std::vector<std::string> Captured(const std::string& game, const std::string& prefix) {
    std::vector<std::string> out;
    const std::filesystem::path root = testsupport::CapturedDir();
    if (root.empty()) return out;
    const std::string file = testsupport::ReadFile(root / game / "1_response.txt");
    const std::string separator = "\n||\n";
    for (size_t start = 0; start <= file.size();) {
        size_t at = file.find(separator, start);
        if (at == std::string::npos) at = file.size();
        std::string datagram = file.substr(start, at - start);
        if (datagram.starts_with(prefix)) out.push_back(std::move(datagram));
        start = at + separator.size();
    }
    return out;
}

std::string Recorded(const char* name) {
    return testsupport::ReadFile(testsupport::SourceDir() / "tests/query/fixtures/openarena" / name);
}

const std::string kFF = "\xff\xff\xff\xff"s;

// What one server sends in one refresh.
std::vector<std::string> OneServersAnswers() {
    return {
        kFF + "j",                                  // ping
        kFF + "A\x44\x33\x22\x11",                  // challenge
        "LOGFWD -:27015\0"s + kFF + "ack",          // forwarded ping
        kFF + "lBanned by server\n",                // console text
        // Source information, players and rules
        kFF + "I\x11" "Bench Source\0de_dust2\0cstrike\0Counter-Strike: Source\0\xf0\0\x02\x18\0dl\0\x01" "1.0.0.71\0"s,
        kFF + "D\x02\0alice\0\x0c\0\0\0\0\0\x76\x42\x01" "bob\0\x03\0\0\0\0\0\xa0\x41"s,
        kFF + "E\x02\0mp_timelimit\0" "25\0sv_cheats\0" "0\0"s,
        Recorded("getstatus.bin"),                  // Quake 3 status
    };
}

// Answers that each stand alone, as a GameSpy server sends them: one
// object each.
std::vector<std::string> OneServersGameSpyAnswers() {
    std::string players;
    for (int i = 0; i < 16; ++i) {
        const std::string n = std::to_string(i);
        players += "\\player_" + n + "\\Player " + n + "\\frags_" + n + "\\" + n + "\\ping_" + n + "\\50\\team_" + n + "\\1";
    }
    std::string gs2Players = "\0QVOX\0\x10player_\0score_\0ping_\0team_\0\0"s;
    for (int i = 0; i < 16; ++i) gs2Players += "Player " + std::to_string(i) + "\0" "7\0" "50\0" "1\0"s;
    return {
        "\\hostname\\GameSpy server\\gamename\\ut\\hostport\\7777\\mapname\\CTF-Face\\numplayers\\16"
        "\\maxplayers\\20\\password\\False\\gamever\\451\\timelimit\\15\\friendlyfire\\0%" +
            players + "\\final\\\\queryid\\20.1",
        "\0QVOXhostname\0GameSpy 2 server\0gamename\0swat4\0numplayers\0" "16\0maxplayers\0" "16\0"
        "mapname\0Food Wall\0hostport\0" "10480\0password\0" "0\0gamever\0" "1.1\0\0"s,
        gs2Players,
        "\0QVOXsplitnum\0\x80\0hostname\0GameSpy 3 server\0gamename\0battlefield2\0numplayers\0" "2\0"
        "maxplayers\0" "64\0bf2_dedicated\0" "1\0timelimit\0" "1800\0\0\x01player_\0\0a\0b\0\0\0"s,
    };
}

void BM_QueryRefresh(benchmark::State& state) {
    LoadShippedGames();
    const std::vector<std::string> answers = OneServersAnswers();
    const std::vector<std::string> standalone = OneServersGameSpyAnswers();
    for (auto _ : state) {
        for (uint32_t i = 0; i < kServers; ++i) {
            const CEndpoint address(htonl(0x0a000000u + i), 27015);
            BenchQuery query(address);
            for (const std::string& datagram : answers) benchmark::DoNotOptimize(query.ParseAnswer(datagram));
            query.OnQueryFinished();
            for (const std::string& datagram : standalone) {
                BenchQuery one(address);
                benchmark::DoNotOptimize(one.ParseAnswer(datagram));
                one.OnQueryFinished();
            }
        }
    }
    using benchmark::Counter;
    // Seconds per server, and the percent of one core that 60,000 servers a
    // minute (1,000 a second) take.
    state.counters["s_per_server"] = Counter(kServers, Counter::kIsIterationInvariantRate | Counter::kInvert);
    state.counters["core_pct_60k"] =
        Counter(kServers / 100000.0, Counter::kIsIterationInvariantRate | Counter::kInvert);
}
BENCHMARK(BM_QueryRefresh)->Unit(benchmark::kMillisecond);
// A fixed count, for counting instructions with perf stat.
BENCHMARK(BM_QueryRefresh)->Name("BM_QueryRefresh/fixed")->Iterations(200)->Unit(benchmark::kMillisecond);

// A controller whose current list holds kServers servers.
struct ListedServers {
    controllertest::ControllerRig rig;
    ServerListQueryServices queryServices{rig.controller, rig.sender, rig.context};
    std::vector<CServerEntry*> entries;

    ListedServers() {
        rig.lists.Add();
        CServerList& list = rig.controller.GetCurrentServerList();
        for (uint32_t i = 0; i < kServers; ++i) {
            CHostAddress host;
            host.endpoint = CEndpoint(htonl(0x0a000000u + i), 27015);
            host.host = host.endpoint.GetIpText();
            list.AddServer(CServerEntry(rig.registry, host, 0, CServerUserData()));
        }
        for (uint32_t i = 0; i < kServers; ++i) entries.push_back(list.FindServer(htonl(0x0a000000u + i), 27015));
    }
};

void BM_QueryRefreshStored(benchmark::State& state) {
    LoadShippedGames();
    ListedServers listed;
    const std::vector<std::string> answers = OneServersAnswers();
    const std::vector<std::string> standalone = OneServersGameSpyAnswers();
    for (auto _ : state) {
        for (CServerEntry* entry : listed.entries) {
            CServerListQuery query(listed.queryServices, *entry);
            for (const std::string& datagram : answers) benchmark::DoNotOptimize(query.ParseAnswer(datagram));
            query.OnQueryFinished();
            for (const std::string& datagram : standalone) {
                CServerListQuery one(listed.queryServices, *entry);
                benchmark::DoNotOptimize(one.ParseAnswer(datagram));
                one.OnQueryFinished();
            }
        }
        listed.rig.sender.sent.clear();
        listed.rig.clock.Advance(60000);
    }
    using benchmark::Counter;
    state.counters["s_per_server"] = Counter(kServers, Counter::kIsIterationInvariantRate | Counter::kInvert);
    state.counters["core_pct_60k"] =
        Counter(kServers / 100000.0, Counter::kIsIterationInvariantRate | Counter::kInvert);
}
BENCHMARK(BM_QueryRefreshStored)->Unit(benchmark::kMillisecond);

// One answer parsed into a fresh query object, with the rule interpretation
// when interpret is set; kept out of line so that callgrind can count it.
[[gnu::noinline]] void MeasuredParse(const std::string& datagram, bool interpret) {
    BenchQuery query(CEndpoint(htonl(0x0a000001u), 27960));
    benchmark::DoNotOptimize(query.ParseAnswer(datagram));
    if (interpret) query.OnQueryFinished();
    benchmark::DoNotOptimize(query.info.name.data());
}

// Runs the answers in turn; reports ns per answer and per answer byte.
void ParseLoop(benchmark::State& state, const std::vector<std::string>& answers, bool interpret) {
    if (answers.empty()) {
        state.SkipWithError("captured answers absent");
        return;
    }
    size_t bytes = 0;
    for (const std::string& a : answers) bytes += a.size();
    for (auto _ : state)
        for (const std::string& a : answers) MeasuredParse(a, interpret);
    const double count = double(state.iterations()) * double(answers.size());
    state.SetItemsProcessed(int64_t(count));
    state.SetBytesProcessed(int64_t(double(state.iterations()) * double(bytes)));
    state.counters["parses"] = count;
    state.counters["bytes_per_answer"] = double(bytes) / double(answers.size());
    using benchmark::Counter;
    state.counters["s_per_answer"] = Counter(double(answers.size()), Counter::kIsIterationInvariantRate | Counter::kInvert);
}

// The 'I' answers of the Css and Tf2 captures (A2S_INFO), parsed alone.
std::vector<std::string> SourceInfoAnswers() {
    LoadShippedGames();
    std::vector<std::string> out = Captured("Css", kFF + "I");
    for (std::string& a : Captured("Tf2", kFF + "I")) out.push_back(std::move(a));
    return out;
}

// Quake 3 status answers parsed and interpreted: the Quake3 capture (772
// bytes, 10 players), the Et capture (1,814 bytes, 41 players) and the
// recorded openarena answer.
std::vector<std::string> QuakeStatusAnswers() {
    LoadShippedGames();
    std::vector<std::string> out = Captured("Quake3", kFF + "statusResponse");
    for (std::string& a : Captured("Et", kFF + "statusResponse")) out.push_back(std::move(a));
    out.push_back(Recorded("getstatus.bin"));
    return out;
}

void BM_SourceInfo(benchmark::State& state) { ParseLoop(state, SourceInfoAnswers(), false); }
void BM_QuakeStatus(benchmark::State& state) { ParseLoop(state, QuakeStatusAnswers(), true); }
BENCHMARK(BM_SourceInfo);
BENCHMARK(BM_SourceInfo)->Name("BM_SourceInfo/fixed")->Iterations(1000);
BENCHMARK(BM_QuakeStatus);
BENCHMARK(BM_QuakeStatus)->Name("BM_QuakeStatus/fixed")->Iterations(1000);

}  // namespace
