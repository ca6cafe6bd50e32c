#pragma once
// The toolbar below the document tabs: opening, the four quick exports, undo and redo,
// the preset drop-down, the view chips and the zoom on the left; generate, the
// shortcuts window, the language and the theme at the right end. It owns the
// quick-preset pop-up under the drop-down: where it opens and how it closes.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/actions.h"
#include "app/io/store.h"
#include "app/shell/i18n.h"
#include "app/shell/theme.h"
#include "app/shell/window_app.h"
#include "app/ui/region.h"

namespace quorvane::shell {
class App;
}

namespace quorvane::ui {

// Below this screen width the toolbar takes its narrow layout.
inline constexpr float toolbar_narrow_below = 1320.0f;

// What the toolbar shows.
struct ToolbarView {
  const shell::I18n* texts = nullptr;  // never null
  bool render_available = false;
  bool job_running = false;  // a batch, animation or video job
  bool can_undo = false;
  bool can_redo = false;
  std::string preset_title;  // the drop-down's title
  bool preset_active = false;
  bool quick_open = false;
  shell::ViewMode view = shell::ViewMode::Halftone;
  std::string zoom_text;  // "100 %"
  shell::Theme theme = shell::Theme::Dark;
  bool narrow = false;
};

// The toolbar's controls, left to right, then the right end's from the right edge.
enum class ToolbarItem : std::uint8_t {
  Open, Png, Svg, Pdf, Mp4, Undo, Redo, Presets, Views, ZoomOut, Zoom, ZoomIn, Fit, OneToOne,
  Generate, Help, Lang, Theme, Count
};

// What the user asked of the toolbar this frame.
struct ToolbarResponse {
  std::vector<shell::AppAction> actions;
  bool toggle_quick = false;  // the drop-down was clicked
  // Where each control is, in screen points; the drop-down's is the pop-up's anchor.
  std::array<Rect, static_cast<std::size_t>(ToolbarItem::Count)> rects{};
  std::optional<std::string> tooltip;  // the tooltip shown this frame

  const Rect& rect(ToolbarItem item) const { return rects[static_cast<std::size_t>(item)]; }
};

// The drop-down's title: the name of the user preset whose id is `active`, else the text
// of "factoryNames." + `active`; the text of "libNone" without an active preset.
std::string preset_title(const shell::I18n& texts, const std::optional<std::string>& active,
                         std::span<const store::UserPreset> user);

// `title` as the drop-down shows it in `room` points: whole, or as many of its first
// characters as fit followed by "…" (empty when not even that fits).
std::string fit_preset_title(const widgets::Ui& ui, std::string_view title, float room);

// "{:.0} %" of the zoom in image pixels per logical pixel.
std::string zoom_text(float zoom, float pixels_per_point);

// The generate button's label: the text of "generate" upper-cased, followed by three
// spaces and G outside the narrow layout.
std::string generate_label(const shell::I18n& texts, bool narrow);

// The toolbar over the current region's area.
ToolbarResponse toolbar_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, const ToolbarView& view);

// True when the frame's input holds a press or repeat of Escape, consumed or not.
bool escape_pressed(const shell::FrameInput& input);

// What the toolbar shows of the application, for a screen `screen_width` points wide
// at `pixels_per_point`.
ToolbarView toolbar_view(const shell::App& app, float screen_width, float pixels_per_point);

// The application's toolbar, and the quick-preset pop-up while it is open.
void toolbar_panel(shell::App& app, const PanelContext& ctx);

}  // namespace quorvane::ui
