#pragma once
// The render of a document: its parameters and source image turned, on the GPU, into
// the tone densities (one ink coverage per channel, `work[3]`) and the screened plate
// bitmap (one bit per channel, 0 or 255 in an 8-bit channel, `work[4]` or `work[5]`).
// The frame is a list of named steps over the document's work textures, which live
// as long as the output size and the channel count stay. What it cannot do at once (a
// flow-line field, a tile rebuilt at a new cell size) it asks for in its outcome.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/doc/doc.h"
#include "app/engine/cpu_screen.h"
#include "app/gpu/gpu.h"
#include "core/dither.h"
#include "core/params.h"
#include "core/pattern_mode.h"

namespace quorvane::engine {

// A request for the flow-line field of the current image.
struct FlowRequest {
  std::vector<float> luma;  // w * h luminances in 0..1, row-major, top row first
  std::size_t w = 0;        // the output size
  std::size_t h = 0;
  std::string key;  // the flow key the resulting tile will carry
  bool operator==(const FlowRequest&) const = default;
};

// What a render asks its caller to start.
struct RenderOutcome {
  std::optional<FlowRequest> flow;  // the flow-line field is missing or stale
  bool retile = false;              // the main tile was built for another cell size
  // Memory ran out reading back what the flow field or error diffusion is computed
  // from (its texels lost, or no memory for them): nothing was screened.
  bool lost = false;
  bool operator==(const RenderOutcome&) const = default;
};

// Error diffusion for pattern mode "ed": (RGBA8 bytes, 4 per pixel, row-major; width;
// height; channels in use) -> RGBA8 bytes of the same size, each screened channel 0 or
// 255. Runs synchronously on the rendering thread.
using DitherHook = std::function<std::vector<std::uint8_t>(std::span<const std::uint8_t> rgba, std::uint32_t w,
                                                           std::uint32_t h, std::uint32_t channels)>;

// The hook every caller hands to `render_document`: `quorvane_core::dither::diffuse`
// of its arguments with `ed` and the low 32 bits of `seed` (both copied). It has no
// other effect and does not fail.
DitherHook dither_hook(const quorvane_core::dither::DitherParams& ed, std::int64_t seed);
// The same with the document's own `ed` record and pattern seed.
DitherHook dither_hook(const doc::Doc& doc);

// Pixel count above which neither a flow field nor error diffusion is computed.
inline constexpr std::uint64_t max_cpu_pixels = 8'000'000;

// The pattern mode of `doc` when its output size (on a device whose textures are at
// most `max_side` wide) is over `max_cpu_pixels` and the mode screens from a field the
// CPU computes: error diffusion, which then screens nothing, or flow lines, whose field
// is then not computed. None otherwise, and without a source.
std::optional<quorvane_core::params::PatternMode> cpu_limited_mode(const doc::Doc& doc, std::uint32_t max_side);

// Makes `source_tex` hold the document's source (uploaded once per source id, and again
// once its texels were lost), or drops it when there is no source. Thread that owns the
// document.
void upload_source(gpu::Gpu& gpu, doc::Doc& doc);

// The texture of a threshold tile, its values converted on the GPU thread (a large tile
// takes milliseconds there).
gpu::GpuTexture tile_texture(gpu::Gpu& gpu, const std::shared_ptr<const quorvane_core::Tile>& tile);

// How a render runs its Tone and Half work; every choice gives the same plates (the
// CPU's up to rare dot-edge pixels).
struct RenderOptions {
  // A path given (or forced by the environment) is taken for every document; none:
  // `screen_path` of the GPU, where documents with warps, echoes or zones keep the
  // GPU's programs (see `cpu_screen_faster`).
  std::optional<ScreenPath> screen;
  bool variants = true;              // false: the general programs
  // The CPU screen reads the source's pixels where resampling would not change them;
  // false: it always reads the resampled image back.
  bool screen_from_source = true;
};

// Renders `doc` on the calling thread (never the GPU thread), which must own the
// document: the work is queued on the GPU thread, in order, and this returns without
// waiting for it, except for the flow field's and error diffusion's readbacks. Memory
// that runs out on the GPU thread loses the texels of the textures in question
// (`GpuTexture::lost`): the bitmap made from them is lost too. Sets
// `render_ready` only when a complete bitmap of the current parameters will exist
// once the queued work has run. `hook` is called at most once, only in pattern mode
// "ed", and only when its cached result does not match the document. On the CPU
// path the Tone and Half work is one host command in the GPU thread's queue (see
// `Gpu::run_host`), so it does not block the calling thread either.
RenderOutcome render_document(gpu::Gpu& gpu, doc::Doc& doc, const DitherHook& hook, const RenderOptions& options = {});

// Channels of the render: the plates of the ink mode plus the white underbase.
std::uint32_t channel_count(const quorvane_core::params::ImgParams& img);
// Whether the work textures hold one channel (R8Unorm): one channel in total, except in
// ink mode "spot", whose colour image must reach the separation.
bool single_channel(const quorvane_core::params::ImgParams& img);

// Size of one screen cell in output pixels.
float cell_size(const doc::Doc& doc, std::uint32_t max_texture_side);

// The number of Tone passes: 1, or with echoes round(echoN) clamped to 1..32, plus 1.
std::uint32_t tone_pass_count(const quorvane_core::params::ImgParams& img);

// Cache keys: equal exactly when the cached result would be equal.
// Ink-separation table: the first four ink colours and the paper.
std::string lut_key(const quorvane_core::params::ImgParams& img);
// Tone curve: its points.
std::string curve_key(const quorvane_core::params::ImgParams& img);
// Flow field: source, output size, ink mode, flow settings, angle, seed, scale mode.
std::string flow_key(const doc::Doc& doc, std::uint32_t w, std::uint32_t h);
// Error diffusion: output size, source, image settings, dither settings, seed, and the
// animation inputs of the Tone pass.
std::string ed_key(const doc::Doc& doc, std::uint32_t w, std::uint32_t h);

// A read-back work texture as RGBA8: an R8Unorm texel v becomes (v, 0, 0, 255); any
// other format is copied as it is.
std::vector<std::uint8_t> to_rgba8(std::span<const std::uint8_t> bytes, std::uint32_t w, std::uint32_t h,
                                   gpu::TextureFormat format);
// Byte 0 of each RGBA8 pixel from `from` up to (not including) `to`; empty when to <= from.
std::vector<std::uint8_t> rgba_channel0(std::span<const std::uint8_t> rgba, std::size_t from, std::size_t to);
// The hex texts of the first min(n, inks.size()) inks, in order.
std::vector<std::string> ink_hex_list(std::span<const quorvane_core::params::Ink> inks, std::size_t n);

}  // namespace quorvane::engine
