#pragma once
// At most one event per address in each period (a reply, a log line), kept
// in a table of bounded size. When the table is full and nothing in it has
// aged out, a new address is refused: a flood of forged senders costs
// neither memory nor answers. Ticks are the monotonic clock's, compared as
// unsigned differences so that its wrap does no harm.
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "foundation/net/Endpoint.h"

class CPerAddressLimit {
public:
    CPerAddressLimit(uint32_t periodMs, size_t capacity) : periodMs_(periodMs), capacity_(capacity) {}

    // Whether address may have its event now; if so, its period starts.
    bool Allow(const CEndpoint& address, uint32_t nowTick);
    size_t Size() const { return last_.size(); }

private:
    struct Hash {
        size_t operator()(const CEndpoint& e) const noexcept {
            return std::hash<uint64_t>{}(uint64_t(e.ip) << 16 | e.port);
        }
    };

    const uint32_t periodMs_;
    const size_t capacity_;
    std::unordered_map<CEndpoint, uint32_t, Hash> last_;
    uint32_t lastSweep_ = 0;
    bool swept_ = false;
};
