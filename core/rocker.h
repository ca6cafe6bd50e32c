#pragma once
// Mezzotint rocker: rows of elongated dots laid by many rocker passes.
#include <string>

namespace quorvane_core::rocker {

struct RockerParams {
  std::string preset = "classic";  // informative; the generator does not read it
  float passes = 24.0f;
  float pitch = 4.0f;
  float bite = 1.0f;
  float width = 0.32f;
  float elong = 1.6f;
  float jitter = 0.25f;
  float depthVar = 0.35f;
  bool operator==(const RockerParams&) const = default;
};

}  // namespace quorvane_core::rocker
