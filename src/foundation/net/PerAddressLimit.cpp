#include "foundation/net/PerAddressLimit.h"

bool CPerAddressLimit::Allow(const CEndpoint& address, uint32_t nowTick) {
    if (auto it = last_.find(address); it != last_.end()) {
        if (nowTick - it->second < periodMs_) return false;
        it->second = nowTick;
        return true;
    }
    if (last_.size() >= capacity_) {
        // One sweep per tick at most: a flood of new senders does not walk
        // the table for each of them.
        if (swept_ && lastSweep_ == nowTick) return false;
        swept_ = true;
        lastSweep_ = nowTick;
        std::erase_if(last_, [&](const auto& entry) { return nowTick - entry.second >= periodMs_; });
        if (last_.size() >= capacity_) return false;
    }
    last_.emplace(address, nowTick);
    return true;
}
