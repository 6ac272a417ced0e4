#pragma once
// Shared body of the foreign list format targets: the reader over arbitrary
// text never looks a host name up and stops cleanly; what the list then holds
// exports to a text the reader takes back without an error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/ForeignLists.h"
#include "model/ServerState.h"
#include "foundation/net/Endpoint.h"
#include "platform/Clock.h"

namespace foreignfuzz {

inline uint32_t NoLookup(std::string_view) { __builtin_trap(); }

using Reader = std::string (*)(CServerList&, std::string_view);
using Writer = std::string (*)(const CServerList&);

inline void Run(const uint8_t* data, size_t size, Reader read, Writer write) {
    static platform::ManualClock clock;
    static core::ServerModelContext context(clock);
    static ScopedHostResolver noLookups(NoLookup);
    CServerStateRegistry registry(context);
    ServerListServices services(registry);
    CServerList list(services);
    read(list, std::string_view(reinterpret_cast<const char*>(data), size));
    if (write == nullptr) return;
    const std::string text = write(list);
    CServerList again(services);
    if (!read(again, text).empty()) __builtin_trap();
}

}  // namespace foreignfuzz
