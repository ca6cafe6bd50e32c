/*
 * Applies, saves, updates, deletes, imports and exports the user's presets, and resets groups of
 * parameters, all against the active document's State. The free functions are pure transforms of a
 * State or a preset. A visitor bound to the app runs one transform per action and then tells the
 * app what changed: replace_params for new parameters, presets_changed after the library list is
 * edited, and active_preset for what the drop-down shows. Applying a user preset and both resets
 * carry the pattern's seed and the image's scale and maxMpx over from the current state. Import
 * and export go through the file dialogs and report problems as toasts.
 */
#include "app/shell/preset_actions.h"

#include <algorithm>
#include <chrono>
#include <variant>

#include "app/io/files.h"
#include "app/shell/app.h"
#include "core/presets.h"
#include "core/unicode.h"

namespace quorvane::shell {

using quorvane_core::params::PatParams;

// The whole pattern is taken from the preset except the seed. The image part is taken only when
// the preset holds one and pattern_only is false; otherwise the current image parameters stay
// untouched.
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

// The name is trimmed before it is stored. Scope "all" stores the image parameters as well as the
// pattern, and "pat" stores only the pattern, so img stays empty and a later apply leaves the
// image alone.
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

// The scope chosen at creation is kept: an "all" preset also takes the current image, and any
// other keeps its img as it was.
void update_user_preset(store::UserPreset& preset, const State& current) {
  preset.pat = current.pat;
  if (preset.scope == "all") preset.img = current.img;
}

// Returns the default pattern parameters with the current seed kept.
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

// Only the tonal filters return to neutral values, with gamma 1, the sharpen radius 1.5 and the
// rest 0 or off; other image parameters such as scale stay. Unlike the resets above, this edits in
// place.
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

namespace {

struct PresetExecutor {
  App& app;

  doc::Doc& active() { return app.active_doc(); }
  // A linear search by id; the pointer points into app.user_presets and stays valid only until
  // that vector changes.
  store::UserPreset* user_preset(std::string_view id) {
    const auto it = std::find_if(app.user_presets.begin(), app.user_presets.end(),
                                 [&](const store::UserPreset& p) { return p.id == id; });
    return it == app.user_presets.end() ? nullptr : &*it;
  }
  // An import refused, with its reason: memory running out says nothing of the file,
  // and is said alone.
  void refused(const quorvane_core::Error& error) {
    if (ran_out_of_memory(error)) return app.error_toast(error.text);
    app.error_toast(std::string(app.i18n.t("errCollection")) + " (" + error.text + ")");
  }
  // A preset was applied: the drop-down shows it and closes.
  void applied(const std::string& key) {
    app.push_recent_preset(key);
    app.active_preset = key;
    app.quick_open = false;
  }

  // A key missing from the built-in list ends the action silently.
  void operator()(const AppAction::ApplyFactoryPreset& a) {
    const std::vector<quorvane_core::presets::FactoryPreset>& list = quorvane_core::presets::builtin_factory_presets();
    const quorvane_core::presets::FactoryPreset* preset = quorvane_core::presets::find_factory(list, a.key);
    if (preset == nullptr) return;
    app.replace_params(quorvane_core::presets::apply_builtin_factory(active().state, *preset, a.pattern_only), true);
    applied(a.key);
  }
  // An id no longer in the library ends the action silently; otherwise that id becomes both the
  // recent entry and the active one.
  void operator()(const AppAction::ApplyUserPreset& a) {
    const store::UserPreset* preset = user_preset(a.id);
    if (preset == nullptr) return;
    app.replace_params(apply_user_preset(active().state, *preset, a.pattern_only), true);
    applied(a.id);
  }
  void operator()(const AppAction::SaveUserPreset&) {
    // The id uses the wall clock in milliseconds plus the store's next counter value, and a clock
    // before the epoch gives a negative count, clamped to 0.
    const auto wall = app.platform->wall_now().time_since_epoch();
    const std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(wall).count();
    std::string id = store::preset_id(ms > 0 ? static_cast<std::uint64_t>(ms) : 0, store::next_counter());
    // The creation date is the same instant in whole seconds.
    const std::string date = store::date_of(ms / 1000);
    // The new preset is inserted at index 0 of the library.
    app.user_presets.insert(app.user_presets.begin(),
                            make_user_preset(id, app.preset_name, app.preset_scope_all, active().state, date));
    app.presets_changed();
    // The move is safe here because make_user_preset took its own copy of id above.
    app.active_preset = std::move(id);
    app.modal = ModalKind::None;
    // "Saved" once the library's file holds it; without a per-user folder nothing is written.
    if (app.user_dir()) app.confirm_presets_saved();
    else app.confirm_toast(std::string(app.i18n.t("saved")));
  }
  void operator()(const AppAction::DeleteUserPreset& a) {
    // Every preset with that id is removed, and an unknown id removes nothing but still signals a
    // change; a selected card with that id is cleared.
    std::erase_if(app.user_presets, [&](const store::UserPreset& p) { return p.id == a.id; });
    app.presets_changed();
    if (app.selected_card == a.id) app.selected_card.reset();
  }
  void operator()(const AppAction::UpdateUserPreset& a) {
    store::UserPreset* preset = user_preset(a.id);
    if (preset == nullptr) return;
    // The preset takes the current parameters within its stored scope, and becomes the active one.
    update_user_preset(*preset, active().state);
    app.presets_changed();
    app.active_preset = a.id;
  }
  void operator()(const AppAction::ImportCollection&) {
    const auto path = dialog_open_json(*app.platform, app.i18n.t("importColl"));
    if (!path) return;
    // read_text drops every leading byte-order mark.
    const auto text = store::read_text(*path, store::kMaxCollectionBytes);
    // A failed read is refused with the read's own error.
    if (!text) return refused(text.failure());
    bool crowded = false;
    // The parser fills in crowded, and it is read only when parsing failed.
    auto list = files::within_memory(*path, [&] { return store::read_preset_list(*text, &crowded); });
    // The reasons are tried in order: too many items first, then running out of memory, whose text
    // stands alone, and then any other parse error prefixed with the file's path.
    if (!list) {
      if (crowded) return refused(quorvane_core::fail(store::too_many_items(*path, store::kMaxCollectionBytes)));
      if (ran_out_of_memory(list.failure())) return refused(list.failure());
      return refused(quorvane_core::fail(path->string() + " : " + list.error()));
    }
    // Room made once: a library of tens of thousands of presets grown one at a time
    // would be moved whole again and again.
    app.user_presets.reserve(app.user_presets.size() + list->size());
    // import_presets decides which entries join the library, and its added and left-out counts
    // choose the message.
    const store::Imported imported = store::import_presets(app.user_presets, std::move(*list));
    app.presets_changed();
    const std::string count = std::to_string(imported.added);
    // Any entry left out turns the message into an error toast naming the added count, the
    // left-out count and the size bound.
    if (imported.left_out == 0) {
      app.confirm_toast(app.i18n.t_args("importedN", {count}));
    } else {
      // The size bound in whole mebibytes: the byte limit shifted right by 20.
      const std::string bound = std::to_string(store::kMaxCollectionBytes >> 20);
      app.error_toast(app.i18n.t_args("importedLeftOut", {count, std::to_string(imported.left_out), bound}));
    }
  }
  void operator()(const AppAction::ExportCollection&) {
    const auto path = dialog_save(*app.platform, app.i18n, "quorvane_collection.json", "json", "JSON");
    if (!path) return;
    // The text is built for the destination path, and a failure to build it is reported like a
    // failed write.
    const auto text = store::collection_file_text(*path, app.user_presets);
    if (!text) return app.report_save(quorvane_core::fail(text.error()));
    app.report_save(files::write_file(*path, *text));
  }
  void operator()(const AppAction::ResetPattern&) {
    // Both resets clear the active preset, so no preset is shown as applied.
    app.replace_params(reset_pattern(active().state), true);
    app.active_preset.reset();
  }
  void operator()(const AppAction::ResetImage&) {
    app.replace_params(reset_image(active().state), false);
    app.active_preset.reset();
  }
  void operator()(const AppAction::ResetFilters&) {
    // This edits the document's state in place instead of going through replace_params, so the
    // document is marked changed at the app's time; the active preset stays.
    reset_filters(active().state.img);
    active().mark_changed(app.now());
  }
};

}  // namespace

// WindowCommands is not used here, and a fresh visitor runs each action.
void execute(App& app, WindowCommands&, const PresetActions& action) { std::visit(PresetExecutor{app}, action); }

}  // namespace quorvane::shell
