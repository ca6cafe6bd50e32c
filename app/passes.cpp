/*
 * Maps a zone mode name to its integer code, 1 through 6, by a linear search of a fixed table; any
 * other name gives 0.
 */
#include "app/passes.h"

#include <array>
#include <utility>

namespace quorvane::gpu {

std::int32_t half_zone_code(std::string_view zone_mode) {
  static constexpr std::array<std::pair<std::string_view, std::int32_t>, 6> codes = {{
      {"slices", 1}, {"bands", 2}, {"tones", 3}, {"split", 4}, {"radial", 5}, {"wave", 6}}};
  for (const auto& [text, code] : codes) {
    // The match is exact and case-sensitive, so "Bands" yields 0.
    if (text == zone_mode) return code;
  }
  return 0;
}

}  // namespace quorvane::gpu
