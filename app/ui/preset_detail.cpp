/*
 * Builds the detail card's texts for a selected preset and decides when the save row saves.
 * Factory presets are read from JSON values with fallbacks for missing or wrongly typed fields.
 * User presets are read from their stored fields. `preset_detail` searches user presets first,
 * then factory presets. The save helpers are plain functions of the frame's inputs, which the
 * cards code combines with the name field and the key events.
 */
#include "app/ui/preset_detail.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>

#include "app/ui/panels.h"
#include "core/output.h"
#include "core/unicode.h"

namespace quorvane::panels {
namespace {

using quorvane_core::json::Value;
using quorvane_core::output::short_decimal;

// `UInt` and `Int` are converted directly and every other kind goes through `as_float`, so callers
// check `is_number` first, as both callers here do.
float number(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::UInt:
      return static_cast<float>(v.as_uint());
    case Value::Kind::Int:
      return static_cast<float>(v.as_int());
    default:
      return static_cast<float>(v.as_float());
  }
}

// The number under `key` of an object, or `fallback` when it is missing or of another kind.
float number_or(const Value* object, std::string_view key, float fallback) {
  // A null object is treated like a missing key.
  const Value* v = object != nullptr ? object->find(key) : nullptr;
  return v != nullptr && v->is_number() ? number(*v) : fallback;
}

std::string mode_text(const shell::I18n& texts, std::string_view mode) {
  // The text key is "mode" followed by `mode_label`'s result.
  return std::string(texts.t("mode" + std::string(mode_label(mode))));
}

}  // namespace

std::optional<std::string> preset_ink_label(const Value& ink) {
  const Value* name = ink.find("name");
  const Value* angle = ink.find("angle");
  // An ink needs both a string name and a numeric angle; otherwise it gets no label and is dropped
  // from the list.
  if (name == nullptr || !name->is_string() || angle == nullptr || !angle->is_number()) return std::nullopt;
  return name->as_string() + " " + short_decimal(number(*angle)) + "°";
}

std::vector<std::string> ink_names_of_preset(const Value& inks) {
  std::vector<std::string> labels;
  // Anything that is not an array yields no labels.
  if (!inks.is_array()) return labels;
  for (const Value& ink : inks.as_array())
    if (auto label = preset_ink_label(ink)) labels.push_back(std::move(*label));
  return labels;
}

std::string factory_description(const shell::I18n& texts, const quorvane_core::presets::FactoryPreset& preset) {
  const Value* mode = preset.pat.find("mode");
  // A missing or non-numeric `dpi` or `lpi` falls back to 72 or 10.
  const float dpi = number_or(&preset.img, "dpi", 72.0f);
  const float lpi = number_or(&preset.img, "lpi", 10.0f);
  // The ruling the screen gets at the preview's scale, in single precision as the
  // render computes it.
  const float ruling = std::round(lpi * 7.2f * 0.125f);
  // A missing or non-string mode passes an empty mode to `mode_text`.
  std::string text = mode_text(texts, mode != nullptr && mode->is_string() ? std::string_view(mode->as_string()) : "") +
                     " · " + short_decimal(dpi) + " dpi · ≈ " + short_decimal(ruling) + " lpi";
  const Value* inks = preset.img.find("inks");
  const std::vector<std::string> labels = inks != nullptr ? ink_names_of_preset(*inks) : std::vector<std::string>{};
  std::string joined;
  for (const std::string& label : labels) joined += (joined.empty() ? "" : " · ") + label;
  // Ink labels are joined with " · " and placed before the mode text; with no labels the mode text
  // stands alone.
  return joined.empty() ? text : joined + " · " + text;
}

std::string user_description(const shell::I18n& texts, const store::UserPreset& preset) {
  // A scope of "all" reads as the all-scope text; any other scope reads as pattern-only.
  return mode_text(texts, preset.pat.mode) + " · " +
         std::string(texts.t(preset.scope == "all" ? "scopeAll" : "scopePat"));
}

std::optional<PresetDetail> preset_detail(const shell::I18n& texts, const std::optional<std::string>& selected,
                                          std::span<const store::UserPreset> user,
                                          std::span<const quorvane_core::presets::FactoryPreset> factory) {
  if (!selected) return std::nullopt;
  // User presets are searched first, so an id found in both lists resolves to the user preset.
  const auto u = std::find_if(user.begin(), user.end(), [&](const store::UserPreset& p) { return p.id == *selected; });
  if (u != user.end()) return PresetDetail{u->id, u->name, std::string(texts.t("libUser")), user_description(texts, *u), true};
  const auto f = std::find_if(factory.begin(), factory.end(),
                              [&](const quorvane_core::presets::FactoryPreset& p) { return p.key == *selected; });
  if (f == factory.end()) return std::nullopt;
  return PresetDetail{f->key, std::string(texts.t("factoryNames." + f->key)), std::string(texts.t("libFactory")),
                      factory_description(texts, *f), false};
}

bool can_save_preset(std::string_view name) { return !quorvane_core::unicode::trim(name).empty(); }

bool save_confirmed(std::string_view name, bool plus_clicked, bool field_lost_focus, bool enter) {
  // The name must be non-blank, and then either the "+" click or focus loss together with Enter
  // confirms the save.
  return can_save_preset(name) && (plus_clicked || (field_lost_focus && enter));
}

bool enter_pressed(std::span<const shell::KeyEvent> keys) {
  return std::any_of(keys.begin(), keys.end(), [](const shell::KeyEvent& e) {
    // Only presses count; repeats and releases of Enter are ignored.
    return e.action == shell::KeyAction::Press && (e.key == GLFW_KEY_ENTER || e.key == GLFW_KEY_KP_ENTER);
  });
}

// Every scope except "pat", an empty one included, keeps the image settings.
bool save_scope_all(std::string_view lib_scope) { return lib_scope != "pat"; }

}  // namespace quorvane::panels
