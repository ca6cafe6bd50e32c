#include "app/gpu/passes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "core/saturate.h"

namespace quorvane::gpu {

std::int32_t resample_samples(std::uint32_t source_w, std::uint32_t output_w) {
  const std::uint32_t out = std::max(output_w, 1u);
  const std::uint32_t ratio = source_w / out + (source_w % out != 0 ? 1u : 0u);
  return static_cast<std::int32_t>(std::clamp(ratio, 1u, 8u));
}

std::int32_t blur_radius(float sigma, std::int32_t max_r) {
  return std::clamp(quorvane_core::sat_cast<std::int32_t>(std::ceil(3.0f * sigma)), 0, std::max(max_r, 0));
}

std::int32_t half_zone_code(std::string_view zone_mode) {
  static constexpr std::array<std::pair<std::string_view, std::int32_t>, 6> codes = {{
      {"slices", 1}, {"bands", 2}, {"tones", 3}, {"split", 4}, {"radial", 5}, {"wave", 6}}};
  for (const auto& [text, code] : codes) {
    if (text == zone_mode) return code;
  }
  return 0;
}

}  // namespace quorvane::gpu
