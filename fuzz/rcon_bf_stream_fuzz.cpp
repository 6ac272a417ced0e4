// Arbitrary bytes in arbitrary reads to both Battlefield consoles' receivers,
// on a listed server, in every state. The first byte picks the console, its
// state and the command that waits (plain or a completion); then each read is
// a length byte and that many bytes. The buffers never pass their caps.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "platform/PollEventLoop.h"
#include "rcon/console/BFConsole.h"
#include "rcon/BoundRconQuery.h"

namespace {

struct Host : IRconConnectionHost {
    std::unique_ptr<IRconQuery> CreateQuery(const CEndpoint&) override {
        return std::make_unique<CBoundRconQuery>(*entry);
    }
    bool ProcessConsoleText(IRconQuery&, std::string_view) override { return false; }
    void OnQueryFinished(IRconQuery&) override {}
    CServerEntry* entry = nullptr;
};

template <class Base>
struct Fuzzed : Base {
    using Base::Base;
    using Base::SendCommand;
    using Base::SetPhase;
};

template <class Connection>
void Feed(Connection& connection, const uint8_t* data, size_t size, size_t cap) {
    size_t at = 1;
    while (at < size && connection.GetPhase() != CRconConnection::Phase::Closed) {
        const size_t want = data[at++];
        const size_t length = std::min(want, size - at);
        // An exact copy, so that a read past its end is a read past the allocation.
        const std::string read(reinterpret_cast<const char*>(data + at), length);
        at += length;
        connection.Receive(read);
        if (connection.BufferedBytes() > cap) __builtin_trap();
    }
    connection.Disconnect();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static platform::ManualClock clock;
    static platform::PollEventLoop loop;
    static core::ServerModelContext context(clock);
    CServerStateRegistry registry(context);
    CServerEntry entry(registry);
    CHostAddress address;
    address.SetEndpoint(CEndpoint(0x0100007F, 14567));
    entry.SetAddress(address, 0, false);
    entry.rconUser = "admin";
    entry.rconPassword = "secret";
    Host host;
    host.entry = &entry;

    const uint8_t mode = data[0];
    const bool ready = mode & 2;
    const bool waiting = mode & 4;
    const bool completion = mode & 8;
    if (mode & 1) {
        Fuzzed<CRconConnectionBF2> connection(host, loop, clock, entry.State().Address());
        connection.SetPhase(ready ? CRconConnection::Phase::Ready : CRconConnection::Phase::Opening);
        if (ready && waiting) connection.SendCommand(completion ? "test" : "game.listPlayers");
        // Bytes past the cap are dropped at the end of the read that brought them.
        Feed(connection, data, size, bf2_rcon::kMaxPending);
    } else {
        Fuzzed<CRconConnectionBF> connection(host, loop, clock, entry.State().Address());
        if (ready) {
            // Logged in: a 10-byte key, then the result 1.
            connection.SetPhase(CRconConnection::Phase::Opening);
            connection.Receive(std::string(10, 'k'));
            connection.Receive(std::string(1, '\x01'));
            if (waiting) connection.SendCommand(completion ? "ma\t" : "status");
        } else {
            connection.SetPhase(CRconConnection::Phase::Opening);
            if (waiting) connection.Receive(std::string(10, 'k'));  // waiting for the result
        }
        // A message is refused beyond its cap: at most one capped message
        // waiting for its next length field stays buffered.
        Feed(connection, data, size, bf_rcon::kMaxMessage + 3);
    }
    return 0;
}
