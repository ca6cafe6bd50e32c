#pragma once
// QUORVANE_ROW_KERNEL marks the hot functions that compute rows of pixels, each call
// reading and writing only the rows it is given.
//
// Normally it compiles them once more for AVX2 and the loader picks the copy the
// processor runs. Both copies make the same IEEE operations, so the results do not
// depend on the copy. Clang refuses clones of templates, which the callers have, so
// only GCC clones.
//
// Under ThreadSanitizer there are no clones: the pick runs as an ifunc resolver while
// the program is loaded, before the sanitizer's runtime is set up, and that kills the
// program. The kernels' own pixel accesses go unchecked there too: checking each of
// them makes the screening too slow for the window's tests to see a picture. The
// buffers they fill are still checked where they are made, handed over and read.

#if defined(__SANITIZE_THREAD__)
#define QUORVANE_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUORVANE_THREAD_SANITIZER 1
#endif
#endif

#if defined(QUORVANE_THREAD_SANITIZER)
#define QUORVANE_ROW_KERNEL __attribute__((no_sanitize("thread")))
#elif defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QUORVANE_ROW_KERNEL [[gnu::target_clones("avx2", "default")]]
#else
#define QUORVANE_ROW_KERNEL
#endif
