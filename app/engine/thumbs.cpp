/*
 * Makes the pictures for preset thumbnails and for the tile preview, and caches the thumbnails. A
 * thumbnail is found in the in-memory texture map, or in its PNG cache file, or it is made by a
 * launched worker. The worker renders under a shared gate, writes the cache file and sends the
 * pixels on a channel, which `poll` drains into textures on the interface thread. Textures are
 * uploaded with a fence future, and a texture is handed out as drawable only after its fence has
 * arrived, so a frame never blocks on the GPU thread.
 */
#include "app/engine/thumbs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <system_error>
#include <utility>

#include "app/engine/masks.h"
#include "app/engine/pattern_tile.h"
#include "app/engine/render.h"
#include "core/build_tile.h"
#include "core/codec.h"
#include "core/flow.h"
#include "core/params_json.h"
#include "core/pattern_mode.h"
#include "core/siphash.h"

namespace quorvane::engine::thumbs {
namespace {

using quorvane_core::params::pattern_mode;
using quorvane_core::params::pattern_mode_text;
using quorvane_core::params::PatternMode;
using quorvane_core::params::screens_from_image;

// Ink and paper colours as RGBA, fully opaque; `repeat_tile` copies one of them into each output
// pixel.
constexpr std::array<std::uint8_t, 4> kInk{16, 18, 16, 255};
constexpr std::array<std::uint8_t, 4> kPaper{255, 255, 255, 255};

// W x H pixels, each inked where `inked(tile value, x)` holds for the tile repeated
// at one cell per pixel; paper everywhere when the tile is empty or short.
template <class Inked>
std::vector<std::uint8_t> repeat_tile(std::span<const float> values, std::size_t tw, std::size_t th,
                                      std::uint32_t W, std::uint32_t H, Inked inked) {
  std::vector<std::uint8_t> out(std::size_t{4} * W * H);
  // A zero side or a short value span would index outside `values`, so the picture then stays all
  // paper.
  const bool usable = tw != 0 && th != 0 && values.size() >= tw * th;
  for (std::uint32_t y = 0; y < H; ++y) {
    for (std::uint32_t x = 0; x < W; ++x) {
      // Cell lookup wraps both axes: with tw = 4, x = 5 reads tile column 1. The predicate also
      // gets x, so a threshold can vary across the width.
      const bool ink = usable && inked(values[(y % th) * tw + (x % tw)], x);
      std::copy_n((ink ? kInk : kPaper).begin(), 4, out.begin() + (std::size_t{y} * W + x) * 4);
    }
  }
  return out;
}

// Writes all of `bytes` to `fd`; false on any failure.
bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // A write may take fewer bytes than asked; the loop sends the rest from where it stopped.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A result of zero counts as failure too, so the loop cannot spin forever without making
    // progress.
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string thumb_key(const PatParams& pattern) {
  // Seed and `_preset` are cleared on a copy before serialising, so settings that differ only in
  // them hash to the same key.
  PatParams p = pattern;
  p.seed = 1;
  p._preset.reset();
  std::string text = quorvane_core::json::to_compact(p);
  // The hash covers the JSON text followed by this 0xFF byte; the returned key is the hex digest
  // alone.
  text += '\xFF';
  const std::uint64_t h = quorvane_core::siphash13(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  char hex[17];
  // `%016llx` zero-pads to exactly 16 digits; `hex` holds 17 chars for the terminator.
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

PatParams thumb_pattern(const PatParams& pattern) {
  PatParams p = pattern;
  p.seed = 1;
  // Tile sides are clamped to 32..160; for example, w = 500 becomes 160 and w = 8 becomes 32.
  p.w = std::clamp<std::uint32_t>(p.w, 32, 160);
  p.h = std::clamp<std::uint32_t>(p.h, 32, 160);
  // Only reaction-diffusion gets its time capped at 6; other modes keep their time unchanged.
  if (pattern_mode(p) == PatternMode::ReactionDiffusion) p.time = std::fmin(p.time, 6.0f);
  return p;
}

std::vector<std::uint8_t> tile_ramp_preview(std::span<const float> values, std::size_t tw, std::size_t th,
                                            std::uint32_t W, std::uint32_t H) {
  const float width = static_cast<float>(W);
  // Cell centre thresholds: with W = 120, column 0 inks values below about 0.004 and column 119
  // inks values below about 0.996.
  return repeat_tile(values, tw, th, W, H,
                     [width](float v, std::uint32_t x) { return v < (static_cast<float>(x) + 0.5f) / width; });
}

std::vector<std::uint8_t> tile_mosaic_preview(std::span<const float> values, std::size_t tw, std::size_t th,
                                              std::uint32_t W, std::uint32_t H) {
  return repeat_tile(values, tw, th, W, H, [](float v, std::uint32_t) { return v < 0.5f; });
}

// The pixel count handed to `composite` is the byte count divided by 4; trailing bytes past a
// whole pixel are not counted.
std::vector<std::uint8_t> rgba_to_rgb(std::span<const std::uint8_t> rgba) { return composite(rgba, rgba.size() / 4); }

std::filesystem::path thumb_cache_path(const std::filesystem::path& folder, std::string_view key) {
  std::error_code ignored;
  // Folder creation errors are dropped here; a missing folder only shows later, when the temporary
  // file cannot be made.
  std::filesystem::create_directories(folder, ignored);
  return folder / (std::string(key) + ".png");
}

bool write_thumb_file(const std::filesystem::path& folder, std::string_view key, std::span<const std::uint8_t> rgba) {
  // Anything other than exactly thumb_w x thumb_h RGBA is refused before encoding.
  if (rgba.size() != std::size_t{4} * thumb_w * thumb_h) return false;
  const auto png = quorvane_core::codec::png_encode(thumb_w, thumb_h, quorvane_core::codec::kRgb, 8,
                                                    rgba_to_rgb(rgba), std::nullopt);
  if (!png) return false;
  // Computing the target first also creates the folder, which `mkstemp` below needs in order to
  // place its file there.
  const std::filesystem::path target = thumb_cache_path(folder, key);
  // The temporary file sits in the same folder, so the rename stays within one file system; the
  // leading dot and `XXXXXX` suffix give a hidden, unique name that `mkstemp` fills in place
  // through `temp.data()`.
  std::string temp = (folder / ("." + std::string(key) + ".png.XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  const bool written = write_all(fd, *png);
  const bool closed = ::close(fd) == 0;
  // Close errors count as failure, because data may not be on disk until the close succeeds; on
  // any failure the temporary file is removed and the target is left untouched.
  if (!written || !closed || std::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

std::optional<Picture> read_thumb_file(const std::filesystem::path& folder, std::string_view key,
                                       const ThumbSetup& setup, bool* left_alone) {
  if (!setup.load) return std::nullopt;
  CacheFile file = setup.load(folder / (std::string(key) + ".png"));
  // `left_alone` is reported even when the picture is rejected below, so a file kept aside is not
  // overwritten later.
  if (left_alone != nullptr) *left_alone = file.left_alone;
  std::optional<Picture>& pic = file.picture;
  if (!pic || pic->width != thumb_w || pic->height != thumb_h ||
      pic->pixels.size() != std::size_t{4} * thumb_w * thumb_h) {
    return std::nullopt;
  }
  return pic;
}

Picture thumb_source(const Picture& demo) {
  constexpr std::uint32_t ow = 2 * thumb_w;
  constexpr std::uint32_t oh = 2 * thumb_h;
  const std::uint32_t w = demo.width;
  const std::uint32_t h = demo.height;
  Picture out{ow, oh, std::vector<std::uint8_t>(std::size_t{4} * ow * oh, 255)};
  if (w == 0 || h == 0 || demo.pixels.size() < std::size_t{4} * w * h) return out;
  const float fw = static_cast<float>(w);
  const float fh = static_cast<float>(h);
  // Crop of aspect 240:144 centred in the source: c is the crop height and d the crop width. For a
  // 1000 x 1000 demo, c = min(600, 1000) = 600 and d = 1000, so x0 = 0 and y0 = 200.
  const float c = std::fmin(fw * 144.0f / 240.0f, fh);
  const float d = std::fmin(c * 240.0f / 144.0f, fw);
  const float x0 = (fw - d) / 2.0f;
  const float y0 = (fh - c) / 2.0f;
  // [first, end) of source rows or columns covered by output cell i of n over `span`
  const auto cover = [](float origin, float span, std::uint32_t i, std::uint32_t n, std::uint32_t limit) {
    const auto at = [&](std::uint32_t k) {
      return static_cast<std::uint32_t>(origin + span * static_cast<float>(k) / static_cast<float>(n));
    };
    // First is clamped to limit - 1 and end is kept above first, so every cell covers at least one
    // source pixel and `count` below is never zero.
    const std::uint32_t first = std::min(at(i), limit - 1);
    return std::pair{first, std::min(std::max(at(i + 1), first + 1), limit)};
  };
  for (std::uint32_t r = 0; r < oh; ++r) {
    // Rows, in the 1000 x 1000 example: output row 0 spans source rows 200 to 204, because 200 +
    // 600/144 truncates to 204.
    const auto [y_first, y_end] = cover(y0, c, r, oh, h);
    for (std::uint32_t k = 0; k < ow; ++k) {
      const auto [x_first, x_end] = cover(x0, d, k, ow, w);
      std::array<std::uint64_t, 3> sum{};
      for (std::uint32_t y = y_first; y < y_end; ++y) {
        for (std::uint32_t x = x_first; x < x_end; ++x) {
          const std::uint8_t* px = &demo.pixels[(std::size_t{y} * w + x) * 4];
          for (int ch = 0; ch < 3; ++ch) sum[ch] += px[ch];
        }
      }
      const std::uint64_t count = std::uint64_t{y_end - y_first} * (x_end - x_first);
      std::uint8_t* o = &out.pixels[(std::size_t{r} * ow + k) * 4];
      // Integer division truncates the mean; alpha stays 255 from the fill.
      for (int ch = 0; ch < 3; ++ch) o[ch] = static_cast<std::uint8_t>(sum[ch] / count);
    }
  }
  return out;
}

std::vector<std::uint8_t> mask_thumbnail(std::span<const std::uint8_t> mask, std::uint32_t w, std::uint32_t h,
                                         std::uint32_t ow, std::uint32_t oh) {
  std::vector<std::uint8_t> out(std::size_t{4} * ow * oh);
  for (std::uint32_t y = 0; y < oh; ++y) {
    for (std::uint32_t x = 0; x < ow; ++x) {
      std::uint32_t sum = 0;
      std::uint32_t count = 0;
      for (const std::uint32_t sy : {2 * y, 2 * y + 1}) {
        for (const std::uint32_t sx : {2 * x, 2 * x + 1}) {
          // Block pixels past the mask's edge or beyond its data are skipped, so an odd-sized edge
          // averages fewer bytes.
          if (sx >= w || sy >= h || std::size_t{sy} * w + sx >= mask.size()) continue;
          sum += mask[std::size_t{sy} * w + sx];
          ++count;
        }
      }
      // o runs from 0 for all ink to 1 for all paper; `max(count, 1)` gives 0 for a block with no
      // pixels inside.
      const float o = static_cast<float>(sum) / (static_cast<float>(std::max(count, 1u)) * 255.0f);
      const auto level = [o](float scale, float base) {
        return static_cast<std::uint8_t>(std::min(static_cast<std::uint32_t>(o * scale + base), 255u));
      };
      std::uint8_t* px = &out[(std::size_t{y} * ow + x) * 4];
      // Linear map from the ink colour to white: o = 0 gives (16, 18, 16) and o = 1 gives 255. For
      // o = 0.5, red and blue get 135 and green gets 136.
      px[0] = px[2] = level(239.0f, 16.0f);
      px[1] = level(237.0f, 18.0f);
      px[3] = 255;
    }
  }
  return out;
}

quorvane_core::Result<void> render_until_stable(gpu::Gpu& gpu, doc::Doc& doc) {
  using quorvane_core::fail;
  // the hook keeps the settings of the document as it was asked to render
  const DitherHook hook = dither_hook(doc);
  const std::uint32_t max_side = gpu.max_texture_side();
  bool asked = false;
  // Each pass may ask for one more piece of work, a flow field or a rebuilt tile, which is done
  // here before the next pass renders with it.
  for (int pass = 0; pass < 3; ++pass) {
    RenderOutcome outcome = render_document(gpu, doc, hook);
    if (outcome.lost) return quorvane_core::Error{"pas assez de mémoire", quorvane_core::ErrorKind::NoMemory};
    const PatParams& pat = doc.state.pat;
    asked = true;
    if (outcome.flow) {
      namespace flow = quorvane_core::flow;
      FlowRequest& req = *outcome.flow;
      // The image angle in degrees is negated and turned into radians for the field computation.
      const float angle = -doc.state.img.angle * std::numbers::pi_v<float> / 180.0f;
      auto field = std::make_shared<const Field>(flow::to_field(
          flow::field(req.luma, req.w, req.h, pat.fl, doc::rel_unit_ratio(doc, max_side), angle), req.w, req.h));
      const std::string_view mode = pattern_mode_text(PatternMode::Flow);
      Tile tile = quorvane_core::build_tile(*field, pat, true, mode, 1.0f);
      install_tile(gpu, doc, field, std::move(tile), true, std::string(mode));
      // Stores the request's key with the new tile, so the next render can compare against the key
      // it asked for.
      doc.flow_tile_key = std::move(req.key);
    } else if (outcome.retile && doc.main_tile && doc.main_tile->field) {
      std::shared_ptr<const Field> field = doc.main_tile->field;
      std::string mode = doc.main_tile->mode;
      Tile tile =
          quorvane_core::build_tile(*field, pat, false, mode, doc::view_unit_scales(doc, max_side).cell);
      install_tile(gpu, doc, std::move(field), std::move(tile), false, std::move(mode));
    } else {
      // Nothing more was asked, so the render is stable; clearing `asked` separates this exit from
      // running out of passes.
      asked = false;
      break;
    }
  }
  if (asked) return fail("rendu non stabilisé");
  if (!doc.render_ready) return fail("pas de rendu final");
  return {};
}

std::optional<std::vector<std::uint8_t>> render_thumbnail(gpu::Gpu& gpu, const PatParams& pattern,
                                                          const Picture& demo) {
  Picture small = thumb_source(demo);
  quorvane_core::params::State state;
  state.pat = pattern;
  state.img.mode = "k";
  state.img.scale = 100.0f;
  doc::Doc d(state, "thumb");
  // The document's source is the reduced demo picture, moved in so the pixels are not copied
  // again.
  d.source = doc::Source::from_rgba(small.width, small.height, std::move(small.pixels), "thumb");
  if (!render_until_stable(gpu, d)) return std::nullopt;
  const std::optional<PlateMasks> plates = plates_from_readback(gpu, d);
  if (!plates || plates->masks.empty()) return std::nullopt;
  // Only the first plate's mask is used, reduced 2 x 2 from the 240 x 144 source down to thumbnail
  // size.
  return mask_thumbnail(plates->masks[0], plates->width, plates->height, thumb_w, thumb_h);
}

std::optional<std::vector<std::uint8_t>> thumb_pixels(gpu::Gpu& gpu, const PatParams& pattern,
                                                      const ThumbSetup& setup) {
  // Modes that screen an image need the demo picture; without a provider, no thumbnail is made.
  if (screens_from_image(pattern_mode(pattern))) {
    if (!setup.demo_picture) return std::nullopt;
    return render_thumbnail(gpu, pattern, setup.demo_picture());
  }
  // Cancel is never set and progress is not read: the tile is computed to the end on this worker
  // thread.
  const std::atomic<bool> cancel{false};
  std::atomic<std::uint32_t> progress{0};
  const auto tile = pattern_tile(gpu, pattern, nullptr, cancel, progress, 1.0f, setup.rd_gate.get());
  if (!tile) return std::nullopt;
  return tile_ramp_preview(tile->tile.data, tile->tile.w, tile->tile.h, thumb_w, thumb_h);
}

ThumbCache::ThumbCache(std::shared_ptr<gpu::Gpu> gpu, ThumbSetup setup)
    : ThumbCache(std::move(gpu), std::move(setup), make_channel<Delivery>()) {}

ThumbCache::ThumbCache(std::shared_ptr<gpu::Gpu> gpu, ThumbSetup setup,
                       std::pair<Sender<Delivery>, Receiver<Delivery>> channel)
    : gpu_(std::move(gpu)),
      setup_(std::make_shared<const ThumbSetup>(std::move(setup))),
      render_gate_(std::make_shared<Gate>(max_thumb_renders)),
      sender_(std::move(channel.first)),
      receiver_(std::move(channel.second)) {}

void ThumbCache::store(const std::string& key, std::span<const std::uint8_t> pixels) {
  gpu::GpuTexture tex = gpu_->upload_rgba(thumb_w, thumb_h, pixels);
  gpu_->set_filter(tex, gpu::Filter::Linear);
  // A fence for an older texture of the same key is dropped, so `request_ready` cannot pair the
  // new texture with it.
  made_.erase(key);
  uploads_.insert_or_assign(key, gpu_->fence(tex));
  textures_.insert_or_assign(key, std::move(tex));
}

std::optional<ThumbCache::Ready> ThumbCache::request_ready(const PatParams& pattern) {
  std::optional<gpu::GpuTexture> tex = request(pattern);
  if (!tex) return std::nullopt;
  const std::string key = thumb_key(pattern);
  if (const auto up = uploads_.find(key); up != uploads_.end()) {
    // Polls without blocking; `get` consumes the future, so the fence is moved into `made_` once
    // only.
    if (up->second.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return std::nullopt;
    made_.insert_or_assign(key, up->second.get());
    uploads_.erase(up);
  }
  const auto made = made_.find(key);
  if (made == made_.end()) return std::nullopt;
  // The fence pointer points into `made_` and stays valid until a later `store` of the same key
  // erases that entry.
  return Ready{std::move(*tex), &made->second};
}

std::optional<gpu::GpuTexture> ThumbCache::request(const PatParams& pattern) {
  const std::string key = thumb_key(pattern);
  if (const auto it = textures_.find(key); it != textures_.end()) return it->second;
  // A key with a worker already in flight is not launched again; custom patterns are never
  // rendered.
  if (pattern_mode(pattern) == PatternMode::Custom || pending_.contains(key)) return std::nullopt;
  bool left_alone = false;
  if (setup_->folder) {
    if (const auto pic = read_thumb_file(*setup_->folder, key, *setup_, &left_alone)) {
      store(key, pic->pixels);
      return textures_.at(key);
    }
  }
  pending_.insert(key);
  // a worker that cannot start leaves the key pending: no thumbnail this run
  setup_->launch("quorvane-thumb", [key, sender = sender_, gpu = gpu_, setup = setup_, gate = render_gate_,
                                    pat = thumb_pattern(pattern), write = !left_alone] {
    std::optional<std::vector<std::uint8_t>> pixels;
    try {
      // The pass holds one of `max_thumb_renders` slots and gives it back at the end of the try
      // block, before the file write and send.
      const auto pass = gate->enter();
      pixels = thumb_pixels(*gpu, pat, *setup);
    } catch (const std::exception&) {
      // out of memory or the like: no thumbnail, and the program goes on
    }
    // On failure nothing is sent, so the key stays in `pending_` and is not retried in this run.
    if (!pixels) return;
    if (setup->folder && write) write_thumb_file(*setup->folder, key, *pixels);
    sender.send(Delivery{key, std::move(*pixels)});
    // The interface thread is woken so its next frame runs `poll` and picks up the delivery.
    if (setup->wake) setup->wake();
  });
  return std::nullopt;
}

void ThumbCache::poll() {
  while (std::optional<Delivery> d = receiver_.try_recv()) {
    // `pending_` is cleared before `store`, so `busy` then depends only on the upload.
    pending_.erase(d->key);
    store(d->key, d->pixels);
  }
}

void tile_preview_texture(TilePreview& state, gpu::Gpu& gpu, const std::shared_ptr<const Tile>& tile) {
  if (!tile) {
    state.tex.reset();
    state.shown.reset();
    state.uploaded = {};
    state.drawable.reset();
    return;
  }
  // Identity test: neither pointer orders before the other exactly when both share one control
  // block. An expired `shown`, including after `set_kind`, always forces a redraw.
  const bool same = !state.shown.expired() && !state.shown.owner_before(tile) && !tile.owner_before(state.shown);
  if (state.tex && same) return;
  const std::vector<std::uint8_t> pixels =
      state.kind == "mosaic" ? tile_mosaic_preview(tile->data, tile->w, tile->h, preview_w, preview_h)
                             : tile_ramp_preview(tile->data, tile->w, tile->h, preview_w, preview_h);
  gpu::GpuTexture tex = gpu.upload_rgba(preview_w, preview_h, pixels);
  // Nearest filtering keeps each tile cell a hard-edged pixel when the preview is scaled.
  gpu.set_filter(tex, gpu::Filter::Nearest);
  state.uploaded = gpu.fence(tex);
  state.tex = std::move(tex);
  state.shown = tile;
}

std::optional<gpu::GpuTexture> drawable_preview(TilePreview& state) {
  // `get` empties the future, so the GPU wait and the swap to the new texture happen once per
  // upload; until then the previous `drawable` is returned.
  if (state.uploaded.valid() && state.uploaded.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    state.uploaded.get().wait_gpu();
    state.drawable = state.tex;
  }
  return state.drawable;
}

}  // namespace quorvane::engine::thumbs
