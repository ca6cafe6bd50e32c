#pragma once
// The rules of the Presets tab's detail card on plain values: what the selected preset
// is called and how it is described, and when the save row saves.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/io/store.h"
#include "app/shell/i18n.h"
#include "app/shell/window_app.h"
#include "core/json/value.h"
#include "core/presets.h"

namespace quorvane::panels {

// "{name} {angle}°" of an ink of a factory preset, the angle in its shortest decimal
// form; nothing unless the name is a text and the angle a number.
std::optional<std::string> preset_ink_label(const quorvane_core::json::Value& ink);

// The labels of the inks that have one, in order.
std::vector<std::string> ink_names_of_preset(const quorvane_core::json::Value& inks);

// A factory preset described: "{inks} · {mode} · {dpi} dpi · ≈ {n} lpi", with 72 dpi, 10
// lpi and reaction-diffusion standing in for values of another kind, the inks left out
// when none has a label, and n the screen ruling in lines per inch: lpi × 7.2 × 0.125
// rounded (halves away from zero) in single precision.
std::string factory_description(const shell::I18n& texts, const quorvane_core::presets::FactoryPreset& preset);

// A user preset described: "{mode} · {scope}".
std::string user_description(const shell::I18n& texts, const store::UserPreset& preset);

// The preset a library card stands for, as the detail card shows it.
struct PresetDetail {
  std::string id;
  std::string name;
  std::string tag;          // "Mine" or "Factory"
  std::string description;
  bool is_user = false;
};

// The detail of the selected id, looked up among the user presets first, then among the
// factory presets; nothing without a selection or when neither holds it.
std::optional<PresetDetail> preset_detail(const shell::I18n& texts, const std::optional<std::string>& selected,
                                          std::span<const store::UserPreset> user,
                                          std::span<const quorvane_core::presets::FactoryPreset> factory);

// Whether a preset can be saved under `name`: something is left once blanks are trimmed.
bool can_save_preset(std::string_view name);

// Whether the save row saves this frame: "+" clicked, or the name field let go of the
// keyboard this frame with Enter among the frame's keys; never for a blank name.
bool save_confirmed(std::string_view name, bool plus_clicked, bool field_lost_focus, bool enter);

// An Enter key went down this frame (the main or the keypad key, any modifiers).
bool enter_pressed(std::span<const shell::KeyEvent> keys);

// The save keeps the image settings unless the library lists only pattern presets.
bool save_scope_all(std::string_view lib_scope);

}  // namespace quorvane::panels
