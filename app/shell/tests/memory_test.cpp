#include "app/shell/memory.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace quorvane::shell {
namespace {

// Resident bytes of this process (unused where the sanitizer's allocator skips the tests).
[[maybe_unused]] std::uint64_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// First: later tests have grown the heap already.
TEST(Memory, TheHeapGrownAtStartCostsNoMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator takes no glibc settings";
#else
  const std::uint64_t before = resident_bytes();
  ASSERT_TRUE(reuse_large_buffers());
  // the space is kept for later buffers, not filled
  EXPECT_LT(resident_bytes(), before + (std::uint64_t{64} << 20));
#endif
}

TEST(Memory, FreedLargeBuffersStayInTheHeap) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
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

TEST(Memory, LargeBuffersOfOtherThreadsStayInTheHeapToo) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator takes no glibc settings";
#else
  ASSERT_TRUE(reuse_large_buffers());
  // Larger than a thread's own heap can hold: without one heap for every thread
  // such a block would be a mapping of its own, made and filled afresh each time.
  constexpr std::size_t kSize = std::size_t{96} << 20;
  std::size_t mapped_while_held = 0;
  std::thread worker([&] {
    void* volatile block = std::malloc(kSize);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, kSize);
    mapped_while_held = mallinfo2().hblkhd;
    std::free(block);
  });
  worker.join();
  EXPECT_LT(mapped_while_held, kSize);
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
