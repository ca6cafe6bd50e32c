#pragma once
// Whether this machine was announced as one without a GPU (QUORVANE_GPU=none). GPU
// tests skip only then; anywhere else they run, and fail when no context can be had.
#include <cstdlib>
#include <string_view>

namespace quorvane::test {

inline bool told_no_gpu() {
  const char* v = std::getenv("QUORVANE_GPU");
  return v != nullptr && std::string_view(v) == "none";
}

}  // namespace quorvane::test
