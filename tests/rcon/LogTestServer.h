#pragma once
// A listed Half-Life server on a manual clock whose query object records what
// the log processing sends and asks of the engine; the log stream tests bind
// the same server to a query object of their own.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/games/GameDef.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "rcon/BoundRconQuery.h"
#include "rcon/log/LogBookkeeping.h"
#include "rcon/log/LogStream.h"
#include "support/IsolatedSettings.h"
#include "support/PlayerEdit.h"

namespace logtest {

inline const std::string kPrefix = "L 01/02/2006 - 10:11:12: ";
inline constexpr int64_t kStart = 13'000'000'000'000;

struct SentCommand {
    std::string command;
    int origin = 0;
    size_t linesBefore = 0;  // lines in the cache when it was sent
};

class HostQuery : public CBoundRconQuery, public ILogStreamHost {
public:
    using CBoundRconQuery::CBoundRconQuery;
    ILogStreamHost* LogStreamHost() override { return this; }
    void SendRconText(IRconQuery& query, std::string_view command, int origin) override {
        sent.push_back({std::string(command), origin, query.BoundState().Rcon().GetCount()});
    }
    const CServerLogFiles* LogFiles() override { return files; }
    std::vector<SentCommand> sent;
    const CServerLogFiles* files = nullptr;
};

// A listed Half-Life server on a manual clock, bound to a query object of the
// test's kind.
template <class Query>
struct BasicServer {
    explicit BasicServer(const char* gameDir, const CEndpoint& address) {
        clock.SetNow(kStart);
        dialect = {"HL", RconProtocol::HL, 0, nullptr, 0, {}};
        games.defs[GameKind::HL].RconData = &dialect;
        context.gameTable = &games;
        CHostAddress host;
        host.SetEndpoint(address);
        entry.SetAddress(host, 0, false);
        State().SetGameKind(GameKind::HL);
        State().info.gameDir = gameDir;
    }
    CServerState& State() { return entry.State(); }
    CServerRconData& Rcon() { return State().Rcon(); }
    const CServerLogLine& Last() { return Rcon().ElementAt(Rcon().GetCount() - 1); }

    testsupport::IsolatedSettings settings;
    platform::ManualClock clock;
    RconDataDef dialect{};
    GameTable games;
    core::ServerModelContext context{clock};
    CServerStateRegistry registry{context};
    CServerEntry entry{registry};
    Query query{entry};
};

// The server of the log bookkeeping tests, with players built by the test.
struct Server : BasicServer<HostQuery> {
    explicit Server(const char* gameDir = "cstrike", uint32_t ip = 0x0100007F, uint16_t port = 27015)
        : BasicServer(gameDir, CEndpoint(ip, port)) {}
    CPlayerStore& Players() { return State().players; }
    CPlayerInfo Player(std::string_view name) { return Players().at(size_t(Players().FindByName(name))); }
    // Changes a player in place: s.Edit("Bob")->role = 1.
    testsupport::PlayerEdit Edit(std::string_view name) { return {Players(), size_t(Players().FindByName(name))}; }
    // A player of the list built by the test, to be changed further as Edit's.
    testsupport::PlayerEdit Add(std::string name, std::string team = {}, std::string address = {}) {
        CPlayerInfo p;
        p.number = uint8_t(Players().size() + 1);
        p.name = std::move(name);
        p.frags = 0;
        p.team = std::move(team);
        p.address = std::move(address);
        return {Players(), size_t(Players().Add(p))};
    }
    // One event text as a line of the log stream (or of an RCON reply).
    void Log(std::string_view text, bool fromLogStream = true) {
        ProcessLogLine(query, kPrefix + std::string(text) + "\n", kPrefix.size(), fromLogStream);
        clock.Advance(1000);
    }
};

}  // namespace logtest
