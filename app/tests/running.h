#pragma once
// Whether a process another test started still runs, whoever its parent is now.
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace quorvane::test {

// The state letter of the process or thread whose stat file is `stat_file` ('R'
// running, 'S' sleeping, 'Z' a zombie...); 0 once it is gone.
inline char stat_state(const std::string& stat_file) {
  std::ifstream stat(stat_file);
  std::string line;
  if (!std::getline(stat, line)) return 0;
  // after the name, which may hold anything, in parentheses
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
}

// True while the process `pid` runs: it exists and is not a zombie waiting for
// whoever adopted it to reap it.
inline bool running(pid_t pid) {
  const char state = stat_state("/proc/" + std::to_string(pid) + "/stat");
  return state != 0 && state != 'Z' && state != 'X';
}

// Waits up to five seconds for `pid` to stop running; false when it still runs.
inline bool ends_soon(pid_t pid) {
  for (int i = 0; i < 500 && running(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !running(pid);
}

}  // namespace quorvane::test
