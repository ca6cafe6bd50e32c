#pragma once
// The CPU seconds of the whole process per benchmark iteration ("cpu_s", every thread
// included), which shows the work when other programs share the machine; and those of
// one thread.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

// CPU seconds used so far by every thread of the process.
inline double process_cpu_s() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

// CPU seconds used so far by the calling thread alone.
inline double thread_cpu_s() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Counts the process's CPU time from its construction to the end of the timed loop.
struct ProcessCpu {
  benchmark::State& state;
  double start = process_cpu_s();
  ~ProcessCpu() {
    if (state.iterations() > 0) state.counters["cpu_s"] = (process_cpu_s() - start) / double(state.iterations());
  }
};
