// Debian's openarena-server on 127.0.0.1 with two bots as the current server:
// the player rows show both, and "Kick" from the player commands removes one
// through the program's remote console.
#include <gtest/gtest.h>

#include <chrono>

#include "../../engine/intake/WholePath.h"
#include "../../query/QueryHarness.h"
#include "../../rcon/RconLive.h"
#include "config/games/GameDef.h"
#include "foundation/text/ClipboardPort.h"
#include "rcon/playerdb/WONIDDatabase.h"
#include "views/PlayerCommands.h"
#include "views/PlayerRows.h"
#include "support/PlayerEdit.h"
#include "views/TimedCommandSequence.h"

namespace {

// Drives the player list's rows and commands without a window: the three stub classes stand in for
// the list's host, column header and clipboard. PlayerRows and PlayerCommands both work on the
// controller's current server, so what a refresh stores there shows in the rows and is what a
// command acts on. The steps depend on each other: the bots' names come from the refresh, their
// slots from a status command, and the kick needs both a slot and a selected player.
class ShownHost : public IPlayerListHost {
public:
    bool IsShown() const override { return true; }
    void ApplySelection(const std::vector<int>&) override {}
};

class NullHeader : public IColumnHeader {
public:
    // No real column exists to measure, so each width is the same -1.
    int ColumnWidth(int) const override { return -1; }
    void ShowColumn(int, bool) override {}
    void SetColumn(int, int, int, int) override {}
};

class NullClipboard : public IClipboard {
public:
    bool SetText(std::string_view) override { return true; }
};

TEST(PlayerListLive, OpenArenaBotsAreListedAndKickRemovesOne) {
    const std::string program = querytest::FindProgram("openarena-server");
    if (program.empty()) GTEST_SKIP() << "openarena-server is not installed";
    querytest::ShippedGames games;
    ASSERT_TRUE(games.loaded);
    const uint16_t port = testsupport::FreeLoopbackPort();
    ASSERT_NE(port, 0);
    rcontest::OpenArenaRconServer server(program, port, "secret", 120, {"Sarge", "Grunt"});
    ASSERT_TRUE(server.IsRunning());

    intaketest::WholePath path;
    ASSERT_TRUE(path.ok);
    CServerUserData data;
    data.rconPassword = "secret";
    CServerEntry added(path.registry, controllertest::Host("127.0.0.1", port), 0, data);
    added.State().SetGameKind(FindGameDef("Q3"));
    path.List().AddServer(added);
    path.controller.SetCurrentServer(path.List().At(0), kServerReplaced, nullptr);

    CWONIDDatabase database(path.clock);
    ShownHost host;
    NullHeader header;
    PlayerRows rows(path.controller, database);
    rows.SetHost(&host);
    // The rows keep working with host and header after these calls, so both are declared first and
    // outlive them.
    rows.Columns().Attach(&rows, &header, CRegistryKey(), "Player");
    rows.AddColumns({});
    rows.Columns().LoadSettings();
    rows.Start();
    // What the sequence releases goes out over the current server's remote console. The lambda
    // holds path by reference, so path must outlive the sequence.
    CTimedCommandSequence sequence(path.loop, path.clock, [&](std::string_view command) {
        path.engine.Rcon().SendRconToCurrentServer(command, 1, false);
    });
    NullClipboard clipboard;
    PlayerCommands commands(path.controller, database, clipboard, sequence, rows);

    CServerState& s = path.controller.GetCurrentServer().State();
    auto named = [&](const char* name) { return s.players.FindByName(name); };
    // The list's refresh, and the console's queues every 100 ms as the program runs them.
    using Clock = std::chrono::steady_clock;
    // The due time moves on by a fixed 100 ms instead of restarting from now, so late ticks are
    // made up: 350 ms behind, the next four calls each run one.
    auto next = Clock::now();
    auto runUntil = [&](const std::function<bool()>& done, int ms) {
        return path.RefreshUntil([&] {
            if (Clock::now() >= next) {
                next += std::chrono::milliseconds(100);
                path.app.OnEvent(kEventTimer100, 0, 0);
                path.controller.OnTimer100();
                path.engine.Rcon().ProcessPending();
            }
            return done();
        }, ms);
    };
    ASSERT_TRUE(runUntil([&] { return named("Sarge") >= 0 && named("Grunt") >= 0; }, 60000)) << server.Log();
    // The status command tells the slots a kick needs, and which players are bots.
    auto listed = [&] { return s.players.size() == 2 && s.players[0].slot != 255 && s.players[1].slot != 255; };
    // Ten attempts of 3 s each; a timed-out wait is ignored because the loop tests the slots
    // again.
    for (int attempt = 0; attempt < 10 && !listed(); ++attempt) {
        commands.Run(kPlayerCmdStatus);
        runUntil(listed, 3000);
    }
    ASSERT_TRUE(listed());
    rows.FillList(true);
    ASSERT_EQ(rows.GetItemCount(), 2);
    // Turns a column id into its position in the present column list, or -1 when the list lacks
    // it.
    auto cell = [&](int id) {
        const auto& columns = rows.Columns().Columns();
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i].id == id) return int(i);
        return -1;
    };
    const int scoreColumn = rows.GetColumnState(kPlayerColScore) == 0 ? kPlayerColScore : kPlayerColFrags;
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(rows.GetStoredText(row, cell(kPlayerColBot)), "Bot") << row;
        EXPECT_FALSE(rows.GetStoredText(row, cell(scoreColumn)).empty()) << row;
    }

    // Assigns the flag for each player, so Grunt is deselected as surely as Sarge is selected.
    for (size_t i = 0; i < s.players.size(); ++i) testsupport::EditPlayer(s.players, i)->selected = s.players.Name(i) == "Sarge";
    commands.Run(kPlayerCmdKick);
    std::string console;
    // Grunt must remain: a list that merely went empty would not prove a kick. The result is kept
    // so that the console text can be gathered before the check.
    const bool gone = runUntil([&] { return named("Sarge") < 0 && named("Grunt") >= 0; }, 30000);
    for (const CServerLogLine& line : s.Rcon().Lines()) console += line.text + "\n";
    EXPECT_TRUE(gone) << console;
}

}  // namespace
