#include "app/shell/memory.h"

#include <malloc.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

#include "app/gpu/gpu.h"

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

// One heap for every thread: the GPU thread and the workers make and free the
// image-sized buffers (host texels, the renderer's texture storage, plate masks),
// and a thread's own heap would map each one afresh (see above).
constexpr int kArenaMax = 1;

// The heap is grown once at start by this much, in blocks below the mmap
// threshold, advised to take huge pages, and freed again: the space stays at
// the top of the heap (below the trim threshold) untouched, costing no memory,
// and the image-sized buffers later carved from it fault in 2 MiB at a time.
// Enough for every buffer of a 24-megapixel export at once.
constexpr std::size_t kHeapBlock = std::size_t{250} << 20;
constexpr int kHeapBlocks = 4;

}  // namespace

bool reuse_large_buffers() {
  const bool mmap_set = mallopt(M_MMAP_THRESHOLD, kMmapThreshold) == 1;
  const bool trim_set = mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1;
  const bool arenas_set = mallopt(M_ARENA_MAX, kArenaMax) == 1;
  if (!(mmap_set && trim_set && arenas_set)) return false;
  std::array<void*, kHeapBlocks> blocks{};
  for (void*& b : blocks) {
    b = std::malloc(kHeapBlock);
    if (b != nullptr) gpu::advise_huge_pages(b, kHeapBlock);
  }
  for (void* b : blocks) std::free(b);
  return true;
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
