#pragma once
// How the process's allocator treats large buffers, and how much memory the machine has.
//
// The first write to fresh memory costs about 3 ms per megabyte on the
// machines this runs on, and glibc by default gives every block above
// 128 KiB (raised adaptively up to 32 MiB) back to the system when it is
// freed, so each render would pay for its image-sized buffers again. Keeping
// them in the heap lets the next render reuse the same pages.

#include <cstdint>

namespace quorvane::shell {

// Sets glibc's mmap and trim thresholds, and one heap for all threads, so freed
// large buffers stay with the process for reuse whichever thread made them. Call
// once, first thing in main, before any thread starts.
// False when the allocator refused a setting (a build with sanitizers, whose
// allocator is not glibc's).
bool reuse_large_buffers();

// The machine's physical memory in bytes; 0 when the system does not say.
std::uint64_t physical_memory_bytes();

// Whether a buffer of `bytes` stays within a quarter of `physical` bytes of memory;
// with no figure for the memory, anything does.
bool within_memory_budget(std::uint64_t bytes, std::uint64_t physical);

}  // namespace quorvane::shell
