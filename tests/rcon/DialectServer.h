/*
 * Builds a server model in memory around one protocol, so that a test can go from a typed command
 * to the parsed result. Ask stores the command as a waiting line, and Reply then passes text to
 * the reader, which may choose its form by that command. Reply returns the kind of the newest
 * console line, while the lists, players and mask show what else changed. The clock stands still,
 * so time stamps can be compared exactly.
 */
#pragma once
// One listed server whose game speaks the given RCON dialect, with named
// players, for feeding replies through ProcessRconReply.
#include <initializer_list>
#include <string>
#include <string_view>

#include "config/games/GameDef.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "platform/Clock.h"
#include "rcon/BoundRconQuery.h"
#include "rcon/replies/RconReply.h"
#include "rcon/RconTypes.h"

namespace testsupport {

class DialectServer {
public:
    static constexpr int64_t kNow = 14'000'000'000'000;

    DialectServer(RconProtocol protocol, std::initializer_list<const char*> players) {
        clock.SetNow(kNow);
        dialect = {"test", protocol, 0, nullptr, 0, {}};
        // The table keeps a pointer to a member of this object, so a copied DialectServer would
        // still refer to the first one's dialect.
        games.defs[kGame].RconData = &dialect;
        context.gameTable = &games;
        CHostAddress address;
        address.SetEndpoint(CEndpoint(0x0100007F, 27960));
        entry.SetAddress(address, 0, false);
        entry.password = "old";
        State().SetGameKind(kGame);
        for (const char* name : players) {
            CPlayerInfo p;
            p.name = name;
            State().players.Add(p);
        }
    }
    CServerState& State() { return entry.State(); }
    CServerRconData& Rcon() { return State().Rcon(); }
    CPlayerInfo Player(std::string_view name) {
        // An unknown name gives -1, which as size_t is the largest index and lies outside the
        // list.
        return State().players.at(size_t(State().players.FindByName(name)));
    }
    const CServerLogLine& Last() { return Rcon().ElementAt(Rcon().GetCount() - 1); }
    // A command the user sent, waiting for its reply.
    void Ask(const std::string& command) {
        Rcon().AddLine(CServerLogLine(context.Now(), RLK_REPLY, command, kStateWaiting, 0), false);
    }
    // The reply's line kind; mask gets the change bits.
    int Reply(std::string_view text) {
        query.ChangeMask() = 0;
        ProcessRconReply(query, text);
        mask = query.ChangeMask();
        return Last().kind;
    }

    static constexpr int kGame = GameKind::Q3;
    // The order of these members matters: context takes clock, registry takes context, entry takes
    // registry and query takes entry.
    platform::ManualClock clock;
    RconDataDef dialect{};
    GameTable games;
    core::ServerModelContext context{clock};
    CServerStateRegistry registry{context};
    CServerEntry entry{registry};
    CBoundRconQuery query{entry};
    uint32_t mask = 0;
};

}  // namespace testsupport
