#pragma once
// A seam in operator new for tests of memory running out: requests of at least a given
// size, made on a thread of a given name, are refused (std::bad_alloc) a given number
// of times, as an allocation the system cannot serve is. Replaces the program's
// operator new: include this header in one file of a test program only.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace quorvane::test {

// What the seam refuses; all off until a `RefusedNew` says otherwise.
struct NewSeam {
  std::atomic<std::size_t> min_bytes{SIZE_MAX};
  std::atomic<int> skip{0};  // requests still to let through first
  std::atomic<int> left{0};  // refusals still to make
  std::atomic<int> made{0};  // refusals made
  // the thread's name as the system has it (its first 15 bytes); empty: any thread
  char thread[16] = {};
};

inline NewSeam new_seam;

// From now on, the next `times` requests of at least `min_bytes` bytes made on the
// thread named `thread` (any thread when empty) are refused, once the first `skip` of
// them went through. Callable from any thread.
inline void refuse_new(std::size_t min_bytes, const std::string& thread, int times = 1, int skip = 0) {
  new_seam.left = 0;
  new_seam.made = 0;
  new_seam.skip = skip;
  std::memset(new_seam.thread, 0, sizeof new_seam.thread);
  std::memcpy(new_seam.thread, thread.data(), std::min(thread.size(), sizeof new_seam.thread - 1));
  new_seam.min_bytes = min_bytes;
  new_seam.left = times;
}

// No request is refused any more.
inline void stop_refusing_new() {
  new_seam.left = 0;
  new_seam.min_bytes = SIZE_MAX;
}

// `refuse_new` while it lives.
class RefusedNew {
 public:
  RefusedNew(std::size_t min_bytes, const std::string& thread, int times = 1, int skip = 0) {
    refuse_new(min_bytes, thread, times, skip);
  }
  ~RefusedNew() { stop_refusing_new(); }
  RefusedNew(const RefusedNew&) = delete;
  RefusedNew& operator=(const RefusedNew&) = delete;

  // How many requests were refused so far.
  int refused() const { return new_seam.made.load(); }
};

// Whether the request of `size` bytes on the calling thread is to be refused (and, if
// so, counts it).
inline bool refused_now(std::size_t size) {
  if (size < new_seam.min_bytes.load(std::memory_order_relaxed) || new_seam.left.load() <= 0) return false;
  if (new_seam.thread[0] != '\0') {
    char name[16] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return false;
    if (std::strncmp(name, new_seam.thread, sizeof name) != 0) return false;
  }
  if (new_seam.skip.load() > 0 && new_seam.skip.fetch_sub(1) > 0) return false;
  if (new_seam.left.fetch_sub(1) <= 0) return false;
  new_seam.made.fetch_add(1);
  return true;
}

}  // namespace quorvane::test

// Every form but the aligned ones, so that what one form allocates another may free (a
// library allocating without exceptions frees with the plain form). Kept out of line:
// inlined next to a call of the replaced new, free() would look mismatched to the
// compiler's allocation checks.
[[gnu::noinline]] void* operator new(std::size_t size) {
  if (quorvane::test::refused_now(size)) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (quorvane::test::refused_now(size)) return nullptr;
  return std::malloc(size ? size : 1);
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return ::operator new(size); }
[[gnu::noinline]] void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
