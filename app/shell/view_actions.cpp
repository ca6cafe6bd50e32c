/*
 * Carries out the view actions on the application and its active document. The theme and language
 * toggles update the settings and the live palette or translator, then set `settings_dirty` so the
 * settings are written later. Each zoom action goes through `zoom`, which clamps the factor and
 * keeps the image point under the canvas centre in place.
 */
#include "app/shell/view_actions.h"

#include <algorithm>
#include <array>

#include "app/shell/app.h"

namespace quorvane::shell {
namespace {

struct ViewExecutor {
  App& app;
  WindowCommands& commands;

  doc::Doc& active() { return app.active_doc(); }

  void operator()(const AppAction::Quit&) { commands.close = true; }
  void operator()(const AppAction::ToggleTheme&) {
    // Each toggle flips between exactly two values, so Dark becomes Light and anything else
    // becomes Dark.
    app.settings.theme = app.settings.theme == Theme::Dark ? Theme::Light : Theme::Dark;
    apply_theme(app.settings.theme);
    app.palette = ThemePalette(app.settings.theme);
    app.settings_dirty = true;
  }
  void operator()(const AppAction::ToggleLang&) {
    app.settings.lang = app.settings.lang == Lang::Fr ? Lang::En : Lang::Fr;
    app.i18n.lang = app.settings.lang;
    app.settings_dirty = true;
  }
  void operator()(const AppAction::Fit&) { active().fit_request = true; }
  void operator()(const AppAction::Zoom& a) { zoom(active().zoom * a.factor); }
  void operator()(const AppAction::ZoomOne&) { zoom(1.0f); }
  void operator()(const AppAction::PrintSize&) {
    // The image at its printed size: 96 pixels per inch of the display's points.
    zoom(app.pixels_per_point * 96.0f / std::max(active().state.img.dpi, 1.0f));
  }
  void operator()(const AppAction::SetView& a) { active().view = a.mode; }
  void operator()(const AppAction::ShowModal& a) {
    if (a.kind == ModalKind::SavePreset) {
      // The default name is numbered one past the current count: with two user presets it ends in
      // " 3".
      app.preset_name =
          std::string(app.i18n.t("presetDefaultName")) + " " + std::to_string(app.user_presets.size() + 1);
    }
    app.modal = a.kind;
  }
  // Whether the page opened is ignored.
  void operator()(const AppAction::OpenUrl& a) { (void)app.platform->open_url(a.url); }

  // Every zoom is clamped to the canvas's range and keeps the image point under the
  // canvas centre in place.
  void zoom(float wanted) {
    doc::Doc& d = active();
    // The canvas centre is taken in canvas pixels: an 800 by 600 canvas gives (400, 300).
    const std::array<float, 2> centre{static_cast<float>(app.canvas_size[0]) / 2.0f,
                                      static_cast<float>(app.canvas_size[1]) / 2.0f};
    const doc::CanvasView v = doc::zoom_about({d.zoom, d.pan}, centre, doc::clamp_zoom(wanted));
    d.zoom = v.zoom;
    d.pan = v.pan;
  }
};

}  // namespace

void execute(App& app, WindowCommands& commands, const ViewActions& action) {
  std::visit(ViewExecutor{app, commands}, action);
}

}  // namespace quorvane::shell
