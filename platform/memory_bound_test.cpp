#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "platform/dos.h"

namespace {

void* volatile kept = nullptr;  // so that no allocation below is optimised away

// What the bound promises: a buffer larger than its room fails at once, and only while it holds.
TEST(MemoryBound, AnAllocationPastTheBoundFailsUntilItIsLifted) {
    constexpr size_t kLarge = size_t{256} << 20;
    DosMemoryBound bound = dos_bound_memory(int64_t{16} << 20);
    ASSERT_TRUE(bound.set);
    kept = std::malloc(kLarge);
    EXPECT_EQ(kept, nullptr);
    void* small = std::malloc(4096);
    EXPECT_NE(small, nullptr) << "room below the bound stays usable";
    std::free(small);
    dos_lift_memory_bound(bound);
    EXPECT_FALSE(bound.set);
    kept = std::malloc(kLarge);
    EXPECT_NE(kept, nullptr);
    std::free(kept);
    kept = nullptr;
}

// The process's virtual size, as the bound measures it.
uint64_t address_space_in_use() {
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

uint64_t soft_limit() {
    rlimit limit{};
    EXPECT_EQ(getrlimit(RLIMIT_AS, &limit), 0);
    return limit.rlim_cur;
}

// The bound learns the limit in force once; one set by someone else between two bounds (a test,
// a sysop's ulimit in a child) is still the one kept or put back.
TEST(MemoryBound, ALimitSetBetweenBoundsIsKeptOrPutBack) {
    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &original), 0);
    // Above what is in use: a sanitizer's build has terabytes of address space reserved.
    const uint64_t kHigh = address_space_in_use() + (uint64_t{1} << 40);
    if (original.rlim_max != RLIM_INFINITY && original.rlim_max < kHigh)
        GTEST_SKIP() << "the hard address-space limit leaves less than 1 TiB free";
    DosMemoryBound first = dos_bound_memory(int64_t{16} << 20);
    ASSERT_TRUE(first.set);
    dos_lift_memory_bound(first);

    rlimit high{kHigh, original.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &high), 0);
    DosMemoryBound bound = dos_bound_memory(int64_t{16} << 20);
    EXPECT_TRUE(bound.set);
    EXPECT_LT(soft_limit(), kHigh);
    dos_lift_memory_bound(bound);
    EXPECT_EQ(soft_limit(), kHigh) << "the limit found, not the one the first bound saw";

    const uint64_t low = address_space_in_use() + (uint64_t{8} << 20);
    rlimit lower{low, original.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &lower), 0);
    bound = dos_bound_memory(int64_t{16} << 20);
    EXPECT_FALSE(bound.set);
    EXPECT_EQ(soft_limit(), low) << "a lower limit in force stays";
    dos_lift_memory_bound(bound);
    EXPECT_EQ(soft_limit(), low);

    ASSERT_EQ(setrlimit(RLIMIT_AS, &original), 0);
}

}  // namespace
