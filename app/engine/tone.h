#pragma once
// The tone pass's uniform record built from a document: how the image settings, the
// source's levels and the animation state reach the Tone program.
#include <array>
#include <cstdint>
#include <string_view>

#include "app/doc/doc.h"
#include "app/gpu/passes.h"

namespace quorvane::engine {

using quorvane_core::params::ImgParams;

// The text settings the Tone program reads as numbers. Text is compared exactly;
// anything not listed takes the table's fallback.
enum class CodeTable : std::uint8_t {
  Mirror,     // "x" 1, "y" 2, "xy" 3, "kaleido" 4, else 0 (off)
  Polar,      // "wrap" 1, "unwrap" 2, else 0 (off)
  SliceDir,   // "v" 1, "g" 2, else 0 (horizontal)
  SliceLaw,   // "ramp" 1, "zigzag" 2, else 0 (random)
  CellEdge,   // "wrap" 1, "paper" 2, else 0 (stretch)
  EchoMode,   // "max" 0, "add" 1, else 2 (nested picture)
  AnimOrder,  // "index" 0, "random" 2, else 1 (from the centre)
  WarpStage,  // "mirror" 0, "polar" 1, "cells" 2, "slices" 3, else 4 (flow)
};

// The code of `text` in `table`.
float text_code(CodeTable table, std::string_view text);

// Stage codes of the cleaned warp order, first stage first.
std::array<float, 5> warp_codes(const ImgParams& img);

// 0 one ink ("k"); 3 tone bands ("spot" with `sep` "tone", or not "color" over a grey
// source); 2 separation table (other "spot"); 1 four colours (any other ink mode).
std::int32_t tone_mode(const ImgParams& img, const doc::Source* source);

// The channel of the white underbase (right after the last ink plate), or -1 when the
// underbase does not apply.
std::int32_t underbase_channel(const ImgParams& img);

// The record of one Tone pass of `doc` at its render size; `echo_pass` is false for
// the first pass of an echo sequence and true for the later ones.
gpu::ToneUniform tone_uniform(const doc::Doc& doc, bool echo_pass);

}  // namespace quorvane::engine
