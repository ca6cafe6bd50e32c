#include "app/ui/frame.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <utility>

#include "app/shell/timeline.h"
#include "app/ui/doc_tabs.h"
#include "app/ui/header.h"
#include "app/ui/left_panel.h"
#include "app/ui/modals.h"
#include "app/ui/preview.h"
#include "app/ui/right_panel.h"
#include "app/ui/status_bar.h"
#include "app/ui/timeline.h"
#include "app/ui/toolbar.h"

namespace quorvane::ui {
namespace {

using shell::AppAction;
using shell::KeyAction;
using shell::KeyEvent;

// A region is a fixed toolkit window that never moves, resizes, scrolls by itself or
// comes to the front when clicked, so the layers drawn after it stay above it.
constexpr ImGuiWindowFlags region_flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                          ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings |
                                          ImGuiWindowFlags_NoBringToFrontOnFocus;

// A region's fill and outline (1 point wide), each optional.
struct Look {
  std::optional<ImU32> fill;
  std::optional<ImU32> outline = std::nullopt;
};

// Draws `body` in a region at `r`, in `look`'s fill and outline, with square corners
// and no inner margin. Returns the region's window.
template <class Body>
ImGuiWindow* region(const char* id, const Rect& r, const Look& look, ImGuiWindowFlags extra, Body&& body) {
  ImGui::SetNextWindowPos(ImVec2(r.x, r.y));
  ImGui::SetNextWindowSize(ImVec2(r.w, r.h));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, look.outline ? 1.0f : 0.0f);
  // Strips thinner than the toolkit's default minimum window size keep their size.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, look.fill ? *look.fill : IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Border, look.outline ? *look.outline : IM_COL32(0, 0, 0, 0));
  ImGui::Begin(id, nullptr, region_flags | extra);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(4);
  body();
  ImGui::End();
  return window;
}

// --- Shortcuts -----------------------------------------------------------------------

bool named(const KeyEvent& e, std::string_view name) { return e.name == name; }

// Consumes every unconsumed press (or repeat) in `keys` that `is_key` accepts with Ctrl
// held as `ctrl` says, Shift held when `shift` (else either way), and neither Alt nor
// the Super key. True when there was one.
template <class IsKey>
bool consume(std::vector<KeyEvent>& keys, IsKey&& is_key, bool ctrl, bool shift = false) {
  bool hit = false;
  for (KeyEvent& e : keys) {
    if (e.consumed || e.action == KeyAction::release || !is_key(e)) continue;
    if (e.mods.ctrl != ctrl || e.mods.alt || e.mods.super || (shift && !e.mods.shift)) continue;
    e.consumed = true;
    hit = true;
  }
  return hit;
}

bool consume_ctrl(std::vector<KeyEvent>& keys, std::string_view name, bool shift = false) {
  return consume(keys, [name](const KeyEvent& e) { return named(e, name); }, true, shift);
}

bool consume_plain(std::vector<KeyEvent>& keys, std::string_view name) {
  return consume(keys, [name](const KeyEvent& e) { return named(e, name); }, false);
}

bool consume_plain_key(std::vector<KeyEvent>& keys, int key) {
  return consume(keys, [key](const KeyEvent& e) { return e.key == key; }, false);
}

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

void append(shell::App& app, std::vector<AppAction>& queued) {
  app.actions.insert(app.actions.end(), std::make_move_iterator(queued.begin()),
                     std::make_move_iterator(queued.end()));
  queued.clear();
}

void timeline_region(shell::App& app, const Rect& r) {
  doc::Doc& d = app.active_doc();
  const TimelineTexts texts = timeline_texts(app.i18n);
  const bool exporting = app.job_total != 0 && app.anim_frames != 0;
  const TimelineView view{&texts,          app.settings.timeline,
                          app.play_start.has_value(), exporting,
                          app.job_done,    app.job_total,
                          app.timeline_pos, std::max(d.state.batch.animDur, 0.1f),
                          &d.state.batch};
  TimelineResponse response;
  region("timeline", r, {app.palette.im(shell::panel), app.palette.im(shell::edge)}, 0,
         [&] { response = timeline_panel_ui(app.palette, view); });
  if (response.toggle) {
    app.settings.timeline = !app.settings.timeline;
    app.settings_dirty = true;
  }
  if (response.seek && app.job_total == 0) {
    app.play_start.reset();
    app.timeline_pos = std::clamp(*response.seek, 0.0f, 1.0f);
    const auto& b = app.active_doc().state.batch;
    app.apply_timeline(shell::timeline_phase(app.timeline_pos, b.animPingpong, b.animHold));
  }
  append(app, response.actions);
}

std::string_view modal_title_key(shell::ModalKind kind) {
  switch (kind) {
    case shell::ModalKind::About:
      return "aboutTitle";
    case shell::ModalKind::Shortcuts:
      return "shortcutsTitle";
    case shell::ModalKind::Guide:
      return "guideTitle";
    case shell::ModalKind::SavePreset:
      return "savePreset";
    case shell::ModalKind::None:
      break;
  }
  return {};
}

// The open modal window over a dimmed backdrop; a click on the backdrop or Escape
// closes it.
void modal_layer(shell::App& app, shell::Frame& frame) {
  if (app.modal == shell::ModalKind::None) return;
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  bool close = false;
  ImGuiWindow* backdrop = region("##dialog-backdrop", Rect{0.0f, 0.0f, screen.x, screen.y},
                                 {IM_COL32(0, 0, 0, 100), std::nullopt}, ImGuiWindowFlags_NoFocusOnAppearing, [&] {
                                   close = ImGui::IsWindowHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
                                 });
  ImGui::BringWindowToDisplayFront(backdrop);
  close = consume_plain_key(frame.input.keys, GLFW_KEY_ESCAPE) || close;

  std::vector<AppAction> queued;
  const std::string title = std::string(app.i18n.t(modal_title_key(app.modal))) + "###dialog";
  ImGui::SetNextWindowPos(ImVec2(screen.x / 2.0f, screen.y / 2.0f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, app.palette.im(shell::panel));
  ImGui::PushStyleColor(ImGuiCol_Border, app.palette.im(shell::border));
  ImGui::Begin(title.c_str(), nullptr,
               ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
  bool body_close = false;
  modal_window_body(app, app.modal, body_close, queued);
  ImGui::End();
  if (close || body_close) app.modal = shell::ModalKind::None;
  append(app, queued);
}

void lay_out(shell::App& app, shell::Frame& frame) {
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  const FrameLayout l = app_layout(app, screen.x, screen.y);
  const shell::ThemePalette& palette = app.palette;
  std::vector<AppAction> queued;
  region("header", l.header, {palette.im(shell::background)}, 0, [&] { header_panel(app, frame, queued); });
  append(app, queued);
  region("tabs", l.tabs, {palette.im(shell::canvas)}, 0,
         [&] { doc_tabs_panel(app, widgets::Ui{frame.fonts}, queued); });
  append(app, queued);
  region("toolbar", l.toolbar, {palette.im(shell::background)}, 0, [&] { toolbar_panel(app, queued); });
  append(app, queued);
  region("status", l.status, {palette.im(shell::background)}, 0,
         [&] { status_bar_panel(app, widgets::Ui{frame.fonts}); });
  // The side panels get a copy of the palette: an action may replace it while they draw.
  if (l.left) region("left", *l.left, {}, 0, [&, p = palette] { left_panel_frame(app, p); });
  if (l.right) region("right", *l.right, {}, 0, [&, p = palette] { right_panel_frame(app, p); });
  if (l.timeline) timeline_region(app, *l.timeline);
  region("central", l.central, {palette.im(shell::background)}, 0,
         [&] { preview_panel_ui(app, frame, app.palette, l.canvas); });
  modal_layer(app, frame);
  toast_layer(app, widgets::Ui{frame.fonts});
}

void advance_playback(shell::App& app, shell::WindowCommands& commands) {
  if (!app.play_start || app.job_total != 0) return;
  const auto& b = app.active_doc().state.batch;
  app.timeline_pos = shell::playback_position(app.now() - *app.play_start, b.animDur);
  app.apply_timeline(shell::timeline_phase(app.timeline_pos, b.animPingpong, b.animHold));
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
  DropPlan plan = plan_drop(paths);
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
  if (consume(keys, [](const KeyEvent& e) { return named(e, "+") || named(e, "="); }, false))
    out.emplace_back(AppAction::Zoom{1.25f});
  if (consume_plain(keys, "-")) out.emplace_back(AppAction::Zoom{0.8f});
  if (consume_plain(keys, "b")) out.emplace_back(AppAction::SetView{ViewMode::Halftone});
  if (consume_plain(keys, "t")) out.emplace_back(AppAction::SetView{ViewMode::Gray});
  if (consume_plain(keys, "o")) out.emplace_back(AppAction::SetView{ViewMode::Original});
  if (consume_plain_key(keys, GLFW_KEY_SPACE)) out.emplace_back(AppAction::SetView{ViewMode::Original});
  const bool space_released = std::any_of(keys.begin(), keys.end(), [](const KeyEvent& e) {
    return e.key == GLFW_KEY_SPACE && e.action == KeyAction::release && !e.mods.ctrl && !e.mods.alt;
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
  std::string title(doc_name);
  title += " — Quorvane";
  return title;
}

void update(shell::App& app, shell::Frame& frame) {
  app.tick(frame.commands);
  record_window_size(app, frame.input);
  app.files_hovering = frame.input.files_hovering;
  take_drops(app, frame.input.dropped);
  take_shortcuts(app, frame.input);
  lay_out(app, frame);
  app.run_actions(frame.commands);
  advance_playback(app, frame.commands);
  send_title(app, frame.commands);
}

}  // namespace quorvane::ui
