#pragma once
// The end of the program on a failure that only a programming error or a
// broken built-in resource can cause: the short text (and the detail, when
// there is one) goes to the error stream and the process aborts.
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace quorvane_core {

[[noreturn]] inline void fatal(std::string_view text, std::string_view detail = {}) {
  if (detail.empty()) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  } else {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(text.size()), text.data(),
                 static_cast<int>(detail.size()), detail.data());
  }
  std::abort();
}

}  // namespace quorvane_core
