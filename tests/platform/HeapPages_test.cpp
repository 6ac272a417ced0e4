#include "platform/HeapPages.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool HugePagesOnRequest() {
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(in, modes);
    return modes.find("[madvise]") != std::string::npos || modes.find("[always]") != std::string::npos;
}

// The size and flags of the mapping that holds p, from /proc/self/smaps.
bool MappingOf(const void* p, uint64_t& size, std::string& flags) {
    std::ifstream in("/proc/self/smaps");
    const auto at = reinterpret_cast<uintptr_t>(p);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> from >> dash >> to && dash == '-') {
            inside = from <= at && at < to;
            if (inside) size = to - from;
        } else if (inside && line.starts_with("VmFlags:")) {
            flags = line;
            return true;
        }
    }
    return false;
}

TEST(HeapPages, TheHeapIsReservedAndMarkedForHugePages) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator keeps no heap of its own";
#endif
    if (!HugePagesOnRequest()) GTEST_SKIP() << "transparent huge pages are off";
    ASSERT_TRUE(platform::ReserveHugePageHeap());

    // Small blocks come from the reserve, and it holds what is written there.
    std::vector<char*> blocks;
    for (int i = 0; i < 10000; ++i) {
        blocks.push_back(static_cast<char*>(malloc(1700)));
        std::memset(blocks.back(), i & 0xFF, 1700);
    }
    uint64_t size = 0;
    std::string flags;
    ASSERT_TRUE(MappingOf(blocks.back(), size, flags));
    EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
    EXPECT_GE(size, uint64_t(32) << 20);
    for (int i = 0; i < 10000; ++i) EXPECT_EQ(blocks[size_t(i)][1699], char(i & 0xFF));
    for (char* b : blocks) free(b);
}

// A scope's reserve is there while it lasts; what it did not use goes back
// when it ends.
TEST(HeapPages, AScopesReserveGoesBackWhenItEnds) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator keeps no heap of its own";
#endif
    if (!HugePagesOnRequest()) GTEST_SKIP() << "transparent huge pages are off";
    constexpr size_t kReserve = size_t(160) << 20;
    // Free space at the heap's top.
    const auto top = [] { return mallinfo2().keepcost; };
    {
        const platform::HugePageHeapScope small(1 << 20);
        EXPECT_FALSE(small.Reserved());  // below the smallest reserve worth it
        const platform::HugePageHeapScope scope(kReserve, 0);
        EXPECT_TRUE(scope.Reserved());
        EXPECT_GE(top(), kReserve);
    }
    EXPECT_LT(top(), size_t(1) << 20);
}

}  // namespace
