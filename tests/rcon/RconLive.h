#pragma once
// A remote console on a real UDP socket for the tests against peers on
// 127.0.0.1: one listed server on the system clock, the command flow, and a
// receive loop that runs every datagram through answer recognition into the
// flow's hooks and the log stream, with the periodic step every 100 ms.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "config/games/GameDef.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "query/ServerQuery.h"
#include "rcon/log/LogStream.h"
#include "rcon/RconFlow.h"
#include "rcon/RconQuery.h"
#include "support/IsolatedSettings.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

namespace rcontest {

struct LiveRig;

// One received datagram's query object, bound to the rig's server.
class LiveQuery : public CServerQuery, public IRconQuery {
public:
    explicit LiveQuery(LiveRig& rig);
    bool OnPrintAnswer(std::string text) override;
    bool OnLogAnswer(const std::string& text, bool sourceForm) override;
    bool OnRconChallenge(std::string_view bytes) override;
    bool OnRejectAnswer(std::string_view bytes) override;
    void OnQueryFinished() override {}
    void SendPacket(std::string bytes, const CEndpoint& destination) override { SendDatagram(bytes, destination); }
    void WriteLog(const std::string&) override {}

    CServerEntry* BoundEntry() override;
    CServerState& BoundState() override;
    uint32_t& ChangeMask() override { return mask_; }
    CServerEntry* FindServer(const CEndpoint&) override { return nullptr; }
    void UpdateServer(CServerEntry&, uint32_t) override {}
    void SendDatagram(std::string bytes, const CEndpoint& destination) override;

private:
    LiveRig& rig_;
    uint32_t mask_ = 0;
};

struct LiveRig : IRconFlowHost {
    LiveRig(int kind, RconProtocol protocol, uint32_t options, uint16_t port, std::string password) {
        dialect = {"X", protocol, options, nullptr, 0, {}};
        games.defs[kind].RconData = &dialect;
        context.gameTable = &games;
        CHostAddress address;
        address.SetEndpoint(CEndpoint(htonl(INADDR_LOOPBACK), port));
        entry.SetAddress(address, 0, false);
        entry.rconPassword = std::move(password);
        entry.State().SetGameKind(kind);
        context.rcvRconData = [this](CServerState&, CServerLogLine& line) {
            if (onLine) onLine(line);
        };
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~LiveRig() override { ::close(fd); }

    std::unique_ptr<IRconQuery> CreateQuery(const CEndpoint& address) override {
        if (!(address == entry.State().Address())) return nullptr;
        return std::make_unique<LiveQuery>(*this);
    }
    void OnQueryFinished(IRconQuery&) override {}
    void FlushHeldLogText(CTimeMs now) override {
        for (auto& [address, text] : pending.TakeExpired(now)) {
            LiveQuery query(*this);
            ProcessConsoleText(query, text);
        }
    }

    void Send(const std::string& bytes, const CEndpoint& to) {
        sockaddr_in a = to.ToSockAddr();
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    RconSendResult Command(const std::string& text, int origin = 0, bool force = false) {
        LiveQuery query(*this);
        return flow.SendRcon(query, text, origin, force);
    }
    // Receives and ticks until done() or the time is up; true when done.
    bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        auto nextTick = Clock::now();
        while (!done()) {
            const auto now = Clock::now();
            if (now >= end) return false;
            if (now >= nextTick) {
                flow.ProcessPending();
                nextTick = now + std::chrono::milliseconds(100);
                continue;
            }
            pollfd p{fd, POLLIN, 0};
            const int wait = int(std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - now).count()) + 1;
            if (::poll(&p, 1, wait) <= 0) continue;
            char buffer[65536];
            sockaddr_in from{};
            socklen_t size = sizeof from;
            const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
            if (n < 0 || !(CEndpoint(from) == entry.State().Address())) continue;
            LiveQuery query(*this);
            query.ParseAnswer(std::string_view(buffer, size_t(n)));
        }
        return true;
    }
    void Wait(int ms) {
        RunUntil([] { return false; }, ms);
    }
    CServerRconData& Rcon() { return entry.State().Rcon(); }
    // The newest console line of kind, or null.
    const CServerLogLine* Newest(int kind) {
        const auto& lines = Rcon().Lines();
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (it->kind == kind) return &*it;
        return nullptr;
    }
    // The newest command line of the text, or null.
    const CServerLogLine* CommandLine(const std::string& text) {
        const auto& lines = Rcon().Lines();
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (it->IsCommand() && it->text == text) return &*it;
        return nullptr;
    }
    bool Answered(const std::string& text) {
        const CServerLogLine* line = CommandLine(text);
        return line && line->GetState() == kStateAnswered;
    }
    // The newest line that is neither a command nor a note.
    const CServerLogLine* NewestReply() {
        const auto& lines = Rcon().Lines();
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (!it->IsCommand() && it->kind != RLK_NOTE && it->kind != RLK_REJECTED) return &*it;
        return nullptr;
    }

    testsupport::IsolatedSettings settings;
    platform::SystemClock clock;
    RconDataDef dialect{};
    GameTable games;
    core::ServerModelContext context{clock};
    CServerStateRegistry registry{context};
    CServerEntry entry{registry};
    CPendingLogText pending;
    CRconFlow flow{*this, clock};
    std::function<void(CServerLogLine&)> onLine;
    std::vector<std::string> sent;
    int fd = -1;
};

inline LiveQuery::LiveQuery(LiveRig& rig) : CServerQuery(rig.entry.State().Address()), rig_(rig) {}
inline bool LiveQuery::OnPrintAnswer(std::string text) { return rig_.flow.OnPrintAnswer(*this, std::move(text)); }
inline bool LiveQuery::OnLogAnswer(const std::string& text, bool sourceForm) {
    return ::OnLogAnswer(*this, rig_.pending, text, sourceForm);
}
inline bool LiveQuery::OnRconChallenge(std::string_view bytes) { return rig_.flow.OnRconChallenge(*this, bytes); }
inline bool LiveQuery::OnRejectAnswer(std::string_view bytes) { return rig_.flow.OnRejectAnswer(*this, bytes); }
inline CServerEntry* LiveQuery::BoundEntry() { return &rig_.entry; }
inline CServerState& LiveQuery::BoundState() { return rig_.entry.State(); }
inline void LiveQuery::SendDatagram(std::string bytes, const CEndpoint& destination) {
    rig_.sent.push_back(bytes);
    rig_.Send(bytes, destination);
}

}  // namespace rcontest

namespace rcontest {

using testsupport::FreeLoopbackPort;

// The path of an installed program (also the games folder Debian uses), or empty.
inline std::string FindServerProgram(const std::string& name) {
    for (const char* dir : {"/usr/games/", "/usr/bin/", "/usr/local/bin/"}) {
        const std::string path = dir + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

// Debian's openarena-server, dedicated on 127.0.0.1 with master servers
// blanked, HOME a temporary folder and the bots added on its command line, for
// at most lifeSeconds. Its shell ends it when our pipe to it closes, so it
// never outlives the test.
class OpenArenaRconServer {
public:
    OpenArenaRconServer(const std::string& program, uint16_t port, const std::string& password, int lifeSeconds,
                        const std::vector<std::string>& bots = {"Angelyss"})
        : process_("/bin/sh", Arguments(program, port, password, lifeSeconds, bots)) {}
    bool IsRunning() const { return process_.IsRunning(); }
    std::string Log() const { return testsupport::ReadFile(home_.path() / "server.log"); }

private:
    std::vector<std::string> Arguments(const std::string& program, uint16_t port, const std::string& password,
                                       int lifeSeconds, const std::vector<std::string>& bots) const {
        std::vector<std::string> args = {
            "-c",
            "export HOME=\"$1\"; log=\"$2\"; life=\"$3\"; shift 3; "
            "timeout \"$life\" \"$@\" >\"$log\" 2>&1 </dev/null & pid=$!; "
            "cat >/dev/null; kill $pid 2>/dev/null; wait $pid",
            "sh", home_.path().string(), (home_.path() / "server.log").string(),
            std::to_string(lifeSeconds), program, "+set", "net_enabled", "1", "+set", "net_ip",
            "127.0.0.1", "+set", "net_port", std::to_string(port), "+set", "dedicated", "1", "+set",
            "sv_master1", "", "+set", "sv_master2", "", "+set", "sv_master3", "", "+set",
            "rconpassword", password, "+map", "oa_dm1"};
        for (const std::string& bot : bots) args.insert(args.end(), {"+addbot", bot});
        return args;
    }

    testsupport::TempDir home_;
    testsupport::PeerProcess process_;
};

// Waits until the server answers a probe over the rig's console; false when
// it never did.
inline bool WaitUntilUp(LiveRig& rig) {
    for (int i = 0; i < 30; ++i) {
        // A late reply pairs with the oldest waiting probe: start afresh.
        rig.Rcon().RemoveAt(0, rig.Rcon().GetCount());
        const std::string probe = "echo qvox: up" + std::to_string(i);
        rig.Command(probe, 1, true);
        if (rig.RunUntil([&] { return rig.Answered(probe); }, 1500)) return true;
    }
    return false;
}

}  // namespace rcontest
