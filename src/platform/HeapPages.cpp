#include "platform/HeapPages.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform {

bool ReserveHugePageHeap(size_t bytes) {
#if defined(__GLIBC__)
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    // Blocks this small come from the heap, never from a mapping of their own.
    constexpr size_t kBlock = 32 << 10;
    if (bytes > size_t(INT_MAX) || mallopt(M_TOP_PAD, int(bytes)) == 0) return false;
    const auto before = reinterpret_cast<uintptr_t>(sbrk(0));
    // Taking more than the heap has free makes malloc grow it, now by the
    // whole reserve; freed again, the reserve stays at the top. The blocks
    // are chained through their first word.
    const size_t limit = mallinfo2().arena / kBlock + 2;
    void* chain = nullptr;
    for (size_t n = 0; n < limit && reinterpret_cast<uintptr_t>(sbrk(0)) == before; ++n) {
        void* block = malloc(kBlock);
        if (!block) break;
        std::memcpy(block, &chain, sizeof chain);
        chain = block;
    }
    while (chain) {
        void* next;
        std::memcpy(&next, chain, sizeof next);
        free(chain);
        chain = next;
    }
    const auto after = reinterpret_cast<uintptr_t>(sbrk(0));
    const uintptr_t from = (before + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t to = after & ~(kHugePage - 1);
    return to > from && madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) == 0;
#else
    (void)bytes;
    return false;
#endif
}

HugePageHeapScope::HugePageHeapScope(size_t bytes, size_t minBytes) {
#if defined(__GLIBC__)
    if (bytes < minBytes || syscall(SYS_gettid) != getpid()) return;
    tried_ = true;
    reserved_ = ReserveHugePageHeap(bytes);
#else
    (void)bytes;
    (void)minBytes;
#endif
}

HugePageHeapScope::~HugePageHeapScope() {
#if defined(__GLIBC__)
    // The allocator's own default, and what the work left unused goes back.
    constexpr int kDefaultTopPad = 128 << 10;
    if (!tried_) return;
    mallopt(M_TOP_PAD, kDefaultTopPad);
    malloc_trim(0);
#endif
}

}  // namespace platform
