#pragma once
// Whether a process another test started still runs, whoever its parent is now.
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace quorvane::test {

// True while the process `pid` runs: it exists and is not a zombie waiting for
// whoever adopted it to reap it.
inline bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

// Waits up to five seconds for `pid` to stop running; false when it still runs.
inline bool ends_soon(pid_t pid) {
  for (int i = 0; i < 500 && running(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !running(pid);
}

}  // namespace quorvane::test
