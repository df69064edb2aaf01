#include <gtest/gtest.h>

#include <cstdlib>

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

}  // namespace
