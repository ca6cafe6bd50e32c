#pragma once
// Built-in presets: the 11 plate presets (patterns for single plates and the
// zone's second pattern) and the 20 factory presets (complete looks).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/params.h"
#include "core/params_json.h"
#include "core/result.h"

namespace quorvane_core::presets {

// The plate preset ids in the order the panels list them ("am_round" ... "sp_pin").
std::span<const std::string_view> plate_preset_ids();

// The default pattern patched with plate preset `id` (exact text), with `seed`
// and `_preset` = id; nothing for an unknown id.
std::optional<params::PatParams> plate_preset(std::string_view id, std::int64_t seed);

// One factory preset: patches over the default pattern and image settings.
// It has no default: reading requires all three keys.
struct FactoryPreset {
  std::string key;
  json::Value pat;  // patch over the default PatParams
  json::Value img;  // patch over the default ImgParams
  bool operator==(const FactoryPreset&) const = default;
};

// The built-in factory preset list as JSON text (one array, one preset per line).
std::string_view factory_presets_json();

// Reads a preset list (a JSON array of FactoryPreset), in text order.
Result<std::vector<FactoryPreset>> factory_presets(std::string_view text);

// The built-in list, read from the embedded text on first use and kept for the life of
// the process (immutable; any thread). A failure to read it stops the program
// ("préréglages usine").
const std::vector<FactoryPreset>& builtin_factory_presets();

// The first preset with `key`, or null.
const FactoryPreset* find_factory(const std::vector<FactoryPreset>& list, std::string_view key);

// `state` with the preset applied: the pattern becomes the default pattern
// patched with `pat` (keeping the state's seed); unless `pattern_only`, the
// image settings become the default ones patched with `img` (keeping `scale`
// and `maxMpx`). Batch settings stay. Fails when a patch does not fit its record.
Result<params::State> apply_factory(const params::State& state, const FactoryPreset& preset, bool pattern_only);

// apply_factory for built-in presets, whose patches always fit: a failure stops
// the program ("json" and the error).
params::State apply_builtin_factory(const params::State& state, const FactoryPreset& preset, bool pattern_only);

}  // namespace quorvane_core::presets

template <>
struct quorvane_core::json::Record<quorvane_core::presets::FactoryPreset> {
  using R = quorvane_core::presets::FactoryPreset;
  static constexpr std::string_view name = "FactoryPreset";
  static constexpr bool has_default = false;
  static constexpr auto fields = std::tuple{field("key", &R::key), field("pat", &R::pat), field("img", &R::img)};
};
