// Arbitrary datagrams through the three answer hooks of the UDP dialects
// (print, challenge, rejection) under a manual clock, with commands and
// periodic steps between them. The input is a run of records: a byte that
// picks the hook and the time step, a length byte, and that many bytes. Held
// text never outgrows its limit, a flood asks for at most one challenge a
// second, and nothing is sent anywhere but the server's own address.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "config/games/GameDef.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "rcon/RconFlow.h"
#include "rcon/RconQuery.h"
#include "rcon/replies/RconReply.h"

namespace {

const CEndpoint kServer(0x0100007F, 27960);

struct Games {
    Games() {
        dialects[0] = {"HL", RconProtocol::HL, 0, nullptr, 0, {}};
        dialects[1] = {"Q3", RconProtocol::Q3, kRconQueue, nullptr, 0, {}};
        dialects[2] = {"D3", RconProtocol::D3, 0, nullptr, 0, {}};
        table.defs[GameKind::HL].RconData = &dialects[0];
        table.defs[GameKind::Q3].RconData = &dialects[1];
        table.defs[GameKind::D3].RconData = &dialects[2];
    }
    RconDataDef dialects[3]{};
    GameTable table;
};

struct Query : IRconQuery {
    explicit Query(CServerEntry& e) : entry(e) {}
    CServerEntry* BoundEntry() override { return &entry; }
    CServerState& BoundState() override { return entry.State(); }
    uint32_t& ChangeMask() override { return mask; }
    CServerEntry* FindServer(const CEndpoint&) override { return nullptr; }
    void UpdateServer(CServerEntry&, uint32_t) override {}
    void SendDatagram(std::string bytes, const CEndpoint& to) override {
        if (!(to.ip == kServer.ip)) __builtin_trap();
        if (bytes.size() == 18 && bytes.ends_with("challenge rcon")) ++challenges;
    }
    CServerEntry& entry;
    uint32_t mask = 0;
    static inline int challenges = 0;
};

struct Host : IRconFlowHost {
    explicit Host(CServerEntry& e) : entry(e) {}
    std::unique_ptr<IRconQuery> CreateQuery(const CEndpoint& address) override {
        return address == kServer ? std::make_unique<Query>(entry) : nullptr;
    }
    bool ProcessConsoleText(IRconQuery& query, std::string_view text) override {
        return ProcessRconReply(query, text);
    }
    void OnQueryFinished(IRconQuery&) override {}
    CServerEntry& entry;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static Games games;
    static platform::ManualClock clock;
    static core::ServerModelContext context = [] {
        core::ServerModelContext c(clock);
        c.gameTable = &games.table;
        return c;
    }();
    const int kinds[] = {GameKind::HL, GameKind::Q3, GameKind::D3};

    CServerStateRegistry registry(context);
    CServerEntry entry(registry);
    CHostAddress address;
    address.SetEndpoint(kServer);
    entry.SetAddress(address, uint16_t(data[0] & 0x10 ? 27961 : 0), false);
    entry.rconPassword = "pw";
    entry.rconOldProtocol = data[0] & 0x20 ? 1 : 0;
    entry.State().SetGameKind(kinds[data[0] % 3]);
    Host host(entry);
    CRconFlow flow(host, clock);
    Query query(entry);
    Query::challenges = 0;
    const int64_t start = clock.NowMs1601();

    size_t at = 1;
    while (at + 2 <= size) {
        const uint8_t op = data[at];
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        // An exact copy, so that a read past its end is a read past the allocation.
        const std::string bytes(reinterpret_cast<const char*>(data + at + 2), length);
        at += 2 + length;
        clock.Advance(op >> 3);
        switch (op & 7) {
            case 0: flow.OnPrintAnswer(query, bytes); break;
            case 1: flow.OnRconChallenge(query, bytes); break;
            case 2: flow.OnRejectAnswer(query, bytes); break;
            case 3: flow.SendRcon(query, bytes, op & 8 ? 1 : 0, false); break;
            case 4: flow.ProcessPending(); break;
            case 5: clock.Advance(int64_t(length) * 50); flow.ProcessPending(); break;
            case 6: flow.OnPrintAnswer(query, std::string(bytes.size() * 97, 'x')); break;
            default: flow.OnPrintAnswer(query, std::string()); break;
        }
        const std::string* held = flow.HeldPrintText(kServer);
        if (held && held->size() >= CRconFlow::kMaxHeld) __builtin_trap();
        if (flow.GetRconQueueLength(kServer) > 4096) __builtin_trap();
    }
    const int64_t elapsed = clock.NowMs1601() - start;
    if (Query::challenges > 1 + elapsed / CRconFlow::kChallengeIntervalMs) __builtin_trap();
    return 0;
}
