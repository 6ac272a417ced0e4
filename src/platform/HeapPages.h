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

}  // namespace platform
