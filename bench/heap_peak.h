#pragma once
// Every C++ allocation of the benchmark program passes through counters, so that a
// benchmark can report the peak of heap memory a call itself allocated. Replaces the
// global operator new and delete: include it in one file of a program only.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace heap_peak {

inline std::atomic<std::size_t> g_live{0};
inline std::atomic<std::size_t> g_peak{0};

inline void* counted_alloc(std::size_t n) {
  void* p = std::malloc(n + 16);
  if (!p) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = n;
  const std::size_t live = g_live.fetch_add(n) + n;
  std::size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(p) + 16;
}

inline void counted_free(void* p) noexcept {
  if (!p) return;
  char* base = static_cast<char*>(p) - 16;
  g_live.fetch_sub(*reinterpret_cast<std::size_t*>(base));
  std::free(base);
}

// Peak heap growth over the live bytes at construction, in bytes.
class PeakScope {
 public:
  PeakScope() : base_(g_live.load()) { g_peak.store(base_); }
  std::size_t extra() const { return g_peak.load() - base_; }

 private:
  std::size_t base_;
};

}  // namespace heap_peak

void* operator new(std::size_t n) { return heap_peak::counted_alloc(n); }
void* operator new[](std::size_t n) { return heap_peak::counted_alloc(n); }
void operator delete(void* p) noexcept { heap_peak::counted_free(p); }
void operator delete[](void* p) noexcept { heap_peak::counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { heap_peak::counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { heap_peak::counted_free(p); }
