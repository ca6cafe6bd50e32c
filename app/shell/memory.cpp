#include "app/shell/memory.h"

#include <malloc.h>
#include <unistd.h>

namespace quorvane::shell {
namespace {

// Blocks up to 512 MiB come from the heap: every buffer of a render at the
// largest output sizes (a 48-megapixel plane of 4 or 8 bytes per pixel) is
// reused, while a block larger still is mapped on its own and returned when
// freed, so a one-off giant does not stay resident. Setting the threshold also
// stops glibc from moving it on its own. (A worker thread's heap holds at most
// 64 MiB: glibc maps a larger block asked for on such a thread whatever the
// threshold.)
constexpr int kMmapThreshold = 512 << 20;

// Free space at the top of the heap goes back to the system only beyond
// 1 GiB: the buffers a render frees stay for the next one.
constexpr int kTrimThreshold = 1 << 30;

}  // namespace

bool reuse_large_buffers() {
  const bool mmap_set = mallopt(M_MMAP_THRESHOLD, kMmapThreshold) == 1;
  const bool trim_set = mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1;
  return mmap_set && trim_set;
}

std::uint64_t physical_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
}

bool within_memory_budget(std::uint64_t bytes, std::uint64_t physical) {
  return physical == 0 || bytes <= physical / 4;
}

}  // namespace quorvane::shell
