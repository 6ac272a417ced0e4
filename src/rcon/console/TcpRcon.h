#pragma once
// The connection model of the TCP consoles: one connection per server address
// and dialect, opened by the first command without blocking the loop, logging
// in on its own, answering RCON_PENDING until it is ready so that commands
// wait in the server's queue, writing its notes into the server's console and
// swept when it has closed or stayed idle. A dialect derives from
// CRconConnection and supplies the login, the command form and the reading of
// received bytes.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "model/EndpointHashMap.h"
#include "foundation/events/TimeMs.h"
#include "foundation/net/Endpoint.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "rcon/RconTypes.h"

class CServerLogLine;
class IRconFlowHost;
class IRconQuery;

// What the TCP consoles need of the engine. The server controller implements
// it; tests use a recording fake.
class IRconConnectionHost {
public:
    virtual ~IRconConnectionHost() = default;
    // A query object bound to the listed server of the address; null when no
    // list holds it now.
    virtual std::unique_ptr<IRconQuery> CreateQuery(const CEndpoint& address) = 0;
    // Received console text; true when the query's changes should be applied.
    virtual bool ProcessConsoleText(IRconQuery& query, std::string_view text) = 0;
    virtual void OnQueryFinished(IRconQuery& query) = 0;
    // Sets the echo line's kind; may rewrite the command and the echo text.
    virtual void ClassifyRconCommand(IRconQuery& /*query*/, std::string& /*command*/, CServerLogLine& /*echo*/) {}
};

// The program's connection host: the command flow's host, with the flow's
// classification of commands.
class CFlowConnectionHost final : public IRconConnectionHost {
public:
    explicit CFlowConnectionHost(IRconFlowHost& host) : host_(host) {}
    std::unique_ptr<IRconQuery> CreateQuery(const CEndpoint& address) override;
    bool ProcessConsoleText(IRconQuery& query, std::string_view text) override;
    void OnQueryFinished(IRconQuery& query) override;
    void ClassifyRconCommand(IRconQuery& query, std::string& command, CServerLogLine& echo) override;

private:
    IRconFlowHost& host_;
};

class CRconConnection {
public:
    enum class Phase { New, Opening, Ready, Closed };

    // How long a connection may stay without traffic before the sweep ends it.
    static constexpr int64_t kIdleMs = 120000;
    // Largest single read.
    static constexpr size_t kReadChunk = 16384;

    CRconConnection(IRconConnectionHost& host, platform::EventLoop& loop, const platform::Clock& clock,
                    const CEndpoint& address);
    virtual ~CRconConnection();
    CRconConnection(const CRconConnection&) = delete;
    CRconConnection& operator=(const CRconConnection&) = delete;

    // Opens the connection to the address's IP and port; only a new
    // connection acts. The connect runs on the loop: the connection stays
    // Opening until the dialect's login finishes.
    void Connect(uint16_t port);
    // The common send frame: the echo line goes to the console, then
    // "/connect" sends nothing, "/disconnect" closes, anything else goes out
    // in the dialect's form.
    RconSendResult Send(const CServerLogLine& echo);
    // Closed at once; the note "Disconnected" when the server is listed.
    // Owners call it before destroying an open connection.
    void Disconnect();

    Phase GetPhase() const { return phase_; }
    CTimeMs LastActivity() const { return lastActivity_; }
    const CEndpoint& Address() const { return address_; }
    // Periodic work of the dialect (held replies); the sweep calls it.
    virtual void Tick(CTimeMs /*now*/) {}

protected:
    // The socket is open: log in or wait for the greeting.
    virtual void OnConnected(IRconQuery& query) = 0;
    // A command in the dialect's form; false when the dialect refuses it
    // (with a note) and sends nothing.
    virtual bool SendCommand(std::string_view text) = 0;
    // A ready connection that cannot take a command yet (a reply is due).
    virtual bool Busy() const { return false; }
    // How many bytes the receive buffer can take now.
    virtual size_t ReadRoom() const = 0;
    // Received bytes (never more than ReadRoom()).
    virtual void OnBytes(std::string_view bytes) = 0;
    // Before the note of Disconnect: hand on what is held, drop buffers.
    virtual void OnClosing() {}

    void SetPhase(Phase phase) { phase_ = phase; }
    // Queues bytes for the server; they go out as the socket takes them.
    void SendBytes(std::string_view bytes);
    // Hands text to the console text processing of the listed server.
    void HandOn(std::string_view text);
    // A console note (string id and its printf arguments) with the change
    // announcement; nothing when the server is not listed.
    void Note(unsigned id, ...);
    // A console note of the given text.
    void NoteText(std::string text);
    // Writes the RCON status of the listed server directly.
    void SetStatus(int32_t status);
    CTimeMs Now() const { return CTimeMs(clock_.NowMs1601()); }
    void Touch() { lastActivity_ = Now(); }
    IRconConnectionHost& Host() { return host_; }

private:
    void Fail(const std::string& error);
    void OnSocket(unsigned ready);
    void OnConnectDone();
    void Flush();
    void Receive();
    void CloseSocket();
    void UpdateWatch();

    IRconConnectionHost& host_;
    platform::EventLoop& loop_;
    const platform::Clock& clock_;
    CEndpoint address_;
    CTimeMs lastActivity_;
    Phase phase_ = Phase::New;
    int fd_ = -1;
    platform::EventLoop::Id watch_ = 0;
    bool connecting_ = false;  // the connect has not finished
    std::string outgoing_;     // bytes the socket has not taken yet
};

// The connection tables of the TCP dialects, one per program.
class CTcpRconConnections {
public:
    CTcpRconConnections(IRconConnectionHost& host, platform::EventLoop& loop, const platform::Clock& clock)
        : host_(host), loop_(loop), clock_(clock) {}
    ~CTcpRconConnections();
    CTcpRconConnections(const CTcpRconConnections&) = delete;
    CTcpRconConnections& operator=(const CTcpRconConnections&) = delete;

    // The transport of the TCP dialects (the dispatch of a command).
    RconSendResult SendRconTcp(IRconQuery& query, int protocol, std::string_view command, int origin, bool force);
    // The Source console: a command ending in a tab asks for the variables
    // that begin with it ("cvarlist ").
    RconSendResult SendRconHL2(IRconQuery& query, std::string_view command, int origin, bool force);
    // The Battlefield consoles, on the server's extra RCON port; their echo
    // lines are replies (no classification).
    RconSendResult SendRconBF(IRconQuery& query, std::string_view command, int origin, bool force);
    RconSendResult SendRconBF2(IRconQuery& query, std::string_view command, int origin, bool force);
    // Hands on held replies and removes the connections that have closed or
    // have been idle for CRconConnection::kIdleMs (the periodic step).
    void SweepConnections(CTimeMs now);

    // The connection of a dialect and address; null when none.
    CRconConnection* Find(int protocol, const CEndpoint& address);
    size_t Count() const;
    void Clear();

private:
    using Table = CEndpointHashMap<std::unique_ptr<CRconConnection>>;
    Table* TableOf(int protocol);
    template <class Connection>
    RconSendResult SendRconBattlefield(Table& table, IRconQuery& query, std::string_view command, int origin);
    void Sweep(Table& table, CTimeMs now);

    IRconConnectionHost& host_;
    platform::EventLoop& loop_;
    const platform::Clock& clock_;
    Table hl2_;
    Table bf_;
    Table bf2_;
};
