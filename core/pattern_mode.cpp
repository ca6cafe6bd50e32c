/*
 * Maps between the generator enum and its file text through one nine-row table that both lookups
 * scan in order, and marks which generators screen from the image.
 */
#include "core/pattern_mode.h"

#include <array>
#include <utility>

namespace quorvane_core::params {
namespace {

constexpr std::array<std::pair<PatternMode, std::string_view>, 9> kTexts{{
    {PatternMode::ReactionDiffusion, "rd"},
    {PatternMode::Lines, "ln"},
    {PatternMode::Spirals, "sp"},
    {PatternMode::Rocker, "bc"},
    {PatternMode::Flow, "fl"},
    {PatternMode::Am, "am"},
    {PatternMode::ErrorDiffusion, "ed"},
    {PatternMode::BlueNoise, "bn"},
    {PatternMode::Custom, "cu"},
}};

}  // namespace

PatternMode pattern_mode(std::string_view text) {
  for (const auto& [mode, t] : kTexts)
    if (t == text) return mode;
  // A text with no row, such as "RD" or an empty text, gives Unknown.
  return PatternMode::Unknown;
}

std::string_view pattern_mode_text(PatternMode mode) {
  for (const auto& [m, t] : kTexts)
    if (m == mode) return t;
  // Unknown has no row, so it yields an empty view.
  return {};
}

bool screens_from_image(PatternMode mode) {
  return mode == PatternMode::ErrorDiffusion || mode == PatternMode::Flow;
}

}  // namespace quorvane_core::params
