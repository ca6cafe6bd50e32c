#pragma once
// A collection file of `count` small presets, as another program may export them: ids
// "i0", "i1" ..., names "P0", "P1" ..., pattern settings of three keys (some 75 bytes each,
// 3 MB for 40,000).
#include <cstddef>
#include <string>

namespace quorvane::test {

inline std::string many_presets(std::size_t count) {
  std::string text = R"({"app":"elsewhere","collection":[)";
  for (std::size_t k = 0; k < count; ++k) {
    text += (k ? "," : "") + std::string(R"({"id":"i)") + std::to_string(k) + R"(","name":"P)" + std::to_string(k) +
            R"(","scope":"pat","pat":{"mode":"ln"}})";
  }
  return text + "]}";
}

}  // namespace quorvane::test
