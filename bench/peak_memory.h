#pragma once
// The process's peak memory, for benchmarks that report what a step took.
#include <sys/resource.h>

// The process's largest resident memory so far, in MiB.
inline double peak_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}
