// Host and port texts as users and servers give them. Lookups are deferred,
// so nothing leaves the machine; every result must agree with the split.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/net/Endpoint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint16_t defaultPort = uint16_t(data[0] | data[1] << 8);
    const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);

    std::string host(text);
    uint16_t port = defaultPort;
    const bool split = SplitHostPort(host, port);
    if (host.find_first_of(" \t:") != std::string::npos || host.size() > text.size()) __builtin_trap();
    if (!split && port != defaultPort) __builtin_trap();

    CEndpoint endpoint;
    const bool parsed = endpoint.Parse(text, defaultPort, true);
    // After a good split only a dotted 0.0.0.0 fails (names are deferred).
    if (parsed != (split && endpoint.ip != 0)) __builtin_trap();
    if (parsed && endpoint.port != port) __builtin_trap();
    if (!parsed && endpoint.port != 0) __builtin_trap();

    CHostAddress address;
    const bool parsedHost = address.Parse(text, defaultPort, true);
    if (parsedHost != parsed) __builtin_trap();
    if (parsedHost && (address.host != host || address.endpoint != endpoint)) __builtin_trap();
    if (!parsedHost && !address.host.empty()) __builtin_trap();
    (void)address.Format();
    (void)endpoint.Format();
    return 0;
}
