#pragma once
// How the process's allocator treats large buffers.
//
// The first write to fresh memory costs about 3 ms per megabyte on the
// machines this runs on, and glibc by default gives every block above
// 128 KiB (raised adaptively up to 32 MiB) back to the system when it is
// freed, so each render would pay for its image-sized buffers again. Keeping
// them in the heap lets the next render reuse the same pages.

namespace quorvane::shell {

// Sets glibc's mmap and trim thresholds so freed large buffers stay with the
// process for reuse. Call once, first thing in main, before any thread starts.
// False when the allocator refused a setting (a build with sanitizers, whose
// allocator is not glibc's).
bool reuse_large_buffers();

}  // namespace quorvane::shell
