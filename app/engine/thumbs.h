#pragma once
// Preset thumbnails and the tile preview. A thumbnail is a 120 x 72 picture of a
// pattern setting: found in memory, else in a cache file "<key>.png" of the
// thumbnail folder, else made by a "quorvane-thumb" worker and delivered on a
// channel that the frame loop drains. Most patterns show their threshold tile
// against a left-to-right ramp; flow lines and error diffusion, which need an image,
// render the demonstration picture as a one-ink document. The tile preview is a
// 288 x 120 picture of the active document's main tile, as a ramp or a 50 % mosaic.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/doc/doc.h"
#include "app/engine/channel.h"
#include "app/engine/gate.h"
#include "app/engine/jobs.h"
#include "app/gpu/gpu.h"
#include "core/field.h"
#include "core/params.h"
#include "core/result.h"

namespace quorvane::engine::thumbs {

using quorvane_core::params::PatParams;

inline constexpr std::uint32_t thumb_w = 120;
inline constexpr std::uint32_t thumb_h = 72;
inline constexpr std::uint32_t preview_w = 288;
inline constexpr std::uint32_t preview_h = 120;
// Thumbnail renders that may run at once; the others wait their turn.
inline constexpr std::size_t max_thumb_renders = 2;

// An RGBA picture, rows top to bottom.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// What a thumbnail's cache file gave: its picture, or none. A file there but not read
// for a reason that may pass (in use by another program, not enough memory, a read
// error) is `left_alone`: the thumbnail made again is not written over it in this run.
struct CacheFile {
  std::optional<Picture> picture;
  bool left_alone = false;
};

// What thumbnails need of the program around the engine.
struct ThumbSetup {
  // The thumbnail folder; none when no file may be read or written (screenshot mode).
  std::optional<std::filesystem::path> folder;
  // The picture of a cache file; nothing when it is no regular file, is longer than a
  // thumbnail's file can be, cannot be read or does not decode, or when its header does
  // not state thumb_w x thumb_h (seen before any pixel is decoded). Never waits for a
  // writer, nor for another program that holds the file.
  std::function<CacheFile(const std::filesystem::path&)> load;
  // The built-in demonstration picture, for flow-line and error-diffusion thumbnails.
  std::function<Picture()> demo_picture;
  // Asks the interface thread for a frame; any thread may call it.
  std::function<void()> wake;
  // The gate of reaction-diffusion runs, shared with the pattern jobs.
  std::shared_ptr<Gate> rd_gate;
  Launcher launch = launch_thread;
};

// The cache key of a pattern setting: 16 lowercase hex digits of the SipHash-1-3 of
// its compact JSON with `seed` 1 and no `_preset`, followed by one byte 0xFF. Settings
// that differ only in those two share a key.
std::string thumb_key(const PatParams& pattern);

// The pattern a thumbnail is made of: `seed` 1, tile sides within 32 to 160 and, for
// reaction-diffusion, `time` at most 6.
PatParams thumb_pattern(const PatParams& pattern);

// W x H RGBA: the tile repeated at one cell per pixel, inked where its value is below
// (x + 0.5) / W, so ink grows from none at the left edge to full at the right.
std::vector<std::uint8_t> tile_ramp_preview(std::span<const float> values, std::size_t tw, std::size_t th,
                                            std::uint32_t W, std::uint32_t H);
// W x H RGBA: the repeated tile at 50 % grey, inked where its value is below 0.5.
std::vector<std::uint8_t> tile_mosaic_preview(std::span<const float> values, std::size_t tw, std::size_t th,
                                              std::uint32_t W, std::uint32_t H);
// RGB bytes of RGBA bytes: every fourth byte dropped.
std::vector<std::uint8_t> rgba_to_rgb(std::span<const std::uint8_t> rgba);

// The cache file of `key` in `folder`, after creating the folder (failure ignored).
std::filesystem::path thumb_cache_path(const std::filesystem::path& folder, std::string_view key);
// Writes a 120 x 72 RGBA thumbnail as the RGB PNG cache file of `key`, through a
// temporary file in the same folder renamed over the target, so a reader never sees
// a half-written file. False when it could not be written.
bool write_thumb_file(const std::filesystem::path& folder, std::string_view key, std::span<const std::uint8_t> rgba);
// The cached thumbnail of `key`: nothing when the file is missing, unreadable (as
// `ThumbSetup::load` says), or does not decode to exactly 120 x 72. `left_alone`, when
// given, is set when the file is to be left as it is (`CacheFile::left_alone`).
std::optional<Picture> read_thumb_file(const std::filesystem::path& folder, std::string_view key,
                                       const ThumbSetup& setup, bool* left_alone = nullptr);

// The demonstration picture cropped to 240:144 about its centre and reduced to 240 x 144
// by box averaging (truncating means), opaque.
Picture thumb_source(const Picture& demo);

// A plate mask (0 ink, 255 paper) of w x h reduced 2 x 2 to ow x oh RGBA, averaging the
// bytes of each block that lie inside the mask: ink shows (16, 18, 16), paper white.
std::vector<std::uint8_t> mask_thumbnail(std::span<const std::uint8_t> mask, std::uint32_t w, std::uint32_t h,
                                         std::uint32_t ow, std::uint32_t oh);

// Renders `doc` completely on the calling thread, computing there every flow field and
// rebuilt tile the render asks for, in at most three renders. Fails with "rendu non
// stabilisé" when the third still asks for work, "pas de rendu final" when no
// complete bitmap came of it, and "pas assez de mémoire" (of kind NoMemory) when memory
// ran out reading back what a flow field or error diffusion is computed from.
quorvane_core::Result<void> render_until_stable(gpu::Gpu& gpu, doc::Doc& doc);

// The 120 x 72 RGBA thumbnail of `pattern` screening the demonstration picture as a
// one-ink document; nothing on any failure.
std::optional<std::vector<std::uint8_t>> render_thumbnail(gpu::Gpu& gpu, const PatParams& pattern,
                                                          const Picture& demo);

// The thumbnail pixels of `pattern` (a thumb_pattern): 120 x 72 RGBA, or nothing on
// any failure. Runs on the worker.
std::optional<std::vector<std::uint8_t>> thumb_pixels(gpu::Gpu& gpu, const PatParams& pattern,
                                                      const ThumbSetup& setup);

// Preset thumbnails by key, on the interface thread.
class ThumbCache {
 public:
  ThumbCache(std::shared_ptr<gpu::Gpu> gpu, ThumbSetup setup);

  // The thumbnail texture of `pattern`, when it exists. Otherwise reads its cache file
  // or starts one worker for its key, which writes the cache file unless the file there
  // is left alone; custom tiles ("cu") never get one.
  std::optional<gpu::GpuTexture> request(const PatParams& pattern);
  // A thumbnail the window can draw at once.
  struct Ready {
    gpu::GpuTexture texture;
    const gpu::Fence* fence = nullptr;  // the window's context waits on it (GPU side) before drawing
  };
  // What `request` gives, but only once the GPU thread has made the texture, so a frame
  // drawing it never waits; nothing until then (the request stands).
  std::optional<Ready> request_ready(const PatParams& pattern);
  // Some texture is made but the GPU thread has not reached it yet.
  bool uploading() const { return !uploads_.empty(); }
  // Moves the thumbnails the workers delivered into textures, without waiting.
  void poll();
  // A worker for `key` was started and has not delivered (a failed one stays so).
  bool is_pending(const std::string& key) const { return pending_.contains(key); }
  // Some thumbnail asked for is still being made or uploaded: a picture of the window
  // taken now would show a card without it.
  bool busy() const { return !pending_.empty() || uploading(); }

 private:
  struct Delivery {
    std::string key;
    std::vector<std::uint8_t> pixels;
  };
  ThumbCache(std::shared_ptr<gpu::Gpu> gpu, ThumbSetup setup,
             std::pair<Sender<Delivery>, Receiver<Delivery>> channel);
  void store(const std::string& key, std::span<const std::uint8_t> pixels);

  std::shared_ptr<gpu::Gpu> gpu_;
  std::shared_ptr<const ThumbSetup> setup_;  // shared with the workers
  std::shared_ptr<Gate> render_gate_;
  Sender<Delivery> sender_;
  Receiver<Delivery> receiver_;
  std::map<std::string, gpu::GpuTexture> textures_;
  std::map<std::string, std::future<gpu::Fence>> uploads_;  // textures the GPU thread has still to make
  std::map<std::string, gpu::Fence> made_;                  // and their fences once it has
  std::set<std::string> pending_;
};

// What the tile preview shows and the texture showing it, on the interface thread.
struct TilePreview {
  std::optional<gpu::GpuTexture> tex;
  std::weak_ptr<const Tile> shown;  // the shared tile last drawn (identity, not content)
  std::string kind = "ramp";        // "mosaic", or anything else for the ramp
  // The GPU thread may be busy for seconds with a large render: the window draws `tex`
  // only once its upload has been issued, and until then the texture it drew before.
  std::future<gpu::Fence> uploaded;
  std::optional<gpu::GpuTexture> drawable;

  // Changes the kind; the next update redraws.
  void set_kind(std::string k) {
    kind = std::move(k);
    shown.reset();
  }
};

// Keeps the tile preview texture current for the main tile `tile`: none without a
// tile, redrawn when the tile object or the kind changed.
void tile_preview_texture(TilePreview& state, gpu::Gpu& gpu, const std::shared_ptr<const Tile>& tile);
// The preview texture the window's context may draw now (see `TilePreview::uploaded`);
// none without a tile. Never waits for the GPU thread. Thread of the window's context.
std::optional<gpu::GpuTexture> drawable_preview(TilePreview& state);

}  // namespace quorvane::engine::thumbs
