// The entry of every benchmark program: the allocator set up as the program
// sets it, so buffers are measured as the program reuses them, then the
// benchmarks.
#include <benchmark/benchmark.h>

#include "app/shell/memory.h"

int main(int argc, char** argv) {
  quorvane::shell::reuse_large_buffers();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
