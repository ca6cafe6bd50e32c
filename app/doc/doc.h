#pragma once
// Documents: one open image with its parameters, undo history, source picture, the
// tiles and textures of its render, its background jobs, its view of the canvas, and
// the timers and flags through which the frame loop decides when to start jobs,
// render and record history. Documents live on the thread that made them and are
// never locked; only the id counter is shared between threads.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/gpu/gpu.h"
#include "core/field.h"
#include "core/levels.h"
#include "core/params.h"

namespace quorvane::doc {

using quorvane_core::params::ImgParams;
using quorvane_core::params::State;
using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

// The next value of the process-wide id counter shared by documents and sources:
// 1 for the first call, then 2, 3, ...; safe on any thread.
std::uint64_t next_id();

// A decoded source image. Copies share the pixels.
struct Source {
  std::string name;                                         // normally the image's file name
  std::filesystem::path file;                               // the file it was read from; empty when none
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;  // RGBA8, row-major, never null
  std::uint64_t id = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  quorvane_core::levels::AutoLevels levels;
  bool grey = true;  // no noticeable colour

  // Takes the pixels over (4 bytes per pixel, w x h, row-major), measures their
  // automatic levels and grey flag, and gives the source a new id.
  static Source from_rgba(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixels, std::string name);
};

// True when fewer than one in 25 of about 100,000 evenly spaced pixels has two
// channels more than 12 apart; an empty or short buffer is grey.
bool grey_test(std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h);

// A document's undo history: at most `max_entries` states, oldest first, the current
// one at `index`.
struct History {
  static constexpr std::size_t max_entries = 60;
  std::vector<State> entries;
  std::size_t index = 0;

  // Appends `state` after the current entry, dropping the redo tail and, past
  // `max_entries`, the oldest entry. A state equal to the current entry changes
  // nothing (a NaN field never compares equal, so such a state always appends).
  void push(const State& state);
  // Steps back (forth) and returns a copy of that entry; nothing at either end.
  std::optional<State> undo();
  std::optional<State> redo();
};

// One extra threshold tile of a document: a per-plate pattern or the zone's second one.
struct PatternSlot {
  std::string key;                     // key of the installed tile, empty when none
  std::uint64_t gen = 0;               // generation of the job in flight, while `pending` is set
  std::optional<std::string> pending;  // key of the job in flight
  std::shared_ptr<std::atomic<bool>> cancel;  // cancel flag of the job in flight
  std::optional<gpu::GpuTexture> tex;
  std::shared_ptr<const quorvane_core::Tile> tile;
};

// A tile drawn by the user, screened with in pattern mode "cu".
struct UserTile {
  std::vector<float> cells;  // w * h values in 0..1, row-major
  std::string name;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
};

// What a main tile is made from besides the picture, which it does not depend on: a
// new picture of the same size keeps its tile.
struct TileInputs {
  quorvane_core::params::PatParams pat;
  std::shared_ptr<const std::vector<float>> custom;  // the user's tile's cells (mode "cu" only)
  std::uint32_t custom_w = 0;
  std::uint32_t custom_h = 0;
  float cell = 0.0f;  // the cell size it was built at
};

// The threshold tile of the main pattern, installed as a whole.
struct MainTile {
  std::string mode;  // the pattern mode it was built for
  std::string status;
  gpu::GpuTexture tex;
  std::shared_ptr<const quorvane_core::Tile> tile;
  std::shared_ptr<const quorvane_core::Field> field;  // the raw field it was built from, when kept
  bool is_flow = false;
  std::optional<TileInputs> inputs = std::nullopt;  // none when not known (a flow tile, a tile made in place)
};

// The pattern or tile job in flight for the main tile.
struct PatternJob {
  std::string label;  // "computing" or "building"
  std::shared_ptr<std::atomic<bool>> cancel;
  std::shared_ptr<std::atomic<std::uint32_t>> progress;  // percent
  std::uint64_t gen = 0;
  std::optional<TileInputs> inputs = std::nullopt;  // what it builds from, handed to the tile it installs
};

// What the canvas shows.
enum class ViewMode : std::uint8_t { Halftone, Gray, Original };

// Plate slots 0 to 3 override the pattern of one plate each; slot 4 holds the zone's pattern.
inline constexpr std::size_t slot_count = 5;
inline constexpr std::size_t zone_slot = 4;
inline constexpr std::size_t plate_slot_count = zone_slot;
inline constexpr std::size_t work_count = 6;

struct Doc {
  // A document named `name` holding a copy of `state`, with a one-entry history and
  // nothing rendered; `now` is its creation time.
  Doc(const State& state, std::string name, Instant now = Clock::now());

  std::string name;
  State state;
  History history;
  std::array<PatternSlot, slot_count> slots;
  std::optional<Source> source;
  std::optional<UserTile> custom_tile;
  std::optional<MainTile> main_tile;
  // Ink-separation table cache.
  std::optional<std::string> lut_key;
  std::optional<gpu::GpuTexture> lut_tex;
  std::uint32_t lut_n = 0;
  // Tone-curve cache.
  std::optional<std::string> curve_key;
  std::optional<gpu::GpuTexture> curve_tex;
  std::optional<std::string> flow_tile_key;  // key of the flow tile installed as the main tile
  std::optional<PatternJob> job;
  // Why the last pattern job made no tile; nothing once a tile is installed.
  std::optional<std::string> pattern_error;
  // Cached error-diffusion result.
  std::optional<std::string> ed_key;
  std::vector<std::uint8_t> ed_bytes;
  // The flow job in flight: its generation, and its key while it runs.
  std::uint64_t flow_job_gen = 0;
  std::optional<std::string> flow_job_key;
  std::optional<gpu::GpuTexture> source_tex;
  std::array<std::optional<gpu::GpuTexture>, work_count> work;
  std::uint32_t render_w = 0;
  std::uint32_t render_h = 0;
  bool single_channel = false;
  bool bitmap_in_4 = false;  // the finished bitmap is in work[4], else in work[5]
  bool render_ready = false;
  // The last render left nothing to show for want of memory: memory ran out making it,
  // or on the GPU thread its bitmap, or the picture it was made from, was lost. The
  // canvas says so, instead of a picture, until a change renders the picture again.
  bool render_lost = false;
  // That loss was said, once nothing more was under way for the document.
  bool render_loss_said = false;
  // The last render's Tone and Half ran on the CPU (as a host command of the GPU
  // thread), whose buffers it keeps for the next render of the same size.
  bool screened_on_cpu = false;
  std::shared_ptr<gpu::HostTexels> host_texels;
  // The finished bitmap is also the CPU screen's own, in `host_texels->outputs[1]`: no
  // pass changed it after the CPU wrote it.
  bool bitmap_on_host = false;
  Instant history_since;  // latest change waiting to enter the history
  std::optional<Instant> pattern_edit_at;
  std::optional<Instant> changed_at;
  std::array<float, 2> pan{0.0f, 0.0f};  // screen pixels
  float zoom = 1.0f;                     // screen pixels per output pixel
  ViewMode view = ViewMode::Halftone;
  bool fit_request = true;
  std::uint64_t id = 0;
  std::uint64_t source_tex_id = 0;  // id of the source whose pixels source_tex holds
  // Milliseconds from the start of the last finished render to its result.
  float last_render_ms = 0.0f;
  // Counts the renders queued into the work textures, so that a picture made from them
  // can tell whether it shows the latest.
  std::uint64_t render_serial = 0;
  float anim_progress = 1.0f;
  bool pattern_dirty = true;
  bool needs_render = true;
  bool history_pending = false;
  bool history_hold = false;  // set while an animation writes the parameters
  bool tile_only = false;     // the last pattern edit touched only the tile options
  // The next pattern job runs even when the tile in place was built from the same
  // settings (the user asked for it again).
  bool pattern_forced = false;

  // Marking edits. Each queues the state for the history unless history is on hold
  // (`history_hold`: undo, redo and the timeline write parameters that must not make
  // entries of their own).
  //
  // After an edit that needs a new render: asks for one.
  void mark_changed(Instant now = Clock::now());
  // Asks for a pattern job at the next frame (the pattern delay counts as passed).
  void render_now(Instant now = Clock::now());
  // After a new picture or resolution: the pattern is looked at again at the next
  // frame, but a tile built, or being built, from the same settings at the same cell
  // size stays, since a tile does not depend on the picture.
  void recheck_pattern(Instant now = Clock::now());
  // After an edit of the pattern: a pattern job is due once editing pauses. With
  // `tile_only` (only settings of the tile builder changed) the tile is rebuilt from
  // the kept field instead, unless a full pattern job is already due, which stays due.
  void mark_pattern_changed(Instant now, bool tile_only);
  // After an edit of settings the render does not use: only the history entry.
  void mark_history_only(Instant now);
  // The source's name when there is a source, else the document's, without its last
  // extension ("photo.final.png" gives "photo.final"; ".hidden" and "name" stay whole).
  std::string file_stem() const;
};

// What the edits of one frame ask of a document: the flags a panel raises while its
// cards draw, turned into the document's flags once, after the last card.
struct Edits {
  bool pattern = false;       // a new pattern: a new field and threshold tile
  bool tile_only = false;     // only a new tile, built from the kept field
  bool render = false;        // a new render
  bool history_only = false;  // only an undo entry: settings the render does not use
  bool operator==(const Edits&) const = default;
};

// Marks `doc` for `edits` at `now`: a pattern edit wins over a tile-only one
// (`Doc::mark_pattern_changed`), a render edit over a history-only one
// (`Doc::mark_changed`, else `Doc::mark_history_only`). No flag set: nothing.
void mark_edits(Doc& doc, const Edits& edits, Instant now);

// Pads the per-plate pattern list of `img` with empty entries (the main pattern) up to
// one per plate slot, so that files and readers of the list find four; a longer list
// keeps its entries. An edit that marks nothing: an empty entry screens as a missing one.
void pad_plate_patterns(ImgParams& img);

// Holds the history of `doc` for its lifetime: edits made meanwhile schedule their
// jobs and renders but no history entry. The earlier hold comes back afterwards.
class HistoryHold {
 public:
  explicit HistoryHold(Doc& doc) : doc_(doc), held_(doc.history_hold) { doc.history_hold = true; }
  ~HistoryHold() { doc_.history_hold = held_; }
  HistoryHold(const HistoryHold&) = delete;
  HistoryHold& operator=(const HistoryHold&) = delete;

 private:
  Doc& doc_;
  bool held_;
};

// The inputs of a main tile for the document's pattern now, at cell size `cell`, with a
// copy of the user's tile's cells in mode "cu".
TileInputs tile_inputs(const Doc& doc, float cell);

// Whether a tile made from `inputs` is the one the document's pattern (and, in mode
// "cu", its user's tile) gives, whatever the cell size.
bool same_pattern(const TileInputs& inputs, const Doc& doc);

// Whether a job for one of the document's five pattern slots is in flight.
bool plate_job_pending(const Doc& doc);

// Whether the document's pattern is the user's tile (mode "cu") and none is loaded:
// no job makes that pattern, so the picture is never screened until one is.
bool lacks_user_tile(const Doc& doc);

// The error of the document's last pattern job when that job left it without a tile its
// mode needs and nothing else is under way: no picture is screened until the pattern
// changes. Nothing while a tile may still come.
std::optional<std::string> failed_pattern(const Doc& doc);

// Whether nothing is due or in flight for the document: no pattern, tile, flow or plate
// job, neither a pattern job nor a render due.
bool at_rest(const Doc& doc);
// Whether the document's picture is final: its render finished and it is at rest.
// Export jobs save a frame and screenshots are taken only then.
bool settled(const Doc& doc);

// The canvas zoom range, in physical pixels per image pixel.
inline constexpr float min_zoom = 0.02f;
inline constexpr float max_zoom = 64.0f;

// `zoom` limited to [min_zoom, max_zoom]; NaN gives min_zoom.
float clamp_zoom(float zoom);

// A document's view of the canvas: image pixel (x, y) shows at canvas pixel
// pan + zoom x (x, y).
struct CanvasView {
  float zoom = 1.0f;
  std::array<float, 2> pan{0.0f, 0.0f};
  bool operator==(const CanvasView&) const = default;
};

// The view at `new_zoom` that keeps the image point under `anchor` (canvas pixels)
// where it is: pan' = anchor - (anchor - pan) x new_zoom / old_zoom.
CanvasView zoom_about(const CanvasView& view, std::array<float, 2> anchor, float new_zoom);

// Width and height of the render of a document, in pixels.
struct OutputSize {
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  bool operator==(const OutputSize&) const = default;
};

// The render size of a `src_w` x `src_h` image under `img` (scale, pixel budget) on a
// device whose textures are at most `max_side` wide and high. The one rule for every
// place that needs the output size, computed in 32-bit floats.
OutputSize output_size(std::uint32_t src_w, std::uint32_t src_h, const ImgParams& img, std::uint32_t max_side);
// The render size of the document's source; 0 x 0 without a source.
OutputSize output_size(const Doc& doc, std::uint32_t max_side);

// Output pixels per reference pixel in "rel" scale mode (output width / refW) when the
// document has a source; 1 otherwise.
float rel_unit_ratio(const Doc& doc, std::uint32_t max_side);

// The scales of a document's view: `unit` is output pixels per unit (the "rel" ratio,
// else dpi / 72) and `cell` the size of one screen cell in output pixels,
// `lpi_scale` / lpi x unit. The cell is the scale pattern jobs and tiles are built at.
struct UnitScales {
  float cell = 0.0f;
  float unit = 0.0f;
  float lpi_scale = 10.0f;
  bool operator==(const UnitScales&) const = default;
};

// The unit scales of `doc` on a device whose textures are at most `max_side` wide.
UnitScales view_unit_scales(const Doc& doc, std::uint32_t max_side);

// The caption beside plate `plate` of `w_px` x `h_px` pixels in exported files:
// "stem - plate - angle° - lpi lpi - dpi dpi - W.WxH.H cm - Quorvane".
std::string plate_caption(const Doc& doc, std::size_t plate, std::uint32_t w_px, std::uint32_t h_px);

}  // namespace quorvane::doc
