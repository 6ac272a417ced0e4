#pragma once
// What received answers and the remote console share for the whole run,
// wired to one controller: answers collected over several datagrams, the
// remote console's queues and held text, the log stream's held text, and the
// query services through which every datagram is applied. The program
// builds one after the controller; tests build one per controller.
#include <memory>

#include "engine/ControllerRcon.h"
#include "engine/ServerListQuery.h"
#include "query/PendingAnswers.h"
#include "rcon/log/LogBookkeeping.h"
#include "rcon/log/LogStream.h"
#include "rcon/RconFlow.h"

class CQuerySender;
class CTcpRconConnections;

class CAnswerEngine final : public CControllerRconHost {
public:
    // Attaches itself to the controller as its query services.
    CAnswerEngine(CServerController& controller, CQuerySender& sender, const core::ServerModelContext& model,
                  const platform::Clock& clock, const CServerLogFiles* logFiles = nullptr);
    ~CAnswerEngine() override;
    CAnswerEngine(const CAnswerEngine&) = delete;
    CAnswerEngine& operator=(const CAnswerEngine&) = delete;

    // Settings, beep, log, plug-ins, master report and the address
    // classifier are set here before the first datagram.
    ServerListQueryServices& Services() { return services_; }
    CRconFlow& Rcon() { return flow_; }
    CPendingAnswers& PendingAnswers() { return pendingAnswers_; }
    CPendingLogText& PendingLog() { return pendingLog_; }
    // The TCP consoles (Source, Battlefield); null: such commands fail.
    void SetTcpConnections(CTcpRconConnections* tcp) { tcp_ = tcp; }

    // --- IRconFlowHost ---
    std::unique_ptr<IRconQuery> CreateQuery(const CEndpoint& address) override;
    std::unique_ptr<IRconQuery> CreateCurrentServerQuery() override;
    void CheckPendingAnswers() override;
    void FlushHeldLogText(CTimeMs now) override;
    RconSendResult SendRconTcp(IRconQuery& query, int protocol, std::string_view command, int origin,
                               bool force) override;
    void SweepConnections(CTimeMs now) override;
    void RconWorkLeft() override;

    // Whether the periodic step has work: the console flow's, answers that
    // wait for their other parts, held log text, open TCP consoles.
    bool HasPendingWork() const;

private:
    CServerController& controller_;
    CPendingAnswers pendingAnswers_;
    CPendingLogText pendingLog_;
    CRconFlow flow_;
    CRconFlowLogHost logHost_;
    ServerListQueryServices services_;
    // A listed server's parse faults are written once a minute at most.
    CPerAddressLimit parseFaults_{60000, 1024};
    CTcpRconConnections* tcp_ = nullptr;
};
