// The details view's lines for one server (< 0.2 ms) and a refill of the
// rules view with 500 rules against two league rule sets (< 5 ms), without
// widgets.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchViewFakes.h"
#include "config/games/GameDef.h"
#include "engine/ServerController.h"
#include "foundation/text/ClipboardPort.h"
#include "model/ServerChange.h"
#include "model/ServerList.h"
#include "model/ServerState.h"
#include "model/UserInterface.h"
#include "platform/Clock.h"
#include "query/QueryPackets.h"
#include "views/DetailsText.h"
#include "views/RulesRows.h"

namespace {

using bench::App0;
using bench::NullClipboard;
using bench::NullSender;
using bench::OneList;
using bench::QuietUi;

// Takes the place of the header control, so that columns can be attached without a widget.
class NullHeader : public IColumnHeader {
public:
    int ColumnWidth(int) const override { return -1; }
    void ShowColumn(int, bool) override {}
    void SetColumn(int, int, int, int) override {}
};
class Shown : public IRulesHost {
public:
    bool IsShown() const override { return true; }
};

// A current Half-Life server with 500 rules, add-ons and a last join.
struct World {
    World() {
        clock.SetTick(1'000'000);
        context.gameTable = &games;
        CHostAddress address;
        address.host = "10.0.0.1";
        address.endpoint = CEndpoint(0x0100000A, 27015);
        CServerEntry e(registry, address, 0, CServerUserData());
        e.password = "secret";
        e.lastConnected = context.Now() - 3600000;
        CServerState& s = e.State();
        s.SetGameKind(GameKind::HL);
        s.info.name = "A server with a long name [url=x]y[/url]";
        s.info.map = "de_dust2";
        s.info.nextMap = "cs_office";
        s.info.gameDir = "cstrike";
        s.info.version = "1.1.2.7/Stdio";
        s.info.players = 12;
        s.info.maxPlayers = 20;
        s.info.password = 1;
        for (int i = 0; i < 4; ++i) s.info.addOns.push_back({i % 3, "addon" + std::to_string(i), "1." + std::to_string(i), ""});
        s.infoTime = context.Now() - 20000;
        s.limits.time = context.Now();
        s.locationLong = "Germany";
        s.locationShort = "DE";
        s.locationLink = "https://where.test/de";
        // 7919 and 450 share no factor, so the product modulo 450 takes each number from 0 to 449
        // exactly once, but out of order: 0, 269, 88 and so on. The rules thus arrive unsorted and
        // without duplicates.
        for (int i = 0; i < 450; ++i) s.rules.Add("rule_" + std::to_string(i * 7919 % 450), std::to_string(i % 13));
        // These bring the total to the 500 rules that BM_RulesRefill500 is named for.
        for (int i = 0; i < 50; ++i) s.infoRules.Add("info_" + std::to_string(i), "x" + std::to_string(i));
        s.rulesTime = context.Now();
        // Called once the state is complete, so the controller is told of a finished server and
        // needs no second change.
        controller.SetCurrentServer(e, kServerChangeAll, nullptr);

        for (const char* league : {"ESL", "CB"}) {
            RuleDescriptionFile file;
            file.name = league;
            // The same mod as the server's gameDir above; the two must stay equal for the sets to
            // be about this server's game.
            file.mod = "cstrike";
            file.fileName = std::string(league) + ".cstrike.HL.cfg";
            // Names rule_0, rule_3 up to rule_357, all among the 450 rules added above, so each
            // entry has a rule to be compared with. The last field alternates between true and
            // false.
            for (int i = 0; i < 120; ++i) file.entries.push_back({"rule_" + std::to_string(i * 3), "1.0", i % 2 == 0});
            files.push_back(file);
        }
    }
    // Members are built in the order they are declared, before the constructor's body runs. The
    // clock comes first because scopedClock and context refer to it, and the controller follows
    // the services it is given, which in turn refer to the members above them. Moving one up would
    // hand out references to objects not yet built.
    platform::ManualClock clock;
    platform::ScopedClock scopedClock{clock};
    GameTable games;
    core::ServerModelContext context{clock};
    CServerStateRegistry registry{context};
    ServerListServices listServices{registry};
    OneList lists{listServices};
    NullSender sender;
    QuietUi ui;
    App0 app;
    ServerControllerServices services{context, registry, lists, sender, ui, app};
    CServerController controller{services};
    NullClipboard clipboard;
    std::vector<RuleDescriptionFile> files;
};

void BM_DetailsTextOneServer(benchmark::State& state) {
    World w;
    const DetailsColors colors{0x000000, 0xF0F0F0};
    // Replaces measuring with a font: 59 bytes of plain text fit and 60 do not, whatever the first
    // argument is.
    const DetailsText::Fits fits = [](int, const std::string& plain) { return plain.size() < 60; };
    for (auto _ : state) benchmark::DoNotOptimize(DetailsText::Build(w.controller, colors, fits));
}
BENCHMARK(BM_DetailsTextOneServer)->Unit(benchmark::kMicrosecond);

void BM_RulesRefill500(benchmark::State& state) {
    World w;
    Shown host;
    NullHeader header;
    RulesRows rows(w.controller, w.ui, w.clipboard);
    rows.SetHost(&host);
    rows.SetDescriptions(w.files);
    // The columns are attached before they are added, and the settings are loaded once the columns
    // exist to receive them. Start comes last, when host, descriptions and columns are in place.
    rows.Columns().Attach(&rows, &header, CRegistryKey(), "Rules");
    rows.AddColumns();
    rows.Columns().LoadSettings();
    rows.Start();
    // Every cell the refill shows is drawn once, as a paint of the rows would.
    for (auto _ : state) {
        rows.FillList(true);
        // The sum of lengths and colours means nothing in itself; it makes use of each result, so
        // the compiler can't drop the calls.
        size_t bytes = 0;
        for (int r = 0; r < rows.RowCount(); ++r)
            for (int c = 0; c < rows.GetColumnCount(); ++c) {
                bytes += rows.GetItemText(r, c).size();
                bytes += rows.GetCellTextColor(r, c);
            }
        benchmark::DoNotOptimize(bytes);
    }
    rows.DisconnectAll();
}
BENCHMARK(BM_RulesRefill500)->Unit(benchmark::kMillisecond);

}  // namespace
