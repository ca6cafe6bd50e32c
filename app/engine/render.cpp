#include "app/engine/render.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>
#include <utility>

#include "app/engine/half.h"
#include "app/engine/tone.h"
#include "app/gpu/log.h"
#include "app/gpu/passes.h"
#include "core/curve.h"
#include "core/inks.h"
#include "core/json/value.h"
#include "core/json/writer.h"
#include "core/output.h"
#include "core/params_json.h"
#include "core/pattern_mode.h"
#include "core/plates.h"
#include "core/saturate.h"

namespace quorvane::engine {
namespace {

using gpu::GpuTexture;
using gpu::PassKind;
using gpu::Sampler;
using gpu::TextureFormat;
using quorvane_core::sat_cast;
using quorvane_core::params::ImgParams;
using quorvane_core::params::pattern_mode;
using quorvane_core::params::PatternMode;
using quorvane_core::params::screens_from_image;

constexpr std::uint32_t lut_points = 24;
constexpr std::size_t curve_points = 256;
// Radii of the clean-up passes read from files: far above the panels' ranges (clean 3,
// choke 6, underbase choke 10), and a bound on the (2r + 1)^2 reads per pixel.
constexpr std::int32_t max_bitmap_radius = 32;

bool over_cpu_limit(std::uint32_t w, std::uint32_t h) { return std::uint64_t{w} * h > max_cpu_pixels; }

// round() halves away from zero, bounded to a radius the passes can afford.
std::int32_t bitmap_radius(float v) {
  return std::clamp(sat_cast<std::int32_t>(std::round(v)), -max_bitmap_radius, max_bitmap_radius);
}

std::array<float, 2> size_of(std::uint32_t w, std::uint32_t h) {
  return {static_cast<float>(w), static_cast<float>(h)};
}

// The state the steps of one render share.
struct Frame {
  gpu::Gpu& gpu;
  doc::Doc& doc;
  const ImgParams& img;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::uint32_t channels = 1;
  gpu::Program program = gpu::Program::Variant;
  // Memory ran out reading back what the CPU computes from (`RenderOutcome::lost`).
  bool lost = false;

  GpuTexture& work(std::size_t i) const { return *doc.work[i]; }
};

// Work textures 3 and 5 follow the output size and the channel count; 0 and 4 are
// made when a pass first needs them (the resampled image, the GPU's Tone passes, the
// clean-up passes), and 1 and 2 on the next sharpened render. A large texture costs
// its clearing, so the CPU screen reading the source itself never makes work[0], and
// without clean-up never makes work[4].
void size_work_textures(Frame& f) {
  doc::Doc& d = f.doc;
  const bool single = single_channel(f.img);
  if (d.work[3] && d.render_w == f.w && d.render_h == f.h && d.single_channel == single) return;
  const TextureFormat format = single ? TextureFormat::R8Unorm : TextureFormat::Rgba8Unorm;
  for (const std::size_t i : {3, 5}) d.work[i] = f.gpu.create_target(f.w, f.h, format);
  for (const std::size_t i : {0, 1, 2, 4}) d.work[i].reset();
  // a host command queued for the old textures may still use the old buffers, and
  // nothing orders it with commands on the new ones
  d.host_texels.reset();
  d.render_w = f.w;
  d.render_h = f.h;
  d.single_channel = single;
  d.bitmap_in_4 = false;
  d.bitmap_on_host = false;
  d.render_ready = false;
}

// Makes anew, from what the document keeps, the textures whose texels memory running
// out lost (`GpuTexture::lost`), the GPU's storage included: once memory is back, the
// render finds them whole. The source is uploaded again by `upload_source`.
void renew_lost(gpu::Gpu& gpu, doc::Doc& d) {
  const auto lost = [](const std::optional<GpuTexture>& t) { return t && t->lost(); };
  // all of them: `size_work_textures` makes them anew without work[3]
  if (std::any_of(d.work.begin(), d.work.end(), lost)) d.work[3].reset();
  if (lost(d.lut_tex)) d.lut_key.reset();
  if (lost(d.curve_tex)) d.curve_tex.reset();
  if (d.main_tile && d.main_tile->tile && d.main_tile->tex.lost())
    d.main_tile->tex = tile_texture(gpu, d.main_tile->tile);
  for (doc::PatternSlot& slot : d.slots) {
    if (slot.tile && lost(slot.tex)) slot.tex = tile_texture(gpu, slot.tile);
  }
}

// work[i], made at the size and format of the others when missing.
GpuTexture& made_work(Frame& f, std::size_t i) {
  doc::Doc& d = f.doc;
  if (!d.work[i]) d.work[i] = f.gpu.create_target(f.w, f.h, f.work(3).format);
  return *d.work[i];
}

GpuTexture& work_4(Frame& f) { return made_work(f, 4); }

void refresh_lut(Frame& f) {
  if (f.img.mode != "spot") return;
  doc::Doc& d = f.doc;
  std::string key = lut_key(f.img);
  if (d.lut_key == key) return;
  const std::vector<std::string> hexes = ink_hex_list(f.img.inks, 4);
  const std::string paper = underbase_channel(f.img) >= 0 ? "#FFFFFF" : f.img.paper;
  const quorvane_core::inks::InkLut lut = quorvane_core::inks::build_lut(hexes, paper, lut_points);
  GpuTexture tex = f.gpu.create_target(lut.width, lut.height, TextureFormat::Rgba8Unorm);
  f.gpu.write_texture(tex, lut.data);
  d.lut_key = std::move(key);
  d.lut_tex = std::move(tex);
  d.lut_n = lut_points;
}

void refresh_curve(Frame& f) {
  doc::Doc& d = f.doc;
  std::string key = curve_key(f.img);
  if (d.curve_key == key && d.curve_tex) return;
  const std::vector<std::uint8_t> table = quorvane_core::curve::curve_lut(f.img.curve, curve_points);
  GpuTexture tex = f.gpu.create_target(curve_points, 1, TextureFormat::R8Unorm);
  f.gpu.write_texture(tex, table);
  d.curve_key = std::move(key);
  d.curve_tex = std::move(tex);
}

// The main tile was built from its kept field for another cell size.
bool needs_retile(const Frame& f) {
  const auto& main = f.doc.main_tile;
  if (!main || main->is_flow || !main->tile || !main->field) return false;
  const float cell = cell_size(f.doc, f.gpu.max_texture_side());
  return std::fabs(main->tile->scale - cell * main->field->scale) > 1e-6f;
}

void resample(Frame& f) {
  const GpuTexture& src = *f.doc.source_tex;
  gpu::ResampleUniform u;
  u.size = size_of(f.w, f.h);
  u.src = size_of(src.w, src.h);
  u.gray = f.img.mode == "k" ? 1 : 0;
  u.samples = gpu::resample_samples(src.w, f.w);
  f.gpu.run_pass<PassKind::Resample>(u, std::array{src}, std::array{Sampler::LinearClamp}, made_work(f, 0));
}

std::vector<float> luminance(const Frame& f, std::span<const std::uint8_t> bytes) {
  const std::size_t n = std::size_t{f.w} * f.h;
  std::vector<float> luma(n, 0.0f);
  if (f.work(0).format == TextureFormat::R8Unorm) {
    for (std::size_t i = 0; i < std::min(n, bytes.size()); ++i) luma[i] = static_cast<float>(bytes[i]) / 255.0f;
    return luma;
  }
  for (std::size_t i = 0; i < std::min(n, bytes.size() / 4); ++i) {
    const std::uint8_t* p = bytes.data() + 4 * i;
    luma[i] = (0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]) / 255.0f;
  }
  return luma;
}

struct FlowStep {
  std::optional<FlowRequest> request;
  bool stop = false;  // no flow tile to screen with yet
};

FlowStep flow_step(Frame& f) {
  doc::Doc& d = f.doc;
  const bool flow_tile = d.main_tile && d.main_tile->is_flow;
  std::string key = flow_key(d, f.w, f.h);
  if (d.flow_tile_key == key && flow_tile) return {};
  FlowStep step;
  if (d.flow_job_key == key) {
    // a job for this key is in flight
  } else if (over_cpu_limit(f.w, f.h)) {
    d.flow_job_key.reset();
  } else {
    try {
      const std::vector<std::uint8_t> bytes = f.gpu.readback(f.work(0));
      step.request = FlowRequest{luminance(f, bytes), f.w, f.h, std::move(key)};
    } catch (const std::bad_alloc&) {
      f.lost = true;
      return {std::nullopt, true};
    }
  }
  // with a flow tile installed the render goes on with it while the new field is made
  step.stop = !flow_tile;
  return step;
}

// The Tone pass's blurred input: work[2] when sharpening, else work[0] itself.
const GpuTexture& sharpen(Frame& f) {
  if (!(f.img.sharpen > 0.0f)) return f.work(0);
  doc::Doc& d = f.doc;
  if (!d.work[1]) {
    d.work[1] = f.gpu.create_target(f.w, f.h, f.work(0).format);
    d.work[2] = f.gpu.create_target(f.w, f.h, f.work(0).format);
  }
  gpu::BlurUniform u;
  u.size = size_of(f.w, f.h);
  u.sigma = std::fmax(f.img.sharpR, 0.3f);
  u.r = gpu::blur_radius(u.sigma, 30);
  u.dir = {1.0f, 0.0f};
  f.gpu.run_pass<PassKind::Blur>(u, std::array{f.work(0)}, std::array{Sampler::NearestClamp}, f.work(1));
  u.dir = {0.0f, 1.0f};
  f.gpu.run_pass<PassKind::Blur>(u, std::array{f.work(1)}, std::array{Sampler::NearestClamp}, f.work(2));
  return f.work(2);
}

// Echo passes alternate between work[3] and work[4], each reading the other as the
// previous pass, so that the last one always writes work[3].
void tone_passes(Frame& f, const GpuTexture& blurred) {
  const std::uint32_t n = tone_pass_count(f.img);
  const doc::Doc& d = f.doc;
  const GpuTexture& lut = f.img.mode == "spot" && d.lut_tex ? *d.lut_tex : f.work(0);
  const GpuTexture& work4 = work_4(f);
  for (std::uint32_t i = 0; i < n; ++i) {
    const bool into_3 = (n - i) % 2 == 1;
    const GpuTexture& target = into_3 ? f.work(3) : work4;
    const GpuTexture& prev = into_3 ? work4 : f.work(3);
    const gpu::ToneUniform u = tone_uniform(d, i > 0);
    const std::array views{f.work(0), blurred, lut, *d.curve_tex, prev};
    f.gpu.run_pass<PassKind::Tone>(u, views, std::array{Sampler::LinearClamp}, target, f.program);
  }
}

// Error diffusion on the CPU, served from the document's cache when its key matches.
bool diffuse_step(Frame& f, const DitherHook& hook) {
  doc::Doc& d = f.doc;
  if (over_cpu_limit(f.w, f.h)) return false;
  std::string key = ed_key(d, f.w, f.h);
  const std::size_t pixels = std::size_t{f.w} * f.h;
  if (d.ed_key != key) {
    std::vector<std::uint8_t> out;
    try {
      const std::vector<std::uint8_t> tone = f.gpu.readback(f.work(3));
      const std::vector<std::uint8_t> rgba = to_rgba8(tone, f.w, f.h, f.work(3).format);
      if (hook) out = hook(rgba, f.w, f.h, f.channels);
    } catch (const std::bad_alloc&) {
      f.lost = true;
      return false;
    }
    if (out.size() != 4 * pixels) {
      // uploading it would read past its end, or leave part of the bitmap stale
      gpu::engine_log()->error("error diffusion returned {} bytes for {} x {} pixels ({} expected)", out.size(), f.w, f.h,
                          4 * pixels);
      return false;
    }
    d.ed_key = std::move(key);
    d.ed_bytes = std::move(out);
  }
  if (f.work(5).format == TextureFormat::R8Unorm) {
    f.gpu.write_texture(f.work(5), rgba_channel0(d.ed_bytes, 0, pixels));
  } else {
    f.gpu.write_texture(f.work(5), d.ed_bytes);
  }
  return true;
}

bool half_step(Frame& f) {
  const std::optional<HalfSetup> s = half_setup(f.doc, f.work(3));
  if (!s) return false;
  const std::array samplers{Sampler::NearestRepeat, Sampler::LinearRepeat, Sampler::NearestClamp};
  f.gpu.run_pass<PassKind::Half>(s->uniform, s->views, samplers, f.work(5), f.program);
  return true;
}

// Whether the resampled image would be the source's own colours: the output has the
// source's size (one bilinear sample at each texel's centre reads that texel), no
// grey conversion, and nothing else reads the resampled image (sharpening, flow).
bool resample_is_source(const Frame& f, PatternMode mode) {
  const doc::Source& src = *f.doc.source;
  return src.w == f.w && src.h == f.h && f.img.mode != "k" && !(f.img.sharpen > 0.0f) && mode != PatternMode::Flow &&
         src.pixels && src.pixels->size() >= std::size_t{4} * f.w * f.h;
}

// Tone and Half as one host command in the GPU thread's queue: the resampled image
// (and its blur) read back there, or the source's pixels when `from_source`, screened
// on the CPU, and the densities and the bitmap written into work[3] and work[5] for
// the passes after it. False, queuing nothing, when the CPU screen does not carry the
// document, or when it would be slower there and the path was not `forced`.
bool cpu_screen_step(Frame& f, const GpuTexture* blurred, bool from_source, bool forced) {
  const std::optional<HalfSetup> half = half_setup(f.doc, f.work(3));
  if (!half) return false;
  const gpu::ToneUniform tone = tone_uniform(f.doc, false);
  const std::uint32_t passes = tone_pass_count(f.img);
  if (!forced && !cpu_screen_faster(tone, half->uniform, passes)) return false;
  std::optional<CpuScreen> screen = cpu_screen_setup(f.doc, tone, half->uniform, passes);
  if (!screen) return false;
  doc::Doc& d = f.doc;
  if (!d.host_texels) d.host_texels = std::make_shared<gpu::HostTexels>();
  const std::array outputs{f.work(3), f.work(5)};
  if (from_source) {
    return f.gpu.run_host({}, outputs, d.host_texels,
                          [screen = std::move(*screen), pixels = d.source->pixels](gpu::HostTexels& t) {
                            run_cpu_screen(screen, *pixels, {}, t.outputs[0], t.outputs[1]);
                          });
  }
  const bool sharp = screen->tone.sharp > 0.0f;
  std::vector<GpuTexture> inputs{f.work(0)};
  if (sharp && blurred != nullptr) inputs.push_back(*blurred);
  const bool with_blur = inputs.size() > 1;
  return f.gpu.run_host(inputs, outputs, d.host_texels, [screen = std::move(*screen), with_blur](gpu::HostTexels& t) {
    run_cpu_screen(screen, t.inputs[0],
                   with_blur ? std::span<const std::uint8_t>(t.inputs[1]) : std::span<const std::uint8_t>(),
                   t.outputs[0], t.outputs[1]);
  });
}

// Clean, round and choke the bitmap, swapping the roles of work[5] and work[4] after
// each pass that writes the other one. Whether any pass ran.
bool clean_up(Frame& f) {
  gpu::MorphUniform m;
  m.r.fill(bitmap_radius(f.img.choke));
  const std::int32_t under = underbase_channel(f.img);
  if (under >= 0 && under < 4) m.r[static_cast<std::size_t>(under)] = -bitmap_radius(f.img.underChoke);
  const bool morph = std::any_of(m.r.begin(), m.r.end(), [](std::int32_t r) { return r != 0; });
  if (!(f.img.clean > 0.0f) && !(f.img.round > 0.0f) && !morph) {
    f.doc.bitmap_in_4 = false;
    return false;
  }
  GpuTexture* current = &f.work(5);
  GpuTexture* other = &work_4(f);
  const auto size = size_of(f.w, f.h);
  const std::array nearest{Sampler::NearestClamp};
  if (f.img.clean > 0.0f) {
    gpu::CleanUniform u;
    u.size = size;
    u.n = bitmap_radius(f.img.clean);
    f.gpu.run_pass<PassKind::Clean>(u, std::array{*current}, nearest, *other);
    std::swap(current, other);
  }
  if (f.img.round > 0.0f) {
    const float cell = cell_size(f.doc, f.gpu.max_texture_side());
    gpu::BlurUniform u;
    u.size = size;
    u.sigma = std::fmax(0.3f * cell * f.img.round, 0.35f);
    u.r = gpu::blur_radius(u.sigma, 24);
    u.dir = {1.0f, 0.0f};
    f.gpu.run_pass<PassKind::Blur>(u, std::array{*current}, nearest, *other);
    u.dir = {0.0f, 1.0f};
    u.thresh = 1;
    f.gpu.run_pass<PassKind::Blur>(u, std::array{*other}, nearest, *current);
  }
  if (morph) {
    m.size = size;
    f.gpu.run_pass<PassKind::Morph>(m, std::array{*current}, nearest, *other);
    std::swap(current, other);
  }
  f.doc.bitmap_in_4 = current != &f.work(5);
  return true;
}

void append_int(std::string& out, std::int64_t v) { out += std::to_string(v); }

}  // namespace

DitherHook dither_hook(const quorvane_core::dither::DitherParams& ed, std::int64_t seed) {
  return [ed, seed32 = static_cast<std::uint32_t>(seed)](std::span<const std::uint8_t> rgba, std::uint32_t w,
                                                         std::uint32_t h, std::uint32_t channels) {
    return quorvane_core::dither::diffuse(rgba, w, h, channels, ed, seed32);
  };
}

DitherHook dither_hook(const doc::Doc& doc) { return dither_hook(doc.state.pat.ed, doc.state.pat.seed); }

std::uint32_t channel_count(const ImgParams& img) { return quorvane_core::params::n_plates_total(img); }

bool single_channel(const ImgParams& img) { return channel_count(img) == 1 && img.mode != "spot"; }

float cell_size(const doc::Doc& doc, std::uint32_t max_texture_side) {
  return doc::view_unit_scales(doc, max_texture_side).cell;
}

std::uint32_t tone_pass_count(const ImgParams& img) {
  if (!img.echoOn) return 1;
  return static_cast<std::uint32_t>(std::clamp(sat_cast<std::int32_t>(std::round(img.echoN)), 1, 32)) + 1;
}

std::string lut_key(const ImgParams& img) {
  std::string key = "[";
  const std::vector<std::string> hexes = ink_hex_list(img.inks, 4);
  for (std::size_t i = 0; i < hexes.size(); ++i) {
    if (i > 0) key += ", ";
    quorvane_core::json::append_quoted(key, hexes[i]);
  }
  key += "]|";
  key += underbase_channel(img) >= 0 ? std::string("#FFFFFF") : img.paper;
  return key;
}

std::string curve_key(const ImgParams& img) {
  std::string key = "[";
  for (std::size_t i = 0; i < img.curve.size(); ++i) {
    if (i > 0) key += ", ";
    key += '[';
    quorvane_core::json::append_f32(key, img.curve[i][0]);
    key += ", ";
    quorvane_core::json::append_f32(key, img.curve[i][1]);
    key += ']';
  }
  key += ']';
  return key;
}

std::string flow_key(const doc::Doc& doc, std::uint32_t w, std::uint32_t h) {
  using quorvane_core::output::append_shortest;
  const auto& pat = doc.state.pat;
  const ImgParams& img = doc.state.img;
  std::string key;
  append_int(key, doc.source ? static_cast<std::int64_t>(doc.source->id) : 0);
  key += '|';
  append_int(key, w);
  key += '|';
  append_int(key, h);
  key += '|';
  key += img.mode;
  key += '|';
  key += quorvane_core::json::to_compact(pat.fl);
  key += '|';
  append_shortest(key, img.angle);
  key += '|';
  append_int(key, pat.seed);
  key += '|';
  key += img.scaleMode;
  key += '|';
  append_shortest(key, img.refW);
  return key;
}

std::string ed_key(const doc::Doc& doc, std::uint32_t w, std::uint32_t h) {
  const auto& pat = doc.state.pat;
  const auto& batch = doc.state.batch;
  std::string key;
  append_int(key, w);
  key += '|';
  append_int(key, h);
  key += '|';
  key += std::to_string(doc.source ? doc.source->id : 0);
  key += '|';
  key += quorvane_core::json::to_compact(doc.state.img);
  key += '|';
  key += quorvane_core::params::debug_text(pat.ed);
  key += '|';
  append_int(key, pat.seed);
  // The Tone pass also reads the animation state: the progress by its exact bits, so
  // that every frame of a timeline has its own key.
  char bits[16];
  std::snprintf(bits, sizeof bits, "|%08x|", std::bit_cast<std::uint32_t>(doc.anim_progress));
  key += bits;
  quorvane_core::json::append_f32(key, batch.animStagger);
  key += '|';
  quorvane_core::json::append_quoted(key, batch.animOrder);
  key += '|';
  quorvane_core::json::append_quoted(key, batch.animEase);
  return key;
}

std::vector<std::uint8_t> to_rgba8(std::span<const std::uint8_t> bytes, std::uint32_t w, std::uint32_t h,
                                   TextureFormat format) {
  if (format != TextureFormat::R8Unorm) return {bytes.begin(), bytes.end()};
  const std::size_t n = std::size_t{w} * h;
  std::vector<std::uint8_t> out(4 * n, 0);
  for (std::size_t i = 0; i < std::min(n, bytes.size()); ++i) {
    out[4 * i] = bytes[i];
    out[4 * i + 3] = 255;
  }
  return out;
}

std::vector<std::uint8_t> rgba_channel0(std::span<const std::uint8_t> rgba, std::size_t from, std::size_t to) {
  std::vector<std::uint8_t> out;
  if (to <= from) return out;
  out.reserve(to - from);
  for (std::size_t i = from; i < to; ++i) out.push_back(4 * i < rgba.size() ? rgba[4 * i] : 0);
  return out;
}

std::vector<std::string> ink_hex_list(std::span<const quorvane_core::params::Ink> inks, std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < std::min(n, inks.size()); ++i) out.push_back(inks[i].hex);
  return out;
}

void upload_source(gpu::Gpu& gpu, doc::Doc& doc) {
  if (!doc.source) {
    doc.source_tex.reset();
    return;
  }
  const doc::Source& src = *doc.source;
  if (doc.source_tex && doc.source_tex_id == src.id && !doc.source_tex->lost()) return;
  doc.source_tex = gpu.upload_rgba(src.w, src.h, src.pixels);
  doc.source_tex_id = src.id;
}

std::optional<PatternMode> cpu_limited_mode(const doc::Doc& doc, std::uint32_t max_side) {
  const PatternMode mode = pattern_mode(doc.state.pat);
  if (!doc.source || !screens_from_image(mode)) return std::nullopt;
  const doc::OutputSize size = doc::output_size(doc, max_side);
  if (!over_cpu_limit(size.w, size.h)) return std::nullopt;
  return mode;
}

gpu::GpuTexture tile_texture(gpu::Gpu& gpu, const std::shared_ptr<const quorvane_core::Tile>& tile) {
  return gpu.upload_tile(static_cast<std::uint32_t>(tile->w), static_cast<std::uint32_t>(tile->h),
                         std::shared_ptr<const std::vector<float>>(tile, &tile->data));
}

RenderOutcome render_document(gpu::Gpu& gpu, doc::Doc& doc, const DitherHook& hook, const RenderOptions& options) {
  renew_lost(gpu, doc);
  upload_source(gpu, doc);
  const PatternMode mode = pattern_mode(doc.state.pat);
  const bool needs_tile = !screens_from_image(mode);
  if (!doc.source_tex || (needs_tile && !doc.main_tile)) {
    doc.render_ready = false;
    return {};
  }
  ++doc.render_serial;

  const doc::OutputSize size = doc::output_size(doc, gpu.max_texture_side());
  Frame f{gpu, doc, doc.state.img, size.w, size.h, channel_count(doc.state.img),
          options.variants ? gpu::Program::Variant : gpu::Program::General};
  size_work_textures(f);
  refresh_lut(f);
  refresh_curve(f);
  RenderOutcome outcome;
  outcome.retile = needs_retile(f);
  const ScreenPath path = options.screen ? *options.screen : screen_path(gpu);
  const bool diffused = mode == PatternMode::ErrorDiffusion;
  const bool from_source =
      path == ScreenPath::Cpu && !diffused && options.screen_from_source && resample_is_source(f, mode);
  if (!from_source) resample(f);
  if (mode == PatternMode::Flow) {
    FlowStep step = flow_step(f);
    outcome.flow = std::move(step.request);
    outcome.lost = f.lost;
    if (step.stop) {
      doc.render_ready = false;
      return outcome;
    }
  }
  const GpuTexture* blurred = from_source ? nullptr : &sharpen(f);
  const bool forced = options.screen.has_value() || screen_path_forced();
  doc.screened_on_cpu = path == ScreenPath::Cpu && !diffused && cpu_screen_step(f, blurred, from_source, forced);
  bool screened = doc.screened_on_cpu;
  if (!screened) {
    if (from_source) {
      // the GPU passes read the resampled image after all (sharpening is off here)
      resample(f);
      blurred = &f.work(0);
    }
    tone_passes(f, *blurred);
    screened = diffused ? diffuse_step(f, hook) : half_step(f);
  }
  if (!screened) {
    doc.render_ready = false;
    doc.bitmap_on_host = false;
    outcome.lost = f.lost;
    return outcome;
  }
  const bool cleaned = clean_up(f);
  doc.bitmap_on_host = doc.screened_on_cpu && !cleaned;
  doc.render_ready = true;
  return outcome;
}

}  // namespace quorvane::engine
