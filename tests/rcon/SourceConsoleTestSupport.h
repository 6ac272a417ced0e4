#pragma once
// A listed Source server on 127.0.0.1 for the TCP console tests: the model
// around it, a recording host that hands text to the console text processing, the
// connection tables on a poll loop with a manual clock.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "config/games/GameDef.h"
#include "core/model/ServerEntry.h"
#include "core/model/ServerState.h"
#include "foundation/text/Translator.h"
#include "platform/PollEventLoop.h"
#include "rcon/RconQuery.h"
#include "rcon/LogStream.h"
#include "rcon/TcpRcon.h"

namespace sourcetest {

struct Host : IRconConnectionHost {
    struct Query : IRconQuery {
        Query(Host& h, CServerEntry& e) : host(h), entry(e) {}
        CServerEntry* BoundEntry() override { return &entry; }
        CServerState& BoundState() override { return entry.State(); }
        uint32_t& ChangeMask() override { return mask; }
        CServerEntry* FindServer(const CEndpoint&) override { return nullptr; }
        void UpdateServer(CServerEntry&, uint32_t changeMask) override { host.updates.push_back(changeMask); }
        void SendDatagram(std::string, const CEndpoint&) override {}
        Host& host;
        CServerEntry& entry;
        uint32_t mask = 0;
    };

    std::unique_ptr<IRconQuery> CreateQuery(const CEndpoint& address) override {
        if (!listed || listed->State().Address() != address) return nullptr;
        return std::make_unique<Query>(*this, *listed);
    }
    bool ProcessConsoleText(IRconQuery& query, std::string_view text) override {
        texts.emplace_back(text);
        return ::ProcessConsoleText(query, text);
    }
    void OnQueryFinished(IRconQuery&) override { ++finished; }

    CServerEntry* listed = nullptr;
    std::vector<std::string> texts;
    std::vector<uint32_t> updates;
    int finished = 0;
};

struct Server {
    explicit Server(uint16_t port, const std::string& password = "pw") {
        translator.LoadLanguage(CTranslator::kDefaultLanguage);
        dialect = {"HL2", RconProtocol::HL2, 0, nullptr, 0, {}};
        games.defs[GameKind::HL2].RconData = &dialect;
        context.gameTable = &games;
        CHostAddress address;
        address.SetEndpoint(CEndpoint(htonl(INADDR_LOOPBACK), port));
        entry.SetAddress(address, 0, false);
        entry.rconPassword = password;
        entry.State().SetGameKind(GameKind::HL2);
        host.listed = &entry;
    }
    ~Server() { tcp.Clear(); }

    RconSendResult Send(std::string_view command, int origin = 0) {
        Host::Query query(host, entry);
        return tcp.SendRconHL2(query, command, origin, false);
    }
    CRconConnection* Connection() { return tcp.Find(kRconProtocolHL2, entry.State().Address()); }
    std::vector<std::string> Lines() {
        std::vector<std::string> out;
        for (const CServerLogLine& line : entry.State().Rcon().Lines()) out.push_back(line.text);
        return out;
    }
    // Waits for the first event, then takes what else is ready.
    void Pump(int rounds = 3) {
        loop.RunOnce(50);
        for (int i = 1; i < rounds; ++i) loop.RunOnce(0);
    }

    CTranslator translator;
    ScopedTranslator scopedTranslator{translator};
    platform::ManualClock clock;
    platform::PollEventLoop loop;
    RconDataDef dialect{};
    GameTable games;
    core::ServerModelContext context{clock};
    CServerStateRegistry registry{context};
    CServerEntry entry{registry};
    Host host;
    CTcpRconConnections tcp{host, loop, clock};
};

}  // namespace sourcetest
