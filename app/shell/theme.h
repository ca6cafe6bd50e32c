#pragma once
// The two colour themes. A theme is a palette of 17 colours that the program's own
// drawing reads by slot, and the GUI toolkit's style recoloured from the same palette
// so that stock widgets match. Both are rebuilt from scratch whenever the theme changes.
#include <imgui.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "app/io/store.h"
#include "app/shell/fonts.h"

namespace quorvane::shell {

using store::Theme;

// An 8-bit sRGB colour with premultiplied alpha.
struct Color32 {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;
  bool operator==(const Color32&) const = default;
};

// The palette slots, in slot order.
enum Slot : std::size_t {
  Background,    // window, header, toolbar, status bar, resting buttons
  Canvas,        // behind the preview image; document tab strip
  Panel,         // side panels, cards, windows, menus
  Field,         // input fields, hovered widgets, toast
  Raised,        // pressed and open widgets
  Separator,     // thin lines inside panels
  Edge,          // panel outlines and bar lines
  Track,         // slider tracks, placeholders
  Border,        // widget and window outlines
  StrongText,   // values, headings, text without a colour of its own
  Text,          // labels, widget foreground at rest
  WeakText,     // captions, counts, ruler ticks
  Faint,         // disabled text, faint lines
  Accent,        // hover and focus outlines, selection, links
  AccentWash,   // the accent at low alpha: selection fill, drop target
  Danger,        // errors
  Warning,       // amber signal
};
inline constexpr std::size_t slot_count = 17;

struct ThemePalette {
  // The light column for Theme::Light, the dark column otherwise.
  explicit ThemePalette(Theme theme);

  std::array<Color32, slot_count> slots;

  Color32 operator[](std::size_t slot) const { return slots[slot]; }
  // The slot as the GUI toolkit draws it (straight alpha).
  ImU32 im(std::size_t slot) const;
  ImVec4 im_vec(std::size_t slot) const;
  bool operator==(const ThemePalette&) const = default;
};

// `rgb` at straight alpha `a`, premultiplied with each channel rounded half up.
Color32 premultiply(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);

// Width of stock sliders in points; the toolkit's style has no such value, so the
// program's widgets read it here.
inline constexpr float slider_width = 150.0f;

// The toolkit's stock light or dark style, recoloured from the theme's palette, with
// square corners, 1 px outlines and the program's spacing. A pure function of `theme`.
ImGuiStyle theme_style(Theme theme);

// Installs `theme_style(theme)` as the current GUI context's style. The caller keeps
// `ThemePalette(theme)` beside it.
void apply_theme(Theme theme);

}  // namespace quorvane::shell
