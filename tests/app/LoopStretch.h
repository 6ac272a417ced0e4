#pragma once
// The longest stretch a thread runs between two of its waits, as an outside
// trace of its polls sees it: from the return of one poll to the start of
// the next, in the thread's CPU time. Qt's awake and aboutToBlock signals do
// not bound this: both of its dispatchers run the handlers of timers and
// sockets after the wait and before the next "awake".
//
// The program that links LoopStretch.cpp defines poll and ppoll (and the C
// library's checked forms) in front of the C library's, so it must export
// them (ENABLE_EXPORTS): the event dispatchers' calls then come through here.
#include <cstdint>

namespace probe {

class LoopStretch {
public:
    // Watches the calling thread from the return of its next wait on, and
    // counts the stretches longer than overUs.
    explicit LoopStretch(int64_t overUs = 16000);
    ~LoopStretch();
    LoopStretch(const LoopStretch&) = delete;
    LoopStretch& operator=(const LoopStretch&) = delete;

    // Read on the watched thread, or after it ended.
    int64_t LongestUs() const { return longestUs_; }
    int Over() const { return over_; }

    // Called by the waits.
    void Add(int64_t us);

private:
    int64_t overUs_;
    int64_t longestUs_ = 0;
    int over_ = 0;
};

}  // namespace probe
