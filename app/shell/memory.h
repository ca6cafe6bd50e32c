#pragma once
// How the process's allocator treats large buffers, and how much memory the machine has.
//
// The first write to fresh memory costs about 3 ms per megabyte on the
// machines this runs on, and glibc by default gives every block above
// 128 KiB (raised adaptively up to 32 MiB) back to the system when it is
// freed, so each render would pay for its image-sized buffers again. Keeping
// them in the heap lets the next render reuse the same pages.

#include <cstdint>
#include <new>
#include <stdexcept>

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

// What `work` gives, or, when an allocation fails on the way (the memory left is too
// small for a picture, a frame or its files), what `no_memory` gives: such a failure
// ends one piece of work with an error, never the program.
template <class Work, class NoMemory>
auto or_no_memory(Work&& work, NoMemory&& no_memory) -> decltype(work()) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return no_memory();
  } catch (const std::length_error&) {  // a size past what a container can hold
    return no_memory();
  }
}

}  // namespace quorvane::shell
