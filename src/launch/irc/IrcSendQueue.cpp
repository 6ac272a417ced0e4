/*
 * Holds outgoing lines in order and releases them by a token bucket. Push stamps each line,
 * TakeDue earns tokens and spends one per line, and DropStale discards old lines from the front.
 * Times are 32-bit millisecond ticks, compared by unsigned difference so that a wrap does no harm.
 */
#include "launch/irc/IrcSendQueue.h"

#include <algorithm>

void CIrcSendQueue::SetPacing(Pacing pacing) {
    pacing_.burst = std::max(1u, pacing.burst);
    pacing_.lineMs = pacing.lineMs;
    tokens_ = std::min(tokens_, pacing_.burst);
    if (!earnedSet_) tokens_ = pacing_.burst;
}

bool CIrcSendQueue::Push(std::string line, uint32_t nowMs) {
    bool kept = true;
    if (lines_.size() >= kMaxLines) {
        lines_.pop_front();
        kept = false;
    }
    lines_.push_back({std::move(line), nowMs});
    return kept;
}

void CIrcSendQueue::Earn(uint32_t nowMs) {
    // A full bucket earns nothing, so idle time is not saved up beyond the burst.
    if (!earnedSet_ || tokens_ >= pacing_.burst) {
        earnedAt_ = nowMs;
        earnedSet_ = true;
        return;
    }
    if (pacing_.lineMs == 0) {
        tokens_ = pacing_.burst;
        earnedAt_ = nowMs;
        return;
    }
    const uint32_t elapsed = nowMs - earnedAt_;
    const uint32_t earned = elapsed / pacing_.lineMs;
    if (earned == 0) return;
    tokens_ = static_cast<unsigned>(std::min<uint64_t>(pacing_.burst, uint64_t(tokens_) + earned));
    // Keeps the unused part of an interval: at 2000 ms per line, 5000 ms earn two tokens and move
    // earnedAt_ by 4000, leaving 1000 ms towards the next.
    earnedAt_ = tokens_ >= pacing_.burst ? nowMs : earnedAt_ + earned * pacing_.lineMs;
}

bool CIrcSendQueue::TakeDue(uint32_t nowMs, std::string& line) {
    if (lines_.empty()) return false;
    Earn(nowMs);
    if (tokens_ == 0) return false;
    if (tokens_ == pacing_.burst) earnedAt_ = nowMs;  // the interval starts with the first spent token
    --tokens_;
    line = std::move(lines_.front().text);
    lines_.pop_front();
    return true;
}

size_t CIrcSendQueue::DropStale(uint32_t nowMs) {
    size_t dropped = 0;
    while (!lines_.empty() && nowMs - lines_.front().queuedMs > kMaxWaitMs) {
        lines_.pop_front();
        ++dropped;
    }
    return dropped;
}

int64_t CIrcSendQueue::MsToNext(uint32_t nowMs) const {
    if (lines_.empty()) return -1;
    if (tokens_ > 0 || pacing_.lineMs == 0) return 0;
    const uint32_t elapsed = nowMs - earnedAt_;
    return elapsed >= pacing_.lineMs ? 0 : int64_t(pacing_.lineMs - elapsed);
}

int64_t CIrcSendQueue::MsToStale(uint32_t nowMs) const {
    if (lines_.empty()) return -1;
    const uint32_t age = nowMs - lines_.front().queuedMs;
    // DropStale needs an age above the limit, hence the extra millisecond: at age 60000 this gives
    // 1, not 0.
    return age > kMaxWaitMs ? 0 : int64_t(kMaxWaitMs - age) + 1;
}
