/*
 * Builds the world a player list test runs in and reads the resulting cells back. Data goes from
 * PlayerSpec values through AddPlayers into the state of the controller's current server, and
 * PlayerRows turns that state into cells which Text and Color look up by column ID. A test calls
 * MakeCurrent first, since AddPlayers writes to whichever server is current, and StartRows before
 * it reads cells. Host, header and database are shared by reference with the rows.
 */
#pragma once
// A controller whose current server has players, with the player rows over
// a fake widget and a player database of the test's own.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/controller/ControllerTestSupport.h"
#include "foundation/text/ClipboardPort.h"
#include "model/ServerChange.h"
#include "rcon/playerdb/WONIDDatabase.h"
#include "views/PlayerRows.h"

namespace viewtest {

class FakePlayerHost : public IPlayerListHost {
public:
    bool IsShown() const override { return shown; }
    // Counts calls besides keeping the last rows, so a test can tell the same selection applied
    // twice from one applied once.
    void ApplySelection(const std::vector<int>& rows) override {
        selection = rows;
        ++applied;
    }
    bool shown = true;
    std::vector<int> selection;
    int applied = 0;
};

class FakeClipboard : public IClipboard {
public:
    bool SetText(std::string_view t) override {
        text = t;
        return true;
    }
    std::string text;
};

// A closed header: the manager keeps its columns without widgets.
class NullHeader : public IColumnHeader {
public:
    int ColumnWidth(int) const override { return -1; }
    void ShowColumn(int, bool) override {}
    void SetColumn(int, int, int, int) override {}
};

struct PlayerSpec {
    PlayerSpec() = default;
    // These defaults repeat the member initialisers below; keep both in step, or a named spec
    // would differ from a default one.
    PlayerSpec(std::string n, uint8_t no, int32_t f = CPlayerInfo::kNoValue, int32_t t = 0, int16_t pi = -1,
               bool b = false, std::string tm = {}, std::string addr = {}, uint32_t id = 0)
        : name(std::move(n)), number(no), frags(f), time(t), ping(pi), bot(b), team(std::move(tm)),
          address(std::move(addr)), wonId(id) {}
    std::string name;
    uint8_t number = 0;
    int32_t frags = CPlayerInfo::kNoValue;
    int32_t time = 0;
    int16_t ping = -1;
    bool bot = false;
    std::string team;
    std::string address;
    uint32_t wonId = 0;  // 0: no global ID
};

class PlayerFixture : public controllertest::ControllerFixture {
protected:
    // The current server at 10.0.0.1:27015 of kind (and game folder), in the
    // current list.
    CServerState& MakeCurrent(int kind = GameKind::Q3, const char* gameDir = "") {
        CServerEntry e(registry, testsupport::Host("10.0.0.1", 27015), 0, CServerUserData());
        e.State().info.gameDir = gameDir;
        e.State().SetGameKind(kind);
        e.State().infoTime = context.Now();
        e.State().playersTime = context.Now();
        controller.GetCurrentServerList().AddServer(e);
        controller.SetCurrentServer(e, kServerChangeAll, nullptr);
        // The reference is to the controller's current server, not to the local entry, which ends
        // here.
        return controller.GetCurrentServer().State();
    }
    CServerState& State() { return controller.GetCurrentServer().State(); }
    void AddPlayers(const std::vector<PlayerSpec>& specs) {
        for (const PlayerSpec& s : specs) {
            CPlayerInfo p;
            p.name = s.name;
            p.number = s.number;
            p.frags = s.frags;
            p.time = s.time;
            p.ping = s.ping;
            p.bot = s.bot;
            p.team = s.team;
            p.address = s.address;
            // A zero ID leaves globalId as constructed.
            if (s.wonId) p.globalId.SetWONID(s.wonId);
            State().players.Add(p);
        }
    }
    // Rows over the fake host, columns added and loaded, listening.
    void StartRows(const std::vector<PluginPlayerColumn>& plugins = {}) {
        // Host and colour are in place before Start, and the columns are attached before they are
        // added and their settings loaded.
        rows.SetHost(&host);
        rows.SetTextColor(kText);
        rows.Columns().Attach(&rows, &header, CRegistryKey(), "Player");
        rows.AddColumns(plugins);
        rows.Columns().LoadSettings();
        rows.Start();
    }
    // Columns may be ordered differently from their IDs, so the position is searched for; -1 means
    // no such column.
    int CellOf(int id) {
        const auto& columns = rows.Columns().Columns();
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i].id == id) return int(i);
        return -1;
    }
    std::string Text(int row, int id) { return rows.GetStoredText(row, CellOf(id)); }
    ColorRef Color(int row, int id) {
        ColorListCell* cell = rows.GetCell(row, CellOf(id));
        return cell ? cell->textColor : kDefaultColor;
    }

    static constexpr ColorRef kText = MakeColorRef(0x10, 0x20, 0x30);
    CWONIDDatabase database{clock};
    FakePlayerHost host;
    NullHeader header;
    // Declared last, so it is destroyed before the database, host and header it uses.
    PlayerRows rows{controller, database};
};

}  // namespace viewtest
