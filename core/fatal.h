#pragma once
// The end of the program on a failure that only a programming error or a
// broken built-in resource can cause: the short text goes to the error
// stream and the process aborts.
#include <cstdio>
#include <cstdlib>

namespace quorvane_core {

[[noreturn]] inline void fatal(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  std::abort();
}

}  // namespace quorvane_core
