/*
 * Sets up the state that tests of the RCON list pages run on. The constructor points three game
 * kinds at one shared dialect, MakeCurrent puts a server of a chosen kind in place, and Services
 * bundles the fixture's own objects for a page. Commands a page sends end up in sent, in order.
 */
#pragma once
// A controller with a current server for the RCON section's list pages: a
// dialect of the test's own, a player database, a manual loop and a sender
// that records the commands.
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/controller/ControllerTestSupport.h"
#include "model/ServerChange.h"
#include "views/ManualEventLoop.h"
#include "views/PlayerSupport.h"
#include "views/RconPageServices.h"

namespace viewtest {

class RconPageFixture : public controllertest::ControllerFixture {
protected:
    RconPageFixture() {
        context.rcvRconData = [this](CServerState& s, CServerLogLine& l) { controller.OnRconData(s, l); };
        dialect.RconProtocol = RconProtocol::HL;
        dialect.Options = kRconBanIP | kRconBanTime;
        SetCommands({RconCommandId::ListMaps, RconCommandId::ChangeMap, RconCommandId::ChangeMapKick});
        // The kinds hold a pointer, so a later SetCommands changes the dialect for all three at
        // once.
        for (const int kind : {GameKind::HL, GameKind::HL2, GameKind::Q3}) games.defs[kind].RconData = &dialect;
    }

    // Refills the table from slot 0 and ends it with a None entry: two ids take slots 0 and 1, the
    // end mark slot 2. The list must leave room for that mark.
    void SetCommands(std::initializer_list<RconCommandId> ids) {
        size_t i = 0;
        for (const RconCommandId id : ids) dialect.Commands[i++] = {id, "x"};
        dialect.Commands[i] = {RconCommandId::None, nullptr};
    }
    CServerEntry& MakeCurrent(int kind, std::initializer_list<const char*> addOns = {}) {
        CServerEntry e(registry, testsupport::Host("10.0.0.1", 27015), 0, CServerUserData());
        e.State().SetGameKind(kind);
        e.State().infoTime = context.Now();
        for (const char* addOn : addOns) e.State().info.addOns.push_back({0, addOn, "", ""});
        e.rconPassword = "secret";
        e.rconOldProtocol = 1;
        controller.GetCurrentServerList().AddServer(e);
        controller.SetCurrentServer(e, kServerChangeAll, nullptr);
        // The local e ends here, so callers get the controller's own entry.
        return controller.GetCurrentServer();
    }
    CServerRconData& Rcon() { return controller.GetCurrentServer().State().Rcon(); }
    // The callbacks capture this and read shown at each call, so a test can flip it later; the
    // result must not outlive the fixture.
    RconPageServices Services() {
        RconPageServices s(controller, ui, loop, clock, clipboard);
        s.database = &database;
        s.send = [this](std::string_view command) { sent.emplace_back(command); };
        s.shown = [this] { return shown; };
        return s;
    }

    RconDataDef dialect{};
    ManualEventLoop loop;
    FakeClipboard clipboard;
    CWONIDDatabase database{clock};
    std::vector<std::string> sent;
    bool shown = true;
};

}  // namespace viewtest
