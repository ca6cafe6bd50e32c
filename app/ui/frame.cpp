#include "app/ui/frame.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <utility>

#include "app/io/files.h"
#include "app/shell/app.h"
#include "app/shell/timeline.h"
#include "app/ui/doc_tabs.h"
#include "app/ui/header.h"
#include "app/ui/keys.h"
#include "app/ui/left_panel.h"
#include "app/ui/modals.h"
#include "app/ui/preview.h"
#include "app/ui/region.h"
#include "app/ui/right_panel.h"
#include "app/ui/status_bar.h"
#include "app/ui/timeline.h"
#include "app/ui/toolbar.h"
#include "core/unicode.h"

namespace quorvane::ui {
namespace {

using shell::AppAction;
using shell::KeyAction;
using shell::KeyEvent;

// --- Steps of the frame --------------------------------------------------------------

void record_window_size(shell::App& app, const shell::FrameInput& input) {
  if (input.inner_w <= 0.0f || input.inner_h <= 0.0f) return;
  // Not a change to write at once: the size goes out with the next settings write.
  app.settings.window_w = input.inner_w;
  app.settings.window_h = input.inner_h;
}

void take_shortcuts(shell::App& app, shell::FrameInput& input) {
  if (ImGui::GetIO().WantTextInput) return;
  std::vector<AppAction> found;
  bool paste = false;
  shortcut_actions(input.keys, found, paste);
  if (paste) app.actions.emplace_back(AppAction::Paste{});
  app.actions.insert(app.actions.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
}

void lay_out(shell::App& app, shell::Frame& frame) {
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  const FrameLayout l = app_layout(app, screen.x, screen.y);
  const PanelContext ctx{widgets::Ui{frame.fonts}, app.palette, &frame};
  const widgets::ThemePalette& palette = ctx.palette;
  region("header", l.header, {palette.im(shell::Background)}, 0, [&] { header_panel(app, ctx); });
  region("tabs", l.tabs, {palette.im(shell::Canvas)}, 0, [&] { doc_tabs_panel(app, ctx); });
  region("toolbar", l.toolbar, {palette.im(shell::Background)}, 0, [&] { toolbar_panel(app, ctx); });
  region("status", l.status, {palette.im(shell::Background)}, 0, [&] { status_bar_panel(app, ctx); });
  if (l.left) region("left", *l.left, {}, 0, [&] { left_panel_frame(app, ctx); });
  if (l.right) region("right", *l.right, {}, 0, [&] { right_panel_frame(app, ctx); });
  if (l.timeline) timeline_region(app, ctx, *l.timeline);
  region("central", l.central, {palette.im(shell::Background)}, 0, [&] { preview_panel_ui(app, ctx, l.canvas); });
  modal_layer(app, ctx);
  toast_layer(app, ctx);
}

// Another document shown while a field is open (a drop, a picture's paste answered
// late; a click on a tab, Open or Recent has entered the number already) closes the
// field open in the one before, as a click elsewhere would, but drops what was typed
// there and not entered: the field is drawn for the document now shown, and would enter
// it there. Anything else held (a slider dragged) lets go too.
void close_fields_of_another_document(shell::App& app) {
  const std::uint64_t shown = app.active_doc().id;
  if (std::exchange(app.fields_document, shown) == shown) return;
  ImGuiContext& g = *GImGui;
  if (g.ActiveId == 0) return;
  ImGui::ClearActiveID();
  // Not held in the last frame either: the field does not see its editing end, when a
  // number field enters what was typed.
  g.ActiveIdPreviousFrame = 0;
}

void advance_playback(shell::App& app, shell::WindowCommands& commands) {
  if (!app.play_start || app.job_total != 0) return;
  const auto& b = app.active_doc().state.batch;
  app.timeline_pos = shell::playback_position(app.now() - *app.play_start, b.animDur);
  app.apply_timeline(app.anim_track_value(app.timeline_pos), shell::shape(app.timeline_pos, b));
  commands.repaint_now();
}

// "json" in any letter case; no other letter lower-cases to one of its letters.
bool is_json_extension(std::string_view ext) {
  constexpr std::string_view json = "json";
  return ext.size() == json.size() && std::equal(ext.begin(), ext.end(), json.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

void send_title(shell::App& app, shell::WindowCommands& commands) {
  std::string title = window_title(app.active_doc().name);
  if (title == app.last_title) return;
  app.last_title = title;
  commands.title = std::move(title);
}

}  // namespace

DropPlan plan_drop(std::span<const std::filesystem::path> paths) {
  DropPlan plan;
  for (const std::filesystem::path& path : paths) {
    // The text after the last dot of the name, unless the name starts with its only dot.
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    const bool has_ext = dot != std::string::npos && dot != 0;
    if (has_ext && is_json_extension(std::string_view(name).substr(dot + 1))) {
      ++plan.projects;
    } else if (!plan.open) {
      plan.open = path;
    } else {
      plan.batch.push_back(path);
    }
  }
  return plan;
}

void take_drops(shell::App& app, std::span<const std::filesystem::path> paths) {
  // A dropped folder or pipe is no picture, whether it came first or joined the batch.
  DropPlan plan = plan_drop(app.dropped_pictures({paths.begin(), paths.end()}));
  for (std::size_t i = 0; i < plan.projects; ++i) app.actions.emplace_back(AppAction::LoadProject{});
  if (plan.open) app.actions.emplace_back(AppAction::OpenPath{plan.open->string()});
  app.batch_files.insert(app.batch_files.end(), plan.batch.begin(), plan.batch.end());
}

void shortcut_actions(std::vector<KeyEvent>& keys, std::vector<AppAction>& out, bool& paste) {
  using shell::ViewMode;
  if (consume_ctrl(keys, "s", true)) {
    out.emplace_back(AppAction::SaveSvg{});
  } else if (consume_ctrl(keys, "s")) {
    out.emplace_back(AppAction::SavePlatesPng{});
  }
  if (consume_ctrl(keys, "p", true)) out.emplace_back(AppAction::SavePdf{});
  if (consume_ctrl(keys, "z", true) || consume_ctrl(keys, "y")) {
    out.emplace_back(AppAction::Redo{});
  } else if (consume_ctrl(keys, "z")) {
    out.emplace_back(AppAction::Undo{});
  }
  if (consume_ctrl(keys, "o")) out.emplace_back(AppAction::Open{});
  if (consume_ctrl(keys, "v")) paste = true;
  if (consume_ctrl(keys, "c")) out.emplace_back(AppAction::CopyComposite{});
  if (consume_plain(keys, "g")) out.emplace_back(AppAction::Generate{});
  if (consume_plain(keys, "p")) out.emplace_back(AppAction::ShowPresets{});
  if (consume_plain(keys, "0")) out.emplace_back(AppAction::Fit{});
  if (consume_plain(keys, "1")) out.emplace_back(AppAction::ZoomOne{});
  if (consume(keys, [](const KeyEvent& e) { return e.name == "+" || e.name == "="; }, false))
    out.emplace_back(AppAction::Zoom{1.25f});
  if (consume_plain(keys, "-")) out.emplace_back(AppAction::Zoom{0.8f});
  if (consume_plain(keys, "b")) out.emplace_back(AppAction::SetView{ViewMode::Halftone});
  if (consume_plain(keys, "t")) out.emplace_back(AppAction::SetView{ViewMode::Gray});
  if (consume_plain(keys, "o")) out.emplace_back(AppAction::SetView{ViewMode::Original});
  if (consume_plain_key(keys, GLFW_KEY_SPACE)) out.emplace_back(AppAction::SetView{ViewMode::Original});
  const bool space_released = std::any_of(keys.begin(), keys.end(), [](const KeyEvent& e) {
    return e.key == GLFW_KEY_SPACE && e.action == KeyAction::Release && !e.mods.ctrl && !e.mods.alt;
  });
  if (space_released) out.emplace_back(AppAction::SetView{ViewMode::Halftone});
  if (consume_plain_key(keys, GLFW_KEY_ESCAPE)) out.emplace_back(AppAction::ShowModal{shell::ModalKind::None});
}

FrameLayout app_layout(const shell::App& app, float width, float height) {
  const doc::Doc& d = app.active_doc();
  LayoutInput in{width, height, !app.settings.hide_left, !app.settings.hide_right, std::nullopt};
  if (d.source) in.timeline = timeline_height(app.settings.timeline, d.state.batch.animTracks.size());
  return frame_layout(in);
}

std::string window_title(std::string_view doc_name) {
  std::string title = quorvane_core::unicode::visible_controls(doc_name);
  title += " — Quorvane";
  return title;
}

void update(shell::App& app, shell::Frame& frame) {
  const shell::App::FrameToasts toasts(app);
  app.tick(frame.commands);
  if (frame.input.paste_given_up != shell::ClipboardWait::Waiting)
    app.error_toast(std::string(app.i18n.t(shell::given_up_key(frame.input.paste_given_up))));
  // (its words made without taking memory)
  if (frame.input.frame_unshown) app.error_toast(files::no_memory({}).text);
  record_window_size(app, frame.input);
  app.files_hovering = frame.input.files_hovering;
  take_drops(app, frame.input.dropped);
  take_shortcuts(app, frame.input);
  close_fields_of_another_document(app);
  lay_out(app, frame);
  app.run_actions(frame.commands);
  advance_playback(app, frame.commands);
  send_title(app, frame.commands);
  app.capture_step(frame);
}

}  // namespace quorvane::ui
