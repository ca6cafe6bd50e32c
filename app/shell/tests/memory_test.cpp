#include "app/shell/memory.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace quorvane::shell {
namespace {

TEST(Memory, FreedLargeBuffersStayInTheHeap) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator takes no glibc settings";
#else
  ASSERT_TRUE(reuse_large_buffers());
  constexpr std::size_t kSize = std::size_t{96} << 20;  // a 24-megapixel RGBA image
  void* volatile block = std::malloc(kSize);
  ASSERT_NE(block, nullptr);
  std::memset(block, 1, kSize);
  // Held: the block is part of the heap, not a mapping of its own.
  EXPECT_LT(mallinfo2().hblkhd, kSize);
  std::free(block);
  // Freed: the pages stay with the process, free for the next buffer.
  const struct mallinfo2 after = mallinfo2();
  EXPECT_GE(after.arena, kSize);
  EXPECT_GE(after.fordblks, kSize);
#endif
}

TEST(Memory, BudgetIsAQuarterOfThePhysicalMemory) {
  EXPECT_GT(physical_memory_bytes(), std::uint64_t{64} << 20);
  EXPECT_TRUE(within_memory_budget(1000, 4000));
  EXPECT_FALSE(within_memory_budget(1001, 4000));
  EXPECT_TRUE(within_memory_budget(std::uint64_t{1} << 50, 0));  // no figure: no refusal
}

}  // namespace
}  // namespace quorvane::shell
