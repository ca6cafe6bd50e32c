// Program entry: the command-line modes come first; anything else opens the window.
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "app/io/process.h"
#include "app/shell/memory.h"
#include "app/shell/modes.h"
#include "app/shell/version.h"

int main(int argc, char** argv) {
  quorvane::shell::reuse_large_buffers();
  // A child that exits early must not end the program through a write to its pipe.
  quorvane::process::ignore_sigpipe();
  const std::vector<std::string_view> args(argv, argv + argc);
  if (const std::optional<int> status = quorvane::shell::run_mode(args, stdout, stderr)) return *status;
  std::fprintf(stderr, "%s: the window is not available in this build yet; try --version\n",
               quorvane::version_line().c_str());
  return 1;
}
