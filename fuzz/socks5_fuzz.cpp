// Proxy replies fed to the SOCKS5 negotiation in pieces of arbitrary size,
// and the same bytes as datagrams from the relay.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "engine/QVOXSocket.h"
#include "engine/Socks5.h"
#include "model/ErrorLog.h"
#include "platform/PollEventLoop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view all(reinterpret_cast<const char*>(data), size);

    CSocks5Handshake handshake;
    handshake.Start(data[0] & 1, "user", (data[0] & 2) ? "" : "password");
    std::string_view rest = all.substr(1);
    while (!rest.empty() && handshake.IsRunning()) {
        // As the control socket reads: never more than the reply has room for.
        const size_t piece = std::min<size_t>(1 + static_cast<uint8_t>(rest[0]) % 16, handshake.Room());
        rest.remove_prefix(1);
        const std::string_view bytes = rest.substr(0, piece);
        rest.remove_prefix(bytes.size());
        handshake.Receive(bytes);
        std::string out = handshake.TakeOutput();
        CSocks5Handshake::Wipe(out);
    }
    handshake.EndOfStream();
    if (handshake.GetResult() == CSocks5Handshake::Result::Failed && handshake.Error().empty()) __builtin_trap();

    CEndpoint sender;
    std::string_view payload;
    if (socks5::UnwrapDatagram(all, sender, payload) && payload.size() + socks5::kRelayHeaderSize != size)
        __builtin_trap();

    static platform::PollEventLoop loop;
    static platform::ManualClock clock;
    static CEventSource timer1000{kEventTimer1000};
    static core::CErrorLog errors{clock};
    static CQVOXSocket socket{loop, clock, timer1000, errors};
    socket.Deliver(data, size, CEndpoint(htonl(INADDR_LOOPBACK), 1080));
    return 0;
}
