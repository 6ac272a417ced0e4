#pragma once
// What the list benchmarks share: a temporary folder and numbered servers.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/net/Endpoint.h"

namespace bench {

// A new folder below the temporary folder; the program ends if none can be made.
inline std::filesystem::path MakeFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvox-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

// Server i: 500 ports per address from 10.0.0.0:27000 on.
inline CHostAddress NthServer(int i) {
    CEndpoint e;
    e.SetIpHostOrder(0x0A000000u + uint32_t(i / 500));
    e.port = uint16_t(27000 + i % 500);
    CHostAddress a;
    a.SetEndpoint(e);
    return a;
}

}  // namespace bench
