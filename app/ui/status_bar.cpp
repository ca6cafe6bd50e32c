#include "app/ui/status_bar.h"

#include <algorithm>
#include <cstdio>

#include "app/engine/render.h"
#include "app/shell/app.h"
#include "app/shell/version.h"
#include "app/ui/preset_library.h"
#include "app/ui/widgets/text.h"
#include "core/unicode.h"

namespace quorvane::ui {
namespace {

using shell::Family;
using widgets::Galley;

constexpr float text_pt = 10.0f;
constexpr float margin = 16.0f;      // left and right of the items
constexpr float item_gap = 18.0f;    // between items
constexpr float caption_gap = 5.0f;  // between an item's caption and its value
// The room a toast leaves beside its text within the window: its padding and a margin.
constexpr float toast_side_room = 2.0f * 16.0f + 2.0f * 24.0f;

Galley caps(const widgets::Ui& ui, std::string_view text, ImU32 colour) {
  const widgets::StyledText st = widgets::caps_text(text, colour, text_pt);
  return widgets::text_galley(ui, st.text, st.font, st.colour, st.spacing);
}

// The text telling why nothing is screened, when nothing else is under way: the
// custom pattern has no image, or the output size is over the limit of its mode.
// Without it the view keeps the unscreened picture with no word of why.
std::optional<std::string_view> warning_text(const StatusInput& in) {
  if (in.busy_text || in.job_total != 0) return std::nullopt;
  if (doc::lacks_user_tile(*in.doc)) return in.texts->t("customNoTile");
  const auto mode = engine::cpu_limited_mode(*in.doc, in.max_side);
  if (!mode) return std::nullopt;
  return in.texts->t(*mode == quorvane_core::params::PatternMode::ErrorDiffusion ? "edTooBig" : "flowTooBig");
}

}  // namespace

std::string status_message(const StatusInput& in) {
  if (in.busy_text) return std::string(*in.busy_text);
  if (in.job_total != 0) {
    return std::string(in.job_name) + " " + std::to_string(in.job_done) + "/" + std::to_string(in.job_total);
  }
  if (const auto warning = warning_text(in)) return std::string(*warning);
  return std::string(in.texts->t("stReady"));
}

std::string status_preset(const StatusInput& in) {
  if (!in.active_preset) return "—";
  const auto user = std::find_if(in.user_presets.begin(), in.user_presets.end(),
                                 [&](const store::UserPreset& p) { return p.id == *in.active_preset; });
  if (user != in.user_presets.end()) return user->name;
  // Factory presets are named in the text table by their key.
  const std::string key = "factoryNames." + std::string(*in.active_preset);
  return std::string(in.texts->t(key));
}

std::string output_text(doc::OutputSize size, float dpi) {
  // In 32-bit floats, as the sizes are everywhere else.
  const float w_cm = static_cast<float>(size.w) / dpi * 2.54f;
  const float h_cm = static_cast<float>(size.h) / dpi * 2.54f;
  char buf[128];
  std::snprintf(buf, sizeof buf, "%u×%u px · %.1f×%.1f cm", size.w, size.h, static_cast<double>(w_cm),
                static_cast<double>(h_cm));
  return buf;
}

std::string pattern_text(std::size_t w, std::size_t h, std::string_view status) {
  std::string text = std::to_string(w) + "×" + std::to_string(h) + " ";
  // The builder's seed and void counts mean nothing to the user here.
  if (status.find("●") == std::string_view::npos) text += status;
  return std::string(quorvane_core::unicode::trim(text));
}

std::string status_hint(const shell::I18n& texts) {
  return "P " + std::string(texts.t("presetsSec")) + " · G " + std::string(texts.t("generate")) +
         " · Ctrl S PNG · v" + std::string(kVersion);
}

StatusTexts status_texts(const StatusInput& in) {
  StatusTexts out{.message = status_message(in), .warning = warning_text(in).has_value(), .preset = status_preset(in),
                  .output = std::nullopt, .pattern = std::nullopt, .render = {}, .hint = status_hint(*in.texts)};
  const doc::Doc& d = *in.doc;
  if (d.source) {
    const doc::OutputSize size = doc::output_size(d, in.max_side);
    if (size.w != 0) out.output = output_text(size, d.state.img.dpi);
  }
  if (d.main_tile && d.main_tile->tile) {
    out.pattern = pattern_text(d.main_tile->tile->w, d.main_tile->tile->h, d.main_tile->status);
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f ms", static_cast<double>(d.last_render_ms));
  out.render = in.render_time ? buf : "— ms";
  return out;
}

void status_bar_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, const shell::I18n& texts,
                   const StatusTexts& status) {
  ImDrawList& list = *ImGui::GetWindowDrawList();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  list.AddRectFilled(origin, ImVec2(origin.x + avail.x, origin.y + 1.0f), palette.im(shell::Edge));
  // Items sit on the centre of the row below the line.
  const float mid = origin.y + 1.0f + (avail.y - 1.0f) * 0.5f;
  const ImU32 weak = palette.im(shell::WeakText);
  const ImU32 normal = palette.im(shell::Text);
  float x = origin.x + margin;
  const auto place = [&](const Galley& g) {
    g.paint(list, ImVec2(x, mid - g.size.y * 0.5f));
    x += g.size.x;
  };
  const auto item = [&](std::string_view caption_key, std::string_view value) {
    x += item_gap;
    place(caps(ui, texts.t(caption_key), weak));
    x += caption_gap;
    place(caps(ui, value, normal));
  };
  place(caps(ui, status.message, status.warning ? palette.im(shell::Warning) : weak));
  item("preset", status.preset);
  if (status.output) item("stOutput", *status.output);
  if (status.pattern) item("stPattern", *status.pattern);
  item("stRender", status.render);
  // The hint takes the rest of the row, and only whole: a long message (the output too
  // large for its pattern) leaves it out rather than running over it.
  const Galley hint = caps(ui, status.hint, normal);
  const float hint_x = origin.x + avail.x - margin - hint.size.x;
  if (x + item_gap <= hint_x) hint.paint(list, ImVec2(hint_x, mid - hint.size.y * 0.5f));
}

void toast_overlay(const widgets::Ui& ui, const widgets::ThemePalette& palette, std::string_view text,
                   bool is_error) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y - 44.0f), ImGuiCond_Always,
                          ImVec2(0.5f, 1.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16.0f, 9.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleColor(ImGuiCol_PopupBg, palette.im(shell::Field));
  ImGui::PushStyleColor(ImGuiCol_Border, palette.im(is_error ? shell::Danger : shell::Border));
  ImGui::PushStyleColor(ImGuiCol_BorderShadow, IM_COL32(0, 0, 0, 0));
  // The tooltip layer is drawn after every other window, modal ones and their backdrop
  // included.
  ImGui::Begin("##toast", nullptr,
               ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar(4);
  // A long message (a job's end naming its files) wraps inside the window rather than
  // running off its sides; messages given together start lines of their own.
  const float max_width = std::max(vp->Size.x - toast_side_room, 1.0f);
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    widgets::wrapped_label(ui, widgets::rich_text(text.substr(at, end - at), palette.im(shell::StrongText), 11.0f),
                           max_width);
    at = end + 1;
  }
  ImGui::End();
}

StatusInput status_input(const shell::App& app) {
  StatusInput in{.texts = &app.i18n, .busy_text = std::nullopt, .job_name = shell::job_doc_name,
                 .job_done = app.job_done, .job_total = app.job_total, .active_preset = std::nullopt,
                 .user_presets = active_user_preset(app), .doc = &app.active_doc(),
                 .max_side = app.gpu->max_texture_side(), .render_time = !app.shot};
  if (app.busy_text) in.busy_text = *app.busy_text;
  if (app.active_preset) in.active_preset = *app.active_preset;
  return in;
}

void status_bar_panel(const shell::App& app, const PanelContext& ctx) {
  status_bar_ui(ctx.ui, ctx.palette, app.i18n, status_texts(status_input(app)));
}

void toast_layer(const shell::App& app, const PanelContext& ctx) {
  if (app.toast) toast_overlay(ctx.ui, ctx.palette, app.toast->text, app.toast->error);
}

}  // namespace quorvane::ui
