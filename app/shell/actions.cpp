#include "app/shell/actions.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "app/io/image.h"
#include "app/shell/app.h"
#include "app/shell/doc_outputs.h"

namespace quorvane::shell {
namespace {

// Milliseconds of the wall clock since 1970; 0 before that.
std::uint64_t wall_millis(std::chrono::system_clock::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// Nanoseconds between two back-to-back readings of the monotonic clock.
std::uint64_t clock_jitter() {
  const auto a = std::chrono::steady_clock::now();
  const auto b = std::chrono::steady_clock::now();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count();
  return ns > 0 ? static_cast<std::uint64_t>(ns) % 100000 : 0;
}

// Carries out one action of the queue on `app`.
struct Executor {
  App& app;
  WindowCommands& commands;
  const AppAction& action;

  doc::Doc& active() { return app.active_doc(); }
  bool rendered() { return active().render_ready; }

  void operator()(const AppAction::Open&) {
    const std::vector<std::filesystem::path> chosen = dialog_open_images(*app.platform, true);
    if (chosen.empty()) return;
    app.open_image_path(chosen.front().string(), true);
    app.batch_files.insert(app.batch_files.end(), chosen.begin() + 1, chosen.end());
  }
  void operator()(const AppAction::OpenPath& a) { app.open_image_path(a.path, true); }
  void operator()(const AppAction::Demo&) {
    image::Rgba demo = image::demo_image();
    app.set_document_image(doc::Source::from_rgba(demo.width, demo.height, std::move(demo.pixels), "demo.png"),
                           false);
  }
  void operator()(const AppAction::NewTab&) {
    app.docs.emplace_back(active().state, std::string(app.i18n.t("docUntitled")), app.now());
    app.active = app.docs.size() - 1;
    app.actions.emplace_back(AppAction::Demo{});
  }
  void operator()(const AppAction::CloseTab& a) {
    const std::size_t count = app.docs.size();
    if (count < 2 || a.index >= count) return;
    std::size_t current = std::min(app.active, count - 1);
    app.docs.erase(app.docs.begin() + static_cast<std::ptrdiff_t>(a.index));
    // The same document stays active when a tab left of it closes; closing the active
    // tab activates the one that takes its place, or the new last one.
    if (a.index < current) --current;
    app.active = std::min(current, app.docs.size() - 1);
    active().mark_changed(app.now());
  }
  void operator()(const AppAction::SelectTab& a) {
    if (a.index >= app.docs.size()) return;
    app.active = static_cast<std::size_t>(a.index);
    active().mark_changed(app.now());
  }
  void operator()(const AppAction::Quit&) { commands.close = true; }
  void operator()(const AppAction::SavePlatesPng&) {
    if (!rendered()) return;
    const doc::Doc& d = active();
    const std::optional<exports::Plates> plates = read_plates(*app.gpu, d);
    if (!plates) return;
    const std::string stem = d.file_stem();
    const std::vector<std::string> captions = plate_captions(d, *plates);
    auto files = exports::png_plates(plates, exports::DocView{d.state.img, stem, captions});
    if (!files) return app.report_save(quorvane_core::fail(files.error()));
    app.save_files(*files, "png", "PNG");
  }
  void operator()(const AppAction::SaveCompositePng&) {
    if (!rendered()) return;
    const doc::Doc& d = active();
    auto png = exports::png_composite(read_composite(*app.gpu, d), d.state.img.dpi);
    if (!png) return app.report_save(quorvane_core::fail(png.error()));
    if (!*png) return;
    const auto path = dialog_save(*app.platform, d.file_stem() + "_composite.png", "png", "PNG");
    if (!path) return;
    app.report_save(exports::write_file(*path, **png));
  }
  void operator()(const AppAction::SaveSvg&) { app.export_svg(false); }
  void operator()(const AppAction::SaveSvgComposite&) { app.export_svg(true); }
  void operator()(const AppAction::SavePdf&) {
    if (!rendered()) return;
    const doc::Doc& d = active();
    const std::optional<exports::Plates> plates = read_plates(*app.gpu, d);
    const std::string stem = d.file_stem();
    const std::vector<std::string> captions = plates ? plate_captions(d, *plates) : std::vector<std::string>{};
    auto pdf = exports::pdf_plates(plates, exports::DocView{d.state.img, stem, captions});
    if (!pdf) return app.report_save(quorvane_core::fail(pdf.error()));
    if (!*pdf) return;
    app.save_files({std::move(**pdf)}, "pdf", "PDF");
  }
  void operator()(const AppAction::CopyComposite&) {
    if (!rendered()) return;
    const std::optional<image::Rgba> rgba = exports::composite_rgba(read_composite(*app.gpu, active()));
    if (!rgba) return;
    if (app.platform->set_clipboard_image(*rgba)) {
      app.confirm_toast(std::string(app.i18n.t("copied")));
    } else {
      app.error_toast(std::string(app.i18n.t("copyFail")));
    }
  }
  void operator()(const AppAction::SaveProject&) {
    const doc::Doc& d = active();
    const auto path = dialog_save(*app.platform, "quorvane_" + d.file_stem() + ".json", "json", "JSON");
    if (!path) return;
    std::optional<exports::TileCells> tile;
    if (d.custom_tile) tile = exports::TileCells{d.custom_tile->cells, d.custom_tile->w, d.custom_tile->h,
                                                 d.custom_tile->name};
    const std::string text = exports::project_json(d.state, tile);
    app.report_save(exports::write_file(*path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                          text.size())));
  }
  void operator()(const AppAction::LoadProject&) {
    if (const auto path = dialog_open_json(*app.platform)) app.load_settings_file(*path);
  }
  void operator()(const AppAction::Undo&) { restore(active().history.undo()); }
  void operator()(const AppAction::Redo&) { restore(active().history.redo()); }
  void operator()(const AppAction::ToggleTheme&) {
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
      app.preset_name =
          std::string(app.i18n.t("presetDefaultName")) + " " + std::to_string(app.user_presets.size() + 1);
    }
    app.modal = a.kind;
  }
  void operator()(const AppAction::Generate&) { active().render_now(app.now()); }
  void operator()(const AppAction::Reseed&) {
    doc::Doc& d = active();
    const std::string text = store::preset_id(wall_millis(app.platform->wall_now()), store::next_counter());
    d.state.pat.seed = reseed_value(d.state.pat.seed, text.size(), clock_jitter());
    d.render_now(app.now());
  }
  void operator()(const AppAction::OpenUrl& a) { (void)app.platform->open_url(a.url); }
  void operator()(const AppAction::Paste&) { app.paste_image(); }
  // Presets, collections, tiles, jobs and layout.
  template <class Kind>
  void operator()(const Kind&) {
    app.run_library_action(action);
  }

  // Every zoom is clamped to the canvas's range and keeps the image point under the
  // canvas centre in place.
  void zoom(float wanted) {
    doc::Doc& d = active();
    const std::array<float, 2> centre{static_cast<float>(app.canvas_size[0]) / 2.0f,
                                      static_cast<float>(app.canvas_size[1]) / 2.0f};
    const doc::CanvasView v = doc::zoom_about({d.zoom, d.pan}, centre, doc::clamp_zoom(wanted));
    d.zoom = v.zoom;
    d.pan = v.pan;
  }

  // Installs a state from the history without recording a history entry for it.
  void restore(std::optional<quorvane_core::params::State> state) {
    if (!state) return;
    doc::Doc& d = active();
    const bool pattern_changed = !(state->pat == d.state.pat);
    const doc::HistoryHold hold(d);
    app.replace_params(*state, pattern_changed);
  }
};

}  // namespace

std::int64_t reseed_value(std::int64_t seed, std::size_t text_length, std::uint64_t jitter) {
  const std::uint64_t s = static_cast<std::uint64_t>(seed);
  const std::uint64_t next = 31u * s + 7919u * static_cast<std::uint64_t>(text_length) + jitter + 17u;
  return static_cast<std::int64_t>(next % 1000000u);
}

void App::run_actions(WindowCommands& commands) {
  // Actions queued while these run (a new tab asks for the demonstration picture) go
  // to the fresh queue and run in the next frame.
  const std::vector<AppAction> taken = std::exchange(actions, {});
  for (const AppAction& action : taken) std::visit(Executor{*this, commands, action}, action.kind);
}

}  // namespace quorvane::shell
