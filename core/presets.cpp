/*
 * Turns the built-in preset tables into parameter records. Plate presets are JSON patches laid
 * over the default pattern. Factory presets come from an embedded JSON list, which is read once
 * and then applied to a whole state. Both paths start from defaults rather than from the caller's
 * values, then put back the fields that must survive: the seed, and for images the scale and
 * megapixel limit. Bad built-in data stops the program through fatal, while apply_factory reports
 * failures as a Result.
 */
#include "core/presets.h"

#include <array>

#include "core/embedded.h"
#include "core/fatal.h"

namespace quorvane_core::presets {

namespace {

struct PlatePreset {
  std::string_view id;
  std::string_view patch;  // JSON patch over the default PatParams
};

// The size 11 must equal the rows listed: std::array value-initialises any missing row, which
// would give it an empty id and an empty patch.
constexpr std::array<PlatePreset, 11> kPlatePresets{{
    {"am_round", R"({"mode": "am", "am": {"shape": "round", "cell": 8, "aspect": 1.6}})"},
    {"am_line", R"({"mode": "am", "am": {"shape": "line", "cell": 6, "aspect": 1.6}})"},
    {"am_ellipse", R"({"mode": "am", "am": {"shape": "ellipse", "cell": 8, "aspect": 1.6}})"},
    {"rd_worms", R"({"mode": "rd", "preset": "worms", "F": 0.046, "K": 0.065, "size": 0.5, "time": 8})"},
    {"rd_fp", R"({"mode": "rd", "preset": "fingerprints", "F": 0.037, "K": 0.060, "size": 0.5, "time": 8})"},
    {"rd_spots", R"({"mode": "rd", "preset": "spots", "F": 0.0367, "K": 0.0649, "size": 0.5, "time": 8})"},
    {"ln_fine", R"({"mode": "ln", "ln": {"preset": "fine", "period": 6, "wavAmp": 0, "wavScale": 40, )"
                R"("irregular": 0, "cross": 0, "crossDir": "90", "crossRatio": 1}})"},
    {"ln_wavy", R"({"mode": "ln", "ln": {"preset": "wavy", "period": 8, "wavAmp": 3, "wavScale": 40, )"
                R"("irregular": 0.1, "cross": 0, "crossDir": "90", "crossRatio": 1}})"},
    {"bc", R"({"mode": "bc"})"},
    {"bn", R"({"mode": "bn", "w": 128, "h": 128})"},
    {"sp_pin", R"({"mode": "sp"})"},
}};

// Built at compile time in table order, so plate_preset_ids hands out a span over static storage
// with no copy per call.
constexpr std::array<std::string_view, kPlatePresets.size()> kPlateIds = [] {
  std::array<std::string_view, kPlatePresets.size()> ids{};
  for (std::size_t k = 0; k < ids.size(); ++k) ids[k] = kPlatePresets[k].id;
  return ids;
}();

}  // namespace

std::span<const std::string_view> plate_preset_ids() { return kPlateIds; }

// Linear search where the first exact id match wins. A patch that fails to parse returns nothing,
// just like an unknown id, but a parsed patch that does not fit PatParams stops the program.
std::optional<params::PatParams> plate_preset(std::string_view id, std::int64_t seed) {
  for (const PlatePreset& row : kPlatePresets) {
    if (row.id != id) continue;
    const auto patch = json::parse(row.patch);
    if (!patch) return std::nullopt;
    // The patch starts from default PatParams, so every field the preset leaves out takes its
    // default value.
    auto p = params::patched(params::PatParams{}, *patch);
    if (!p) fatal("json", p.error());
    // Set after patching, so no preset patch can override the seed or the preset name.
    p->seed = seed;
    p->_preset = std::string(id);
    return std::move(*p);
  }
  return std::nullopt;
}

std::string_view factory_presets_json() {
  const auto bytes = embedded::find("presets/factory.json");
  if (!bytes) fatal("préréglages usine", "presets/factory.json");
  // Views the embedded bytes as characters without copying them.
  return {reinterpret_cast<const char*>(bytes->data()), bytes->size()};
}

Result<std::vector<FactoryPreset>> factory_presets(std::string_view text) {
  return json::from_text<std::vector<FactoryPreset>>(text);
}

const std::vector<FactoryPreset>& builtin_factory_presets() {
  // The embedded text never changes: it is read once, on first use, and kept.
  static const std::vector<FactoryPreset> list = [] {
    auto read = factory_presets(factory_presets_json());
    if (!read) fatal("préréglages usine", read.error());
    return std::move(*read);
  }();
  return list;
}

// Returns a pointer into `list`, so it is only usable while that vector lives unchanged; with
// duplicate keys the earliest entry is found.
const FactoryPreset* find_factory(const std::vector<FactoryPreset>& list, std::string_view key) {
  for (const FactoryPreset& p : list)
    if (p.key == key) return &p;
  return nullptr;
}

// Works on a copy, so on failure the caller's state is untouched. Batch settings survive only
// because they are copied from `state` and never reassigned.
Result<params::State> apply_factory(const params::State& state, const FactoryPreset& preset, bool pattern_only) {
  params::State out = state;
  auto pat = params::patched(params::PatParams{}, preset.pat);
  if (!pat) return fail(pat.error());
  pat->seed = state.pat.seed;
  out.pat = std::move(*pat);
  if (!pattern_only) {
    auto img = params::patched(params::ImgParams{}, preset.img);
    if (!img) return fail(img.error());
    // Taken from `state`, so applying a preset never changes the output scale or the megapixel
    // cap.
    img->scale = state.img.scale;
    img->maxMpx = state.img.maxMpx;
    out.img = std::move(*img);
  }
  return out;
}

params::State apply_builtin_factory(const params::State& state, const FactoryPreset& preset, bool pattern_only) {
  auto out = apply_factory(state, preset, pattern_only);
  if (!out) fatal("json", out.error());
  return std::move(*out);
}

}  // namespace quorvane_core::presets
