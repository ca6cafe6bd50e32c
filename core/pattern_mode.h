#pragma once
// The pattern generators. The pattern settings name their generator by a short text
// ("rd", "ln", ...), which files keep as it is; code outside the file formats asks
// this classifier what a text means instead of comparing texts itself.
#include <cstdint>
#include <string_view>

#include "core/params.h"

namespace quorvane_core::params {

enum class PatternMode : std::uint8_t {
  ReactionDiffusion,  // "rd"
  Lines,              // "ln": line screens
  Spirals,            // "sp"
  Rocker,             // "bc": mezzotint rocker
  Flow,               // "fl": flow lines traced over the image
  Am,                 // "am": AM cells or Bayer
  ErrorDiffusion,     // "ed"
  BlueNoise,          // "bn"
  Custom,             // "cu": the user's own tile
  Unknown,            // any other text, other letter cases included
};

// The generator `text` names, compared exactly.
PatternMode pattern_mode(std::string_view text);
// The generator of `pat`.
inline PatternMode pattern_mode(const PatParams& pat) { return pattern_mode(pat.mode); }

// The text files hold for `mode`; empty for Unknown.
std::string_view pattern_mode_text(PatternMode mode);

// Error diffusion and flow lines screen from the image itself: no pattern job builds
// their threshold tile (flow lines get theirs from the render's flow job).
bool screens_from_image(PatternMode mode);

}  // namespace quorvane_core::params
