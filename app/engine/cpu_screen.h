#pragma once
// The Tone and Half work of a render on the CPU, for software renderers, where the
// GPU programs are emulated on the same processor at many times the cost. The same
// arithmetic as the two programs, over rows threaded with oneTBB: each row depends
// only on its own pixels, so the result does not depend on the thread count. It
// carries every ink mode, sharpening, automatic levels, the tone curve, inversion, the
// underbase, every tile (nearest or linear, turned, flipped flow tiles), the image
// warps, the echoes and the zones. The warps' and zones' noise, the sines and the
// reads of 8-bit images are computed as the software renderer computes them (see
// shader_math.h), so results agree with the GPU's but for the dot-edge pixels where
// the two round an 8-bit density or a tile read differently.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/doc/doc.h"
#include "app/gpu/gpu.h"
#include "app/gpu/passes.h"
#include "core/field.h"

namespace quorvane::engine {

// Where the render's Tone and Half work runs.
enum class ScreenPath : std::uint8_t { Gpu, Cpu };

// The path for a QUORVANE_SCREEN value ("cpu" or "gpu" force one; anything else
// leaves the choice to the renderer) and a GL renderer string: the CPU on Mesa's
// software renderers (llvmpipe, softpipe, swrast), else the GPU.
ScreenPath screen_path_for(std::string_view forced, std::string_view renderer);
// The path for this process's environment and `gpu`'s renderer.
ScreenPath screen_path(const gpu::Gpu& gpu);
// Whether this process's environment forces a path (QUORVANE_SCREEN "cpu" or "gpu").
bool screen_path_forced();

// Everything the CPU screen reads besides the resampled image.
struct CpuScreen {
  gpu::ToneUniform tone;
  gpu::HalfUniform half;
  // the threshold tile of each channel, as built (the GPU holds them as half floats)
  std::array<std::shared_ptr<const quorvane_core::Tile>, 4> tiles;
  // spot separation table, RGBA8, lut_n^2 x lut_n (tone mode 2 only)
  std::vector<std::uint8_t> lut;
  std::uint32_t lut_w = 0;
  std::uint32_t lut_h = 0;
  std::vector<std::uint8_t> curve;  // the tone curve's 256 entries
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::uint32_t bytes_per_texel = 4;  // 1 for R8 work textures, else 4
  std::uint32_t tone_passes = 1;      // the Tone passes of the echoes, or 1
  // pattern B's tile when the zones are on
  std::shared_ptr<const quorvane_core::Tile> zone_tile;
};

// Whether the CPU screen carries a render with these records and this many Tone
// passes: every warp, echo and zone, with at least one pass.
bool cpu_screen_carries(const gpu::ToneUniform& tone, const gpu::HalfUniform& half, std::uint32_t tone_passes);
// Whether the CPU screen is the faster path for such a render on a software renderer:
// its warps, echoes and zones are computed one pixel at a time, slower than the
// renderer's own compiled programs, so only documents without them gain.
bool cpu_screen_faster(const gpu::ToneUniform& tone, const gpu::HalfUniform& half, std::uint32_t tone_passes);

// The CPU screen of `doc` at its render size with `tone` and `half` (built by the
// caller as the GPU passes would be), or nothing when it does not carry them or a
// tile has no values on the host.
std::optional<CpuScreen> cpu_screen_setup(const doc::Doc& doc, const gpu::ToneUniform& tone,
                                          const gpu::HalfUniform& half, std::uint32_t tone_passes);

// Tone and Half of `src` (the resampled image, w x h texels of bytes_per_texel bytes)
// and `blurred` (its blur, read only when sharpening): the densities into `tone` and
// the bitmap (0 or 255 per channel, in the work textures' format) into `bitmap`, both
// as large as `src`. Short buffers write nothing.
void run_cpu_screen(const CpuScreen& s, std::span<const std::uint8_t> src, std::span<const std::uint8_t> blurred,
                    std::span<std::uint8_t> tone, std::span<std::uint8_t> bitmap);

// The float of a half-float bit pattern.
float float_from_half(std::uint16_t h);

}  // namespace quorvane::engine
