/*
 * Turns a document's image, batch and animation settings into the record the Tone pass reads.
 * Percentages become fractions, angles become radians, and text choices become float codes through
 * small lookup tables that each have a fallback. Sizes, zooms and counts get lower bounds so the
 * program never gets zero or negative values for them. tone_uniform is the entry point and calls
 * tone_mode, underbase_channel, text_code and warp_codes. No state is kept between calls: each
 * call reads the document and builds a fresh record.
 */
#include "app/engine/tone.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/easing.h"
#include "core/inks.h"
#include "core/plates.h"

namespace quorvane::engine {
namespace {

// One entry of a lookup: the exact text and the code it stands for.
struct Code {
  std::string_view text;
  float code;
};

// A table's entries, plus the code returned for any text not listed.
struct Table {
  std::span<const Code> codes;
  float other;
};

// Lookups scan in order and stop at the first exact match. The fallbacks set in table_of (2 for
// echo, 1 for order, 4 for stage) fill the code each list leaves out.
constexpr Code mirror_codes[] = {{"x", 1}, {"y", 2}, {"xy", 3}, {"kaleido", 4}};
constexpr Code polar_codes[] = {{"wrap", 1}, {"unwrap", 2}};
constexpr Code slice_dir_codes[] = {{"v", 1}, {"g", 2}};
constexpr Code slice_law_codes[] = {{"ramp", 1}, {"zigzag", 2}};
constexpr Code cell_edge_codes[] = {{"wrap", 1}, {"paper", 2}};
constexpr Code echo_codes[] = {{"max", 0}, {"add", 1}};
constexpr Code order_codes[] = {{"index", 0}, {"random", 2}};
constexpr Code stage_codes[] = {{"mirror", 0}, {"polar", 1}, {"cells", 2}, {"slices", 3}};

// The final return is reached only for a value outside the listed cases. Its empty span makes
// text_code return 0.
Table table_of(CodeTable t) {
  switch (t) {
    case CodeTable::Mirror:
      return {mirror_codes, 0};
    case CodeTable::Polar:
      return {polar_codes, 0};
    case CodeTable::SliceDir:
      return {slice_dir_codes, 0};
    case CodeTable::SliceLaw:
      return {slice_law_codes, 0};
    case CodeTable::CellEdge:
      return {cell_edge_codes, 0};
    case CodeTable::EchoMode:
      return {echo_codes, 2};
    case CodeTable::AnimOrder:
      return {order_codes, 1};
    case CodeTable::WarpStage:
      return {stage_codes, 4};
  }
  return {{}, 0};
}

// Multiplying by this turns degrees into radians, so 90 becomes about 1.5708.
constexpr float deg = std::numbers::pi_v<float> / 180.0f;

float flag(bool b) { return b ? 1.0f : 0.0f; }

}  // namespace

// Linear and case-sensitive. For example, text_code(AnimOrder, "centre") matches nothing and
// returns 1.
float text_code(CodeTable table, std::string_view text) {
  const Table t = table_of(table);
  for (const Code& c : t.codes) {
    if (c.text == text) return c.code;
  }
  return t.other;
}

// Stages past the fifth are dropped. With fewer than five, the trailing entries stay 0, which is
// also the code of "mirror".
std::array<float, 5> warp_codes(const ImgParams& img) {
  std::array<float, 5> out{};
  const std::vector<std::string> order = quorvane_core::params::warp_order_clean(img);
  for (std::size_t i = 0; i < std::min(order.size(), out.size()); ++i)
    out[i] = text_code(CodeTable::WarpStage, order[i]);
  return out;
}

// Order matters here. "k" wins first, and any non-"spot" mode gives 1. Within "spot", sep "tone"
// gives 3 whatever the source is, sep "color" gives 2 even over a grey source, and a null source
// counts as not grey.
std::int32_t tone_mode(const ImgParams& img, const doc::Source* source) {
  if (img.mode == "k") return 0;
  if (img.mode != "spot") return 1;
  const bool grey_source = source != nullptr && source->grey;
  if (img.sep == "tone" || (img.sep != "color" && grey_source)) return 3;
  return 2;
}

std::int32_t underbase_channel(const ImgParams& img) {
  const std::optional<unsigned> under = quorvane_core::params::underbase_index(img);
  return under ? static_cast<std::int32_t>(*under) : -1;
}

gpu::ToneUniform tone_uniform(const doc::Doc& doc, bool echo_pass) {
  const ImgParams& img = doc.state.img;
  const auto& batch = doc.state.batch;
  gpu::ToneUniform u;
  u.size = {static_cast<float>(doc.render_w), static_cast<float>(doc.render_h)};
  // Contrast -100 maps to angle 0 and slope 0. Contrast 0 maps to pi/4 and slope 1. Contrast 100
  // would reach pi/2, where tan is unbounded, so the angle is clamped.
  u.bright = img.bright / 100.0f;
  // 1.5629424 is 0.995 of a right angle: the steepest slope stays finite.
  u.contrast =
      std::tan(std::clamp((img.contrast / 100.0f + 1.0f) * (std::numbers::pi_v<float> / 4.0f), 0.0f, 1.5629424f));
  // Gamma is floored at 0.05, so a zero or negative setting still gives a usable exponent.
  u.gamma = std::fmax(img.gamma, 0.05f);
  u.sharp = img.sharpen / 100.0f;
  u.shadow = img.shadows / 100.0f;
  u.high = img.highlights / 100.0f;
  u.gcr = img.gcr / 100.0f;
  // The LUT size is taken from the document only in "spot" mode with a LUT texture present;
  // otherwise it is 24.
  u.lut_n = img.mode == "spot" && doc.lut_tex ? static_cast<float>(doc.lut_n) : 24.0f;
  u.under_lo = img.underLo;
  u.under_hi = img.underHi;
  // This is null when the document has no source. tone_mode and the auto levels below both check
  // for that.
  const doc::Source* source = doc.source ? &*doc.source : nullptr;
  u.mode = tone_mode(img, source);
  u.invert = img.invert ? 1 : 0;
  u.curve_on = img.curveOn ? 1 : 0;
  u.under_ch = underbase_channel(img);
  // Without auto tone or a source, the auto fields keep the ToneUniform defaults.
  if (img.autoTone && source != nullptr) {
    u.auto_lo = source->levels.lo;
    u.auto_scale = source->levels.scale;
    u.auto_gamma = source->levels.gamma;
  }
  // Only tone-band mode fills the bands. At most the first four inks are passed in, and at most
  // four bands are stored.
  if (u.mode == 3) {
    std::vector<std::string> hexes;
    for (std::size_t i = 0; i < std::min<std::size_t>(img.inks.size(), 4); ++i) hexes.push_back(img.inks[i].hex);
    const auto bands = quorvane_core::inks::tone_bands(hexes);
    for (std::size_t k = 0; k < std::min<std::size_t>(bands.size(), 4); ++k) {
      u.band_a[k] = bands[k].lo;
      u.band_b[k] = bands[k].hi;
    }
  }
  // When slices are off, the amplitude is -1 rather than 0. Size and zoom are floored at 1.
  u.slice = {img.slices ? img.sliceAmp / 100.0f : -1.0f, std::fmax(img.sliceSize, 1.0f), img.slicePos, img.sliceWidth};
  u.slice2 = {img.sliceSeed, text_code(CodeTable::SliceDir, img.sliceDir), text_code(CodeTable::SliceLaw, img.sliceLaw),
              std::fmax(img.sliceZoom, 1.0f)};
  // When cells are off, all four values are zero. Columns and rows are floored at 1 and rounded,
  // so 0.4 becomes 1 and 2.5 becomes 3.
  u.cell = img.cells ? std::array<float, 4>{std::round(std::fmax(img.cellCols, 1.0f)),
                                            std::round(std::fmax(img.cellRows, 1.0f)), flag(img.cellContent == "tile"),
                                            img.cellSeed}
                     : std::array<float, 4>{};
  u.cell2 = {img.cellShiftX / 100.0f, img.cellShiftY / 100.0f, img.cellShare, img.cellJitter / 100.0f};
  u.cell3 = {std::fmax(img.cellZoom, 1.0f), std::fmax(img.cellSqueeze, 0.05f), img.cellSkew / 100.0f,
             text_code(CodeTable::CellEdge, img.cellEdge)};
  u.anim = {doc.anim_progress, batch.animStagger, text_code(CodeTable::AnimOrder, batch.animOrder),
            quorvane_core::params::ease_id(batch.animEase)};
  // The kaleidoscope count is rounded and kept at 2 or more.
  u.geom = {text_code(CodeTable::Mirror, img.mirrorMode), std::round(std::fmax(img.kaleidoN, 2.0f)),
            img.geomAngle * deg, text_code(CodeTable::Polar, img.polarMode)};
  u.geom2 = {img.geomCx, img.geomCy, img.polarTwist, std::fmax(img.polarZoom, 0.1f)};
  // Flow amplitude is 0 when flow is off, and the scale is floored at 2.
  u.flow = {img.flowOn ? img.flowAmp / 100.0f : 0.0f, std::fmax(img.flowScale, 2.0f), img.flowSeed, img.flowPhase};
  u.flow2 = {img.flowSwirl, 0.0f, 0.0f, 0.0f};
  // The first slot is 1 only on later echo passes. Decay is clamped to 0..1 and zoom floored at
  // 0.05.
  u.echo = {flag(echo_pass), std::fmax(img.echoZoom, 0.05f), img.echoRot * deg, std::clamp(img.echoDecay, 0.0f, 1.0f)};
  u.echo2 = {img.echoDx / 100.0f, img.echoDy / 100.0f, text_code(CodeTable::EchoMode, img.echoMode), 0.0f};
  // The five stage codes do not fit in one four-float slot, so the fifth goes to order2.
  const std::array<float, 5> codes = warp_codes(img);
  u.order = {codes[0], codes[1], codes[2], codes[3]};
  u.order2 = {codes[4], 0.0f, 0.0f, 0.0f};
  return u;
}

}  // namespace quorvane::engine
