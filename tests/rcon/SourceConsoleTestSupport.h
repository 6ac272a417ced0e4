/*
 * Runs both ends of a console connection in one thread: the client code under test on a poll loop,
 * and a plain loopback socket or an outside process as its peer. The client makes progress only
 * while the loop runs, so the helpers that accept, write or wait also pump it. Received text ends
 * at the recording host, whichever way the command was sent. Tests either send straight to the
 * connection tables or go through the flow, which has a queue and tables of its own but shares the
 * server's loop, clock and host. Timeouts follow the manual clock, which stands still until a test
 * advances it.
 */
#pragma once
// A listed server on 127.0.0.1 for the TCP console tests (Source by default,
// or a Battlefield console on its extra port): the model around it, a
// recording host that hands text to the console text processing, the
// connection tables on a poll loop with a manual clock.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "config/games/GameDef.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "foundation/text/Translator.h"
#include "platform/PollEventLoop.h"
#include "rcon/log/LogStream.h"
#include "rcon/RconFlow.h"
#include "rcon/RconQuery.h"
#include "rcon/console/TcpRcon.h"

namespace sourcetest {

// Keeps what the connections report, so that tests can check the texts, the change masks and the
// number of finished queries. Until listed is set, no query can be created.
struct Host : IRconConnectionHost {
    struct Query : IRconQuery {
        Query(Host& h, CServerEntry& e) : host(h), entry(e) {}
        CServerEntry* BoundEntry() override { return &entry; }
        CServerState& BoundState() override { return entry.State(); }
        uint32_t& ChangeMask() override { return mask; }
        // No lookup and no datagram leaves the query: console processing can reach the bound entry
        // and nothing else.
        CServerEntry* FindServer(const CEndpoint&) override { return nullptr; }
        void UpdateServer(CServerEntry&, uint32_t changeMask) override { host.updates.push_back(changeMask); }
        void SendDatagram(std::string, const CEndpoint&) override {}
        Host& host;
        CServerEntry& entry;
        uint32_t mask = 0;
    };

    std::unique_ptr<IRconQuery> CreateQuery(const CEndpoint& address) override {
        // An address other than the listed server's gets null, as for a server that has been
        // removed from the list.
        if (!listed || listed->State().Address() != address) return nullptr;
        return std::make_unique<Query>(*this, *listed);
    }
    bool ProcessConsoleText(IRconQuery& query, std::string_view text) override {
        // The view is copied before processing, so the record stays valid after the caller's
        // buffer changes.
        texts.emplace_back(text);
        // The leading colons select the free function; without them the member of the same name
        // would call itself.
        return ::ProcessConsoleText(query, text);
    }
    void OnQueryFinished(IRconQuery&) override { ++finished; }

    CServerEntry* listed = nullptr;
    std::vector<std::string> texts;
    std::vector<uint32_t> updates;
    int finished = 0;
};

struct Server {
    // The game port of a Battlefield server; its console listens on the extra port.
    static constexpr uint16_t kGamePort = 14567;

    explicit Server(uint16_t port, const std::string& password = "pw", RconProtocol protocol = RconProtocol::HL2)
        : protocol(int(protocol)) {
        translator.LoadLanguage(CTranslator::kDefaultLanguage);
        const int32_t kind = protocol == RconProtocol::HL2 ? GameKind::HL2
                              : protocol == RconProtocol::BF ? GameKind::BF1942
                                                             : GameKind::BF2;
        dialect = {"TCP", protocol, 0, nullptr, 0, {}};
        // The table points at a member of this object, and context at the table, so a Server has
        // to stay where it was built.
        games.defs[kind].RconData = &dialect;
        context.gameTable = &games;
        CHostAddress address;
        const bool extraPort = protocol != RconProtocol::HL2;
        // For HL2 the port given is both the game's and the console's. Otherwise the address keeps
        // 14567 and the given port goes to rconPort, where the console is reached.
        address.SetEndpoint(CEndpoint(htonl(INADDR_LOOPBACK), extraPort ? kGamePort : port));
        entry.SetAddress(address, 0, false);
        entry.rconPassword = password;
        if (extraPort) entry.rconPort = port;
        entry.State().SetGameKind(kind);
        host.listed = &entry;
    }
    // Drops the connections while the host, entry and loop they refer to are still whole.
    ~Server() { tcp.Clear(); }

    // Goes past the command queue: after RCON_PENDING nothing here repeats the command, so a test
    // sends it again once the login is done.
    RconSendResult Send(std::string_view command, int origin = 0) {
        Host::Query query(host, entry);
        return tcp.SendRconTcp(query, protocol, command, origin, false);
    }
    CRconConnection* Connection() { return tcp.Find(protocol, entry.State().Address()); }
    std::vector<std::string> Lines() {
        std::vector<std::string> out;
        for (const CServerLogLine& line : entry.State().Rcon().Lines()) out.push_back(line.text);
        return out;
    }
    // Waits for the first event, then takes what else is ready.
    void Pump(int rounds = 3) {
        // Further rounds do not wait; they pick up events that the earlier ones caused. Pump(1) is
        // the waiting round alone.
        loop.RunOnce(50);
        for (int i = 1; i < rounds; ++i) loop.RunOnce(0);
    }

    int protocol;
    CTranslator translator;
    ScopedTranslator scopedTranslator{translator};
    // The order of the members from here on matters: context takes the clock, registry the
    // context, entry the registry, and tcp the host, loop and clock.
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

// The test's end of a connection: a listening socket, then the accepted one.
struct ListeningPeer {
    ListeningPeer() {
        // Non-blocking, because a blocking accept would stop the thread that also has to run the
        // client's loop.
        listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        // Port 0 lets the system pick a free one, which getsockname reads back after the bind;
        // tests can therefore run side by side.
        sockaddr_in a = CEndpoint(htonl(INADDR_LOOPBACK), 0).ToSockAddr();
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(listen(listener, 4), 0);
        socklen_t length = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
    }
    ~ListeningPeer() {
        if (fd >= 0) close(fd);
        close(listener);
    }
    bool Accept(Server& server) {
        // A second login in the same test replaces the earlier connection.
        if (fd >= 0) close(fd);
        fd = -1;
        // Alternates between the client's loop and the listener, for at most 100 rounds of up to
        // 50 ms, or about five seconds.
        for (int i = 0; i < 100 && fd < 0; ++i) {
            server.Pump(1);
            fd = accept(listener, nullptr, nullptr);
        }
        if (fd < 0) return false;
        // Reads on the accepted socket block, so the limit turns missing bytes into a short result
        // instead of a hang.
        timeval timeout{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        return true;
    }
    // Exactly n bytes from the client.
    std::string Read(size_t n) {
        // Does not pump the loop, so the client must already have sent the bytes. On a close, an
        // error or the timeout it returns what came: two bytes and then a close make Read(4)
        // return two.
        std::string got(n, '\0');
        size_t have = 0;
        while (have < n) {
            const ssize_t r = recv(fd, got.data() + have, n - have, 0);
            if (r <= 0) break;
            have += size_t(r);
        }
        got.resize(have);
        return got;
    }
    void Write(Server& server, std::string_view bytes) {
        // MSG_NOSIGNAL turns a write to a closed connection into a failed check instead of a
        // signal that ends the test program. The pump then lets the client handle the bytes before
        // the caller looks at the result.
        EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
        server.Pump();
    }

    int listener = -1;
    int fd = -1;
    uint16_t port = 0;
};

// Pumps the loop until done() or five seconds passed.
template <class Done>
bool PumpUntil(Server& server, Done done) {
    // done() runs before each round and once more for the result, even after it was true. It must
    // therefore stay true once reached and tolerate repeated calls.
    for (int i = 0; i < 500 && !done(); ++i) server.loop.RunOnce(10);
    return done();
}

// The program's path: the command flow with its queue and periodic step in
// front of the connection tables.
struct Flow : IRconFlowHost {
    explicit Flow(Server& s) : server(s) {}
    std::unique_ptr<IRconQuery> CreateQuery(const CEndpoint& address) override {
        // Queries come from the server's host, so texts and updates are recorded in the same place
        // as without the flow.
        return server.host.CreateQuery(address);
    }
    bool ProcessConsoleText(IRconQuery& query, std::string_view text) override {
        return server.host.ProcessConsoleText(query, text);
    }
    void OnQueryFinished(IRconQuery& query) override { server.host.OnQueryFinished(query); }
    RconSendResult SendRconTcp(IRconQuery& query, int protocol, std::string_view command, int origin,
                               bool force) override {
        return tcp.SendRconTcp(query, protocol, command, origin, force);
    }
    void SweepConnections(CTimeMs now) override { tcp.SweepConnections(now); }
    RconSendResult Send(std::string_view command) {
        Host::Query query(server.host, server.entry);
        // Unlike Server::Send, a command that cannot go out yet is kept in the queue, and
        // ProcessPending sends it later.
        return flow.SendRcon(query, command, 0, false);
    }

    Server& server;
    // Declared ahead of tcp, which uses it, and so destroyed after it. The Server must outlive the
    // Flow, since its loop, clock and host are used by reference.
    CFlowConnectionHost connectionHost{*this};
    CTcpRconConnections tcp{connectionHost, server.loop, server.clock};
    CRconFlow flow{*this, server.clock};
};

}  // namespace sourcetest
