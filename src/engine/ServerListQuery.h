#pragma once
// The query object of a listed server: parses one datagram (CServerQuery)
// and applies what it carried to the server's shared state and entry, follows
// a server that answers from another port, sends again what a Source
// challenge asked for and tells the controller. It is also how the remote
// console reaches a listed server (IRconQuery): console, challenge, rejection
// and log answers go to the RCON engine. One object lives for one datagram or
// one RCON call; the engine's queues and held text live for the run.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/net/LocalNetworks.h"
#include "foundation/net/PerAddressLimit.h"
#include "query/ServerQuery.h"
#include "rcon/RconQuery.h"
#include "rcon/RconTypes.h"

class CPendingLogText;
class CQuerySender;
class CRconFlow;
class CServerController;

namespace core {
struct ServerModelContext;
}

// Plug-ins that watch received datagrams.
class IAnswerPlugins {
public:
    enum : int { kDatagramReceived = 7, kDatagramUnparsed = 8 };
    virtual ~IAnswerPlugins() = default;
    virtual void Notify(int code, std::string_view datagram) = 0;
};

// The master server's datagram reports of game servers that answered.
class IMasterReport {
public:
    virtual ~IMasterReport() = default;
    // Reports the server (the report itself keeps it to once a day).
    virtual void ReportServer(CServerEntry& entry) = 0;
    // The hello datagram, sent once a run.
    virtual void SendHello() = 0;
};

struct ServerListQueryServices {
    ServerListQueryServices(CServerController& c, CQuerySender& s, const core::ServerModelContext& m)
        : controller(c), sender(s), model(m) {}

    CServerController& controller;
    CQuerySender& sender;
    const core::ServerModelContext& model;
    // A DWORD of the "Settings" section ("BeepEnterServer", "ManualAddMode");
    // unset: every value 0.
    std::function<uint32_t(const char* name)> setting;
    // The default system beep.
    std::function<void()> beep;
    // One debug log line.
    std::function<void(const std::string&)> log;
    // How often a listed server's parse faults reach the log; null: each.
    CPerAddressLimit* parseFaults = nullptr;

    // Answers that come in several datagrams; null: such answers are refused.
    CPendingAnswers* pendingAnswers = nullptr;
    // The remote console engine and the log stream's held text; null: console
    // and log answers are dropped.
    CRconFlow* rcon = nullptr;
    CPendingLogText* pendingLog = nullptr;
    ILogStreamHost* logHost = nullptr;
    // Null: no plug-ins, no master server.
    IAnswerPlugins* plugins = nullptr;
    IMasterReport* master = nullptr;
    // Where an address lies; unset: the machine's interfaces.
    std::function<AddressClass(uint32_t ip)> classifyAddress;

    AddressClass Classify(uint32_t ip) const { return classifyAddress ? classifyAddress(ip) : ClassifyAddress(ip); }
};

// Who may forward answers, log lines and console text for a server: the
// forwarder its "lm_addr" rule names (address and port), or without such a
// rule only the server's own address, from its game or query port.
bool MayForwardFor(const CServerEntry& server, const CEndpoint& forwarder);
// Stores what an answer carried (after Apply_Parse) into the state: ping,
// banned flag, players, rules, limits, game and information, each with its
// time now and its request timer answered at tick; the parsed records are
// moved out of the query. Notes the change on the state and gives its mask.
uint32_t StoreAnswer(CServerState& state, CServerQuery& answer, CTimeMs now, uint32_t tick);

class CServerListQuery : public CServerQuery, public IRconQuery {
public:
    // Unbound, for the sender of a datagram.
    CServerListQuery(const ServerListQueryServices& services, const CEndpoint& sender);
    // Bound to a listed server.
    CServerListQuery(const ServerListQueryServices& services, CServerEntry& entry);

    // The RCON engine's factory: a query bound to the server the controller
    // finds at the address (the current server first, then the current
    // list); null when there is none.
    static std::unique_ptr<CServerListQuery> Create(const ServerListQueryServices& services, uint32_t ip,
                                                    uint16_t port, uint16_t altPort = 0);
    // The RCON engine's pending work of this tick ("Timer100").
    static void RegisterFactory(const ServerListQueryServices& services);

    void Bind(CServerEntry& entry);
    // Sends an RCON command to the bound server through the engine;
    // RCON_FAILED without an engine or a bound server.
    RconSendResult SendRconText(std::string_view text, int origin, bool force);

    // A forwarded answer is trusted only from the forwarder the server names
    // (MayForwardFor); an unwrapped one always.
    bool ForwardTrusted(const CServerEntry& entry) const;

    // --- CServerQuery ---
    bool OnPrintAnswer(std::string text) override;
    bool OnLogAnswer(const std::string& text, bool sourceForm) override;
    bool OnRconChallenge(std::string_view bytes) override;
    bool OnRejectAnswer(std::string_view bytes) override;
    void OnQueryFinished() override;
    void SendPacket(std::string bytes, const CEndpoint& destination) override;
    void WriteLog(const std::string& message) override;
    // Only to the bound server, queried within the last few seconds.
    bool MayReplyTo(const CEndpoint& destination) const override;
    // Another host's forward only for a listed server that trusts it.
    bool TrustForwarded() const override;

    // --- IRconQuery ---
    CServerEntry* BoundEntry() override { return entry; }
    // The bound entry's state; the registry's dummy while unbound.
    CServerState& BoundState() override;
    uint32_t& ChangeMask() override { return changeMask; }
    CServerEntry* FindServer(const CEndpoint& at) override;
    void UpdateServer(CServerEntry& server, uint32_t mask) override;
    void SendDatagram(std::string bytes, const CEndpoint& destination) override;
    ILogStreamHost* LogStreamHost() override { return services_.logHost; }

    uint32_t changeMask = 0;

private:
    // The four steps of OnQueryFinished: the answer goes into the shared
    // state (with the provider's add-ons, the beep of a joining player and
    // the player database); the current server goes into the list, is
    // announced, and the entry's row is marked changed; a reported game port
    // moves the entry; a challenge sends the waiting requests again.
    void StoreResults(bool isCurrent);
    void TakeIntoList(bool isCurrent);
    void FollowGamePort();
    void AnswerChallenge(CServerState& answered);
    uint32_t Setting(const char* name) const;

    // Binds the server of the answer's address for an RCON answer that
    // arrived before the intake bound one; false when none may take it.
    bool BindForRcon();

    const ServerListQueryServices& services_;
};
