// Arbitrary bytes in arbitrary reads to the Source console's receiver, on a
// listed server, logging in or logged in with commands waiting. The first byte
// picks the phase and how many commands wait; then each read is a length byte
// and that many bytes. The buffer never passes its cap, and every held reply
// is handed on once the server falls silent.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "platform/PollEventLoop.h"
#include "rcon/BoundRconQuery.h"
#include "rcon/console/SourceConsole.h"

namespace {

struct Host : IRconConnectionHost {
    std::unique_ptr<IRconQuery> CreateQuery(const CEndpoint&) override {
        return std::make_unique<CBoundRconQuery>(*entry);
    }
    bool ProcessConsoleText(IRconQuery&, std::string_view text) override {
        if (text.empty()) __builtin_trap();  // empty texts are never handed on
        return false;
    }
    void OnQueryFinished(IRconQuery&) override {}
    CServerEntry* entry = nullptr;
};

struct Fuzzed : CSourceRconConnection {
    using CSourceRconConnection::CSourceRconConnection;
    using CSourceRconConnection::SendCommand;
    using CSourceRconConnection::SetPhase;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static platform::ManualClock clock;
    static platform::PollEventLoop loop;
    static core::ServerModelContext context(clock);
    CServerStateRegistry registry(context);
    CServerEntry entry(registry);
    CHostAddress address;
    address.SetEndpoint(CEndpoint(0x0100007F, 27015));
    entry.SetAddress(address, 0, false);
    Host host;
    host.entry = &entry;

    Fuzzed connection(host, loop, clock, entry.State().Address());
    connection.SetPhase(data[0] & 1 ? CRconConnection::Phase::Ready : CRconConnection::Phase::Opening);
    for (int i = 0; i < (data[0] >> 1 & 3); ++i) connection.SendCommand("status");
    size_t at = 1;
    while (at < size && connection.GetPhase() != CRconConnection::Phase::Closed) {
        const size_t want = data[at++];
        const size_t length = std::min(want, size - at);
        // An exact copy, so that a read past its end is a read past the allocation.
        const std::string read(reinterpret_cast<const char*>(data + at), length);
        at += length;
        connection.Receive(read);
        if (connection.BufferedBytes() > source_rcon::kBufferCap) __builtin_trap();
    }
    clock.Advance(CSourceRconConnection::kReplySilenceMs);
    connection.Tick(CTimeMs(clock.NowMs1601()));
    if (connection.OpenReplies() != 0) __builtin_trap();
    connection.Disconnect();
    return 0;
}
