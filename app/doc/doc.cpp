/*
 * Implements the document model: an id counter shared by documents and sources, source
 * construction with its grey test, the bounded undo history, and the marking methods through which
 * edits schedule pattern jobs, renders and history entries. Every marking method ends in
 * mark_history_only, so one history hold silences all of them while their job and render flags
 * still take effect. at_rest, settled and failed_pattern read the flags those methods set together
 * with the job fields. output_size is the single size rule; rel_ratio builds on it and feeds both
 * rel_unit_ratio and view_unit_scales.
 */
#include "app/doc/doc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "core/output.h"
#include "core/pattern_mode.h"
#include "core/plates.h"
#include "core/saturate.h"

namespace quorvane::doc {
namespace {

// Starts at 1, so no id handed out equals the 0 that Source::id and Doc::id hold by default.
std::atomic<std::uint64_t> id_counter{1};

// Reads bytes 0 to 2 (R, G, B) and ignores alpha. Any channel pair more than 12 apart counts:
// (128, 128, 140) is not colourful, (128, 128, 141) is.
bool colourful(const std::uint8_t* px) {
  const int r = px[0];
  const int g = px[1];
  const int b = px[2];
  return std::abs(r - g) > 12 || std::abs(g - b) > 12 || std::abs(r - b) > 12;
}

// Output pixels per unit: the "rel" ratio when it applies, else none.
std::optional<float> rel_ratio(const Doc& doc, std::uint32_t max_side) {
  const ImgParams& img = doc.state.img;
  // The ratio needs a source to measure, so "rel" without one takes the caller's fallback.
  if (img.scaleMode != "rel" || !doc.source) return std::nullopt;
  const std::uint32_t out_w = output_size(doc, max_side).w;
  if (out_w == 0) return std::nullopt;
  // fmax keeps a zero, negative or NaN refW from dividing by it; a 1200 px output with refW 600
  // gives 2.
  return static_cast<float>(out_w) / std::fmax(img.refW, 1.0f);
}

}  // namespace

// Relaxed order suffices: callers need only distinct, increasing values, not ordering with other
// memory.
std::uint64_t next_id() { return id_counter.fetch_add(1, std::memory_order_relaxed); }

bool grey_test(std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h) {
  // 64-bit: the pixel count of the largest textures does not fit 32 bits times 4.
  const std::uint64_t n = std::uint64_t{w} * h;
  // A buffer shorter than 4 x n bytes counts as grey, so the loop below never reads past it.
  if (n == 0 || pixels.size() / 4 < n) return true;
  // At most about 100,000 samples: 2,000,000 pixels give step 20, while fewer than 200,000 give
  // step 1 and sample every pixel.
  const std::uint64_t step = std::max<std::uint64_t>(n / 100000, 1);
  std::uint64_t hits = 0;
  for (std::uint64_t i = 0; i < n; i += step) {
    if (colourful(pixels.data() + 4 * i)) ++hits;
  }
  // (n - 1) / step + 1 is the sample count, so this means hits x 25 < samples. With 100 pixels: 3
  // hits give 75 <= 99 (grey), 4 hits give 100 > 99 (colourful).
  return hits * 25 <= (n - 1) / step;
}

Source Source::from_rgba(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixels, std::string name) {
  Source s;
  s.name = std::move(name);
  s.w = w;
  s.h = h;
  s.levels = quorvane_core::levels::auto_levels(pixels, w, h);
  s.grey = grey_test(pixels, w, h);
  s.id = next_id();
  s.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels));
  return s;
}

void History::push(const State& state) {
  // Compared before copying: the frame loop pushes an unchanged state often.
  if (index < entries.size() && entries[index] == state) return;
  // Drops the redo tail after the current entry; an index past the end (an empty history) drops
  // nothing.
  if (index < entries.size()) entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index) + 1, entries.end());
  // Measured after the tail is cut, so a full history at index 59 grows to 61 entries, loses its
  // oldest and keeps 60, with index 59.
  const bool full = entries.size() >= max_entries;
  entries.push_back(state);
  if (full) entries.erase(entries.begin());
  index = entries.size() - 1;
}

std::optional<State> History::undo() {
  // Index 0 has nothing older; an index at or past the end (an empty history) yields nothing and
  // stays unchanged.
  if (index == 0 || index >= entries.size()) return std::nullopt;
  --index;
  return entries[index];
}

std::optional<State> History::redo() {
  // Also true for an empty history, where 0 + 1 >= 0.
  if (index + 1 >= entries.size()) return std::nullopt;
  ++index;
  return entries[index];
}

Doc::Doc(const State& s, std::string doc_name, Instant now)
    : name(std::move(doc_name)), state(s), history{{s}, 0}, history_since(now), id(next_id()) {}

void Doc::mark_changed(Instant now) {
  needs_render = true;
  changed_at = now;
  // The render flag and time are set even under a history hold; only the history entry is held
  // back.
  mark_history_only(now);
}

void Doc::render_now(Instant now) {
  recheck_pattern(now);
  // Clearing tile_only makes the due job a full pattern job, and pattern_forced lets it run even
  // when the tile in place matches the settings.
  tile_only = false;
  pattern_forced = true;
}

void Doc::recheck_pattern(Instant now) {
  pattern_dirty = true;
  // A second back, so the pattern delay has already passed at the next frame.
  pattern_edit_at = now - std::chrono::seconds(1);
  mark_history_only(now);
}

void Doc::mark_pattern_changed(Instant now, bool only_tile) {
  // A rebuilt tile would drop a pattern edit whose job has not started yet.
  tile_only = only_tile && (!pattern_dirty || tile_only);
  pattern_dirty = true;
  pattern_edit_at = now;
  mark_history_only(now);
}

void Doc::mark_history_only(Instant now) {
  // Under a hold both history_pending and history_since stay as they were.
  if (history_hold) return;
  history_pending = true;
  history_since = now;
}

void mark_edits(Doc& doc, const Edits& edits, Instant now) {
  // With both flags set, only_tile is false, so the full pattern job wins.
  if (edits.pattern || edits.tile_only) doc.mark_pattern_changed(now, !edits.pattern);
  // mark_changed already queues history, so history_only matters only without a render.
  if (edits.render) {
    doc.mark_changed(now);
  } else if (edits.history_only) {
    doc.mark_history_only(now);
  }
}

void pad_plate_patterns(ImgParams& img) {
  // resize appends default entries at the end only, so every chosen entry keeps its plate index.
  if (img.platePat.size() < plate_slot_count) img.platePat.resize(plate_slot_count);
}

TileInputs tile_inputs(const Doc& doc, float cell) {
  TileInputs out{doc.state.pat, nullptr, 0, 0, cell};
  if (quorvane_core::params::pattern_mode(doc.state.pat) == quorvane_core::params::PatternMode::Custom &&
      doc.custom_tile) {
    // A copy of the cells, so the inputs stay fixed if the document's user tile is later replaced.
    out.custom = std::make_shared<const std::vector<float>>(doc.custom_tile->cells);
    out.custom_w = doc.custom_tile->w;
    out.custom_h = doc.custom_tile->h;
  }
  return out;
}

bool same_pattern(const TileInputs& inputs, const Doc& doc) {
  if (!(inputs.pat == doc.state.pat)) return false;
  // Other modes never read the user's tile.
  if (quorvane_core::params::pattern_mode(doc.state.pat) != quorvane_core::params::PatternMode::Custom) return true;
  const std::optional<UserTile>& t = doc.custom_tile;
  // The cell size in `inputs` is never compared; without a user tile, or with inputs carrying no
  // cells, the result is false.
  return t && inputs.custom && inputs.custom_w == t->w && inputs.custom_h == t->h && *inputs.custom == t->cells;
}

bool plate_job_pending(const Doc& doc) {
  // Covers all five slots, the zone slot included.
  return std::any_of(doc.slots.begin(), doc.slots.end(), [](const PatternSlot& s) { return s.pending.has_value(); });
}

bool lacks_user_tile(const Doc& doc) {
  return quorvane_core::params::pattern_mode(doc.state.pat) == quorvane_core::params::PatternMode::Custom &&
         !doc.custom_tile;
}

std::optional<std::string> failed_pattern(const Doc& doc) {
  // Silent while a tile exists, no error is recorded, or any work is still due or in flight.
  if (doc.main_tile || !doc.pattern_error || !at_rest(doc)) return std::nullopt;
  if (quorvane_core::params::screens_from_image(quorvane_core::params::pattern_mode(doc.state.pat)))
    return std::nullopt;
  return doc.pattern_error;
}

bool at_rest(const Doc& doc) {
  // history_pending is not looked at: a waiting history entry leaves the document at rest.
  return !doc.job && !doc.flow_job_key && !doc.pattern_dirty && !doc.needs_render && !plate_job_pending(doc);
}

bool settled(const Doc& doc) { return doc.render_ready && at_rest(doc); }

// std::clamp would pass NaN through unchanged, since every comparison with it is false.
float clamp_zoom(float zoom) { return std::isnan(zoom) ? min_zoom : std::clamp(zoom, min_zoom, max_zoom); }

CanvasView zoom_about(const CanvasView& view, std::array<float, 2> anchor, float new_zoom) {
  CanvasView out{new_zoom, view.pan};
  // Zoom 1 to 2 about anchor 100 with pan 0: pan becomes 100 - 100 x 2 = -100, and image point 100
  // still lands at -100 + 2 x 100 = 100.
  const float ratio = new_zoom / view.zoom;
  for (std::size_t i = 0; i < 2; ++i) out.pan[i] = anchor[i] - (anchor[i] - view.pan[i]) * ratio;
  return out;
}

std::string Doc::file_stem() const {
  const std::string& full = source ? source->name : name;
  const std::size_t dot = full.rfind('.');
  // A dot at position 0 keeps names such as ".hidden" whole.
  if (dot == std::string::npos || dot == 0) return full;
  return full.substr(0, dot);
}

OutputSize output_size(std::uint32_t src_w, std::uint32_t src_h, const ImgParams& img, std::uint32_t max_side) {
  // fmax and fmin let a NaN setting fall to the bound instead of spreading.
  const float w0 = std::fmax(std::round(static_cast<float>(src_w) * img.scale / 100.0f), 1.0f);
  const float h0 = std::fmax(std::round(static_cast<float>(src_h) * img.scale / 100.0f), 1.0f);
  // The budget is held to 2 to 120 Mpx; 3000 x 2000 at 100% is 6 Mpx against 2 Mpx, so f =
  // sqrt(1/3), about 0.577, giving 1732 x 1154.
  const float budget = std::fmin(std::fmax(img.maxMpx, 2.0f), 120.0f) * 1000000.0f;
  float f = 1.0f;
  if (w0 * h0 > budget) f = std::fmin(std::sqrt(budget / (w0 * h0)), 1.0f);
  const float side = static_cast<float>(max_side);
  // The side limit tightens f further: 5000 x 1000 at side 4096 gives f = 0.8192, so 4096 x 819.
  if (w0 > side) f = std::fmin(f, side / w0);
  if (h0 > side) f = std::fmin(f, side / h0);
  // Flooring after shrinking keeps the result within the budget and side, and never below 1 pixel.
  if (f < 1.0f) {
    return {quorvane_core::sat_cast<std::uint32_t>(std::fmax(std::floor(w0 * f), 1.0f)),
            quorvane_core::sat_cast<std::uint32_t>(std::fmax(std::floor(h0 * f), 1.0f))};
  }
  // f stays 1 when no limit applies, so a scale above 100 enlarges: 4000 x 100 at 200% gives 8000
  // x 200.
  return {quorvane_core::sat_cast<std::uint32_t>(w0), quorvane_core::sat_cast<std::uint32_t>(h0)};
}

OutputSize output_size(const Doc& doc, std::uint32_t max_side) {
  if (!doc.source) return {};
  return output_size(doc.source->w, doc.source->h, doc.state.img, max_side);
}

float rel_unit_ratio(const Doc& doc, std::uint32_t max_side) { return rel_ratio(doc, max_side).value_or(1.0f); }

UnitScales view_unit_scales(const Doc& doc, std::uint32_t max_side) {
  const ImgParams& img = doc.state.img;
  UnitScales out;
  // At 300 dpi without the "rel" ratio, the unit is 300 / 72, about 4.1667.
  out.unit = rel_ratio(doc, max_side).value_or(img.dpi / 72.0f);
  // The lpi floor of 0.01 keeps zero lpi finite; lpi_scale 10, lpi 20 and unit 2 give a cell of 1.
  out.cell = out.lpi_scale / std::fmax(img.lpi, 0.01f) * out.unit;
  return out;
}

std::string plate_caption(const Doc& doc, std::size_t plate, std::uint32_t w_px, std::uint32_t h_px) {
  using quorvane_core::output::append_fixed;
  using quorvane_core::output::append_shortest;
  const ImgParams& img = doc.state.img;
  const std::vector<std::string> names = quorvane_core::params::plate_names(img);
  // plate_angles already carries the underbase angle at the underbase's index.
  const std::array<float, 4> angles = quorvane_core::params::plate_angles(img);
  std::string out = doc.file_stem();
  out += " - ";
  // A plate past the name list leaves the field empty, giving "stem -  - ...".
  if (plate < names.size()) out += names[plate];
  out += " - ";
  append_shortest(out, plate < angles.size() ? angles[plate] : 0.0f);
  out += "\u00b0 - ";
  append_shortest(out, img.lpi);
  out += " lpi - ";
  append_shortest(out, img.dpi);
  out += " dpi - ";
  // Centimetres are pixels / dpi x 2.54 to one decimal: 1200 px at 300 dpi is 10.16, written 10.2.
  append_fixed(out, static_cast<float>(w_px) / img.dpi * 2.54f, 1);
  out += 'x';
  append_fixed(out, static_cast<float>(h_px) / img.dpi * 2.54f, 1);
  out += " cm - Quorvane";
  return out;
}

}  // namespace quorvane::doc
