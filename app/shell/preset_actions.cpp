#include "app/shell/preset_actions.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <variant>

#include "app/io/files.h"
#include "app/io/video.h"
#include "app/shell/app.h"
#include "core/presets.h"
#include "core/codec.h"
#include "core/fatal.h"
#include "core/pattern_mode.h"
#include "core/project.h"
#include "core/saturate.h"
#include "core/unicode.h"

namespace quorvane::shell {

using quorvane_core::sat_cast;
using quorvane_core::params::PatParams;

State apply_user_preset(const State& current, const store::UserPreset& preset, bool pattern_only) {
  State next = current;
  next.pat = preset.pat;
  next.pat.seed = current.pat.seed;
  if (!pattern_only && preset.img) {
    next.img = *preset.img;
    next.img.scale = current.img.scale;
    next.img.maxMpx = current.img.maxMpx;
  }
  return next;
}

store::UserPreset make_user_preset(std::string id, std::string_view name, bool scope_all, const State& current,
                                   std::string created) {
  store::UserPreset p;
  p.id = std::move(id);
  p.name = std::string(quorvane_core::unicode::trim(name));
  p.scope = scope_all ? "all" : "pat";
  p.pat = current.pat;
  if (scope_all) p.img = current.img;
  p.created = std::move(created);
  return p;
}

void update_user_preset(store::UserPreset& preset, const State& current) {
  preset.pat = current.pat;
  if (preset.scope == "all") preset.img = current.img;
}

State reset_pattern(const State& current) {
  State next = current;
  next.pat = PatParams{};
  next.pat.seed = current.pat.seed;
  return next;
}

State reset_image(const State& current) {
  State next = current;
  next.img = ImgParams{};
  next.img.scale = current.img.scale;
  next.img.maxMpx = current.img.maxMpx;
  return next;
}

void reset_filters(ImgParams& img) {
  img.bright = 0.0f;
  img.contrast = 0.0f;
  img.gamma = 1.0f;
  img.sharpen = 0.0f;
  img.sharpR = 1.5f;
  img.shadows = 0.0f;
  img.highlights = 0.0f;
  img.invert = false;
  img.curveOn = false;
}

std::uint32_t tile_side_limit(std::uint32_t max_texture_side) {
  return std::min(quorvane_core::params::max_custom_tile_side, max_texture_side);
}

doc::UserTile tile_from_image(const image::Rgba& picture, std::string name, std::uint32_t max_side) {
  const auto [w, h] = image::fit_within(picture.width, picture.height, max_side);
  image::Rgba scaled;
  const image::Rgba* src = &picture;
  if (w != picture.width || h != picture.height) {
    scaled = image::resize_triangle(picture, w, h);
    src = &scaled;
  }
  doc::UserTile tile{.cells = std::vector<float>(std::size_t{w} * h), .name = std::move(name), .w = w, .h = h};
  const std::uint8_t* px = src->pixels.data();
  for (float& v : tile.cells) {
    v = (0.2126f * static_cast<float>(px[0]) + 0.7152f * static_cast<float>(px[1]) +
         0.0722f * static_cast<float>(px[2])) /
        255.0f;
    px += 4;
  }
  return tile;
}

std::string tile_file_name(std::string_view mode, std::int64_t seed, std::size_t w, std::size_t h) {
  return "motif_" + std::string(mode) + "_" + std::to_string(seed) + "_" + std::to_string(w) + "x" +
         std::to_string(h) + ".png";
}

std::vector<std::uint8_t> tile_png(const quorvane_core::Tile& tile) {
  std::vector<std::uint8_t> grey(tile.data.size());
  std::transform(tile.data.begin(), tile.data.end(), grey.begin(),
                 [](float v) { return sat_cast<std::uint8_t>(std::round(v * 255.0f)); });
  // Tile sides are bounded far below 2^32 by every builder.
  auto png = quorvane_core::codec::png_encode(static_cast<std::uint32_t>(tile.w), static_cast<std::uint32_t>(tile.h), 0,
                                              8, grey, std::nullopt);
  // Without a resolution the encoder has nothing to refuse.
  if (!png) quorvane_core::fatal("en-tête PNG", png.error());
  return std::move(png.value());
}

std::vector<FileFilter> video_filters() { return {{"Vidéo", {"mp4", "mov", "webm", "mkv", "avi", "m4v"}}}; }

namespace {

// The effects of the library kinds on the application; every other kind is left alone.
struct LibraryExecutor {
  App& app;

  doc::Doc& active() { return app.active_doc(); }
  store::UserPreset* user_preset(std::string_view id) {
    const auto it = std::find_if(app.user_presets.begin(), app.user_presets.end(),
                                 [&](const store::UserPreset& p) { return p.id == id; });
    return it == app.user_presets.end() ? nullptr : &*it;
  }
  // A preset was applied: the drop-down shows it and closes.
  void applied(const std::string& key) {
    app.push_recent_preset(key);
    app.active_preset = key;
    app.quick_open = false;
  }
  void flip(bool& setting) {
    setting = !setting;
    app.settings_dirty = true;
  }

  void operator()(const AppAction::ApplyFactoryPreset& a) {
    const std::vector<quorvane_core::presets::FactoryPreset>& list = quorvane_core::presets::builtin_factory_presets();
    const quorvane_core::presets::FactoryPreset* preset = quorvane_core::presets::find_factory(list, a.key);
    if (preset == nullptr) return;
    app.replace_params(quorvane_core::presets::apply_builtin_factory(active().state, *preset, a.pattern_only), true);
    applied(a.key);
  }
  void operator()(const AppAction::ApplyUserPreset& a) {
    const store::UserPreset* preset = user_preset(a.id);
    if (preset == nullptr) return;
    app.replace_params(apply_user_preset(active().state, *preset, a.pattern_only), true);
    applied(a.id);
  }
  void operator()(const AppAction::SaveUserPreset&) {
    const auto wall = app.platform->wall_now().time_since_epoch();
    const std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(wall).count();
    std::string id = store::preset_id(ms > 0 ? static_cast<std::uint64_t>(ms) : 0, store::next_counter());
    const std::string date = store::date_of(ms / 1000);
    app.user_presets.insert(app.user_presets.begin(),
                            make_user_preset(id, app.preset_name, app.preset_scope_all, active().state, date));
    app.presets_dirty = true;
    app.active_preset = std::move(id);
    app.modal = ModalKind::None;
    app.confirm_toast(std::string(app.i18n.t("saved")));
  }
  void operator()(const AppAction::DeleteUserPreset& a) {
    std::erase_if(app.user_presets, [&](const store::UserPreset& p) { return p.id == a.id; });
    app.presets_dirty = true;
    if (app.selected_card == a.id) app.selected_card.reset();
  }
  void operator()(const AppAction::UpdateUserPreset& a) {
    store::UserPreset* preset = user_preset(a.id);
    if (preset == nullptr) return;
    update_user_preset(*preset, active().state);
    app.presets_dirty = true;
    app.active_preset = a.id;
  }
  void operator()(const AppAction::ImportCollection&) {
    const auto path = dialog_open_json(*app.platform);
    if (!path) return;
    // read_text_file drops every leading byte-order mark.
    const std::optional<std::string> text = store::read_text_file(*path);
    auto list = text ? store::read_preset_list(*text) : quorvane_core::Result<std::vector<store::UserPreset>>(
                                                            quorvane_core::Error{"unreadable"});
    if (!list) {
      app.error_toast(std::string(app.i18n.t("errProject")));
      return;
    }
    const std::size_t added = store::import_presets(app.user_presets, std::move(*list));
    app.presets_dirty = true;
    const std::string count = std::to_string(added);
    app.confirm_toast(app.i18n.t_args("importedN", {count}));
  }
  void operator()(const AppAction::ExportCollection&) {
    const auto path = dialog_save(*app.platform, "quorvane_collection.json", "json", "JSON");
    if (!path) return;
    app.report_save(files::write_file(*path, store::collection_text(app.user_presets)));
  }
  void operator()(const AppAction::ResetPattern&) {
    app.replace_params(reset_pattern(active().state), true);
    app.active_preset.reset();
  }
  void operator()(const AppAction::ResetImage&) {
    app.replace_params(reset_image(active().state), false);
    app.active_preset.reset();
  }
  void operator()(const AppAction::ResetFilters&) {
    reset_filters(active().state.img);
    active().mark_changed(app.now());
  }
  void operator()(const AppAction::LoadTile&) {
    const std::vector<std::filesystem::path> paths = dialog_open_images(*app.platform, false);
    if (paths.empty()) return;
    auto picture = image::load_image_rgba(paths.front());
    if (!picture) {
      app.error_toast(picture.error());
      return;
    }
    doc::Doc& d = active();
    d.custom_tile = tile_from_image(*picture, paths.front().filename().string(),
                                    tile_side_limit(app.gpu->max_texture_side()));
    d.state.pat.mode = quorvane_core::params::pattern_mode_text(quorvane_core::params::PatternMode::Custom);
    d.render_now(app.now());
  }
  void operator()(const AppAction::SaveTile&) {
    const doc::Doc& d = active();
    if (!d.main_tile || !d.main_tile->tile) return;
    const quorvane_core::Tile& tile = *d.main_tile->tile;
    const std::vector<std::uint8_t> png = tile_png(tile);
    const auto path =
        dialog_save(*app.platform, tile_file_name(d.state.pat.mode, d.state.pat.seed, tile.w, tile.h), "png", "PNG");
    if (!path) return;
    app.report_save(files::write_file(*path, png));
  }
  void operator()(const AppAction::SetTilePreview& a) { app.tile_preview.set_kind(a.style); }
  void operator()(const AppAction::ChooseBatchFiles&) {
    std::vector<std::filesystem::path> paths = dialog_open_images(*app.platform, true);
    if (!paths.empty()) app.batch_files = std::move(paths);
  }
  void operator()(const AppAction::OpenVideo&) {
    const std::vector<std::filesystem::path> paths = app.platform->open_files(video_filters(), false);
    if (paths.empty()) return;
    auto info = video::probe(paths.front(), app.gpu->max_texture_side());
    app.video_path = paths.front();
    if (info) {
      app.video_info = *info;
    } else {
      app.video_info.reset();
      app.error_toast(info.error());
    }
  }
  // The export jobs and timeline playback start from here once they exist.
  void operator()(const AppAction::RunBatch&) {}
  void operator()(const AppAction::ExportAnimation&) {}
  void operator()(const AppAction::RunVideo&) {}
  void operator()(const AppAction::TogglePlay&) {}
  void operator()(const AppAction::ToggleLeftPanel&) { flip(app.settings.hide_left); }
  void operator()(const AppAction::ToggleRightPanel&) { flip(app.settings.hide_right); }
  void operator()(const AppAction::ToggleRulers&) { flip(app.settings.rulers); }
  void operator()(const AppAction::ToggleMinimap&) { flip(app.settings.minimap); }
  void operator()(const AppAction::ResetLayout&) {
    app.settings.rulers = true;
    app.settings.minimap = true;
    app.settings.hide_left = false;
    app.settings.hide_right = false;
    app.settings_dirty = true;
  }
  void operator()(const AppAction::ShowPresets&) {
    app.settings.left_tab = "presets";
    app.settings.hide_left = false;
    app.settings_dirty = true;
  }
  template <class Other>
  void operator()(const Other&) {}
};

}  // namespace

void App::run_library_action(const AppAction& action) { std::visit(LibraryExecutor{*this}, action.kind); }

}  // namespace quorvane::shell
