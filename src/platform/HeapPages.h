#pragma once
// The heap on huge pages.
#include <cstddef>

namespace platform {

// Grows the heap by bytes in one step, keeps that much free at its top from
// then on, and asks the kernel to back it with 2 MB pages where it does so on
// request (transparent huge pages in "madvise" mode). The records of a large
// server list are many small blocks: on 4 KB pages each page costs a fault
// when first written, which on virtual machines takes tens of microseconds.
// Call once, early; later growth past the reserve gets ordinary pages, and
// memory freed within the reserve stays with the program. False
// when nothing was marked (another allocator, no room, or no such pages).
inline constexpr size_t kHeapReserve = size_t(64) << 20;
bool ReserveHugePageHeap(size_t bytes = kHeapReserve);

// The same for the time of one large piece of work (reading a large list):
// the heap grows by bytes on huge pages, and once the scope ends it keeps
// no more than the allocator's usual free space at its top again, so what
// the work did not use goes back (malloc_trim). Only the main thread's allocations come
// from that heap: on another thread, or below minBytes, it does nothing.
class HugePageHeapScope {
public:
    explicit HugePageHeapScope(size_t bytes, size_t minBytes = size_t(16) << 20);
    ~HugePageHeapScope();
    HugePageHeapScope(const HugePageHeapScope&) = delete;
    HugePageHeapScope& operator=(const HugePageHeapScope&) = delete;
    bool Reserved() const { return reserved_; }

private:
    bool tried_ = false;
    bool reserved_ = false;
};

}  // namespace platform
