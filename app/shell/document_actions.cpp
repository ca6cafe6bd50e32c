#include "app/shell/document_actions.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "app/io/image.h"
#include "app/shell/app.h"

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

struct DocumentExecutor {
  App& app;

  doc::Doc& active() { return app.active_doc(); }

  void operator()(const AppAction::Open&) {
    // A folder, a pipe or a name no file has is no picture, neither the one opened nor
    // one joining the batch. Said first: what the opening of the picture says comes after
    // it. A name chosen alone is in no list: its opening says what is wrong with it.
    std::vector<std::filesystem::path> chosen = dialog_open_images(*app.platform, app.i18n, true);
    chosen = chosen.size() == 1 ? app.without_folders(std::move(chosen)) : app.chosen_pictures(std::move(chosen));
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
  void operator()(const AppAction::Paste&) { app.paste_image(); }
  void operator()(const AppAction::LoadProject&) {
    if (const auto path = dialog_open_json(*app.platform, app.i18n.t("loadProject"))) app.load_settings_file(*path);
  }
  void operator()(const AppAction::Undo&) { restore(active().history.undo()); }
  void operator()(const AppAction::Redo&) { restore(active().history.redo()); }
  void operator()(const AppAction::Generate&) { active().render_now(app.now()); }
  void operator()(const AppAction::Reseed&) {
    doc::Doc& d = active();
    const std::string text = store::preset_id(wall_millis(app.platform->wall_now()), store::next_counter());
    d.state.pat.seed = reseed_value(d.state.pat.seed, text.size(), clock_jitter());
    d.render_now(app.now());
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

void execute(App& app, WindowCommands&, const DocumentActions& action) { std::visit(DocumentExecutor{app}, action); }

std::int64_t reseed_value(std::int64_t seed, std::size_t text_length, std::uint64_t jitter) {
  const std::uint64_t s = static_cast<std::uint64_t>(seed);
  const std::uint64_t next = 31u * s + 7919u * static_cast<std::uint64_t>(text_length) + jitter + 17u;
  return static_cast<std::int64_t>(next % 1000000u);
}

}  // namespace quorvane::shell
