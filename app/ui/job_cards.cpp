/*
 * Draws three cards of the panel: per-plate patterns, batch and video. Each card reads a view of
 * pointers into application state and returns a CardResponse holding edit flags and queued
 * AppActions. The cards never run jobs themselves; their buttons only queue actions.
 * job_cards_view gathers the views from App, and job_cards_ui merges the three responses into one.
 * The batch and video cards share one JobProgress, and decoding_video decides which of them shows
 * its bar.
 */
#include "app/ui/job_cards.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "app/shell/app.h"
#include "app/ui/panels.h"
#include "app/ui/widgets/bars.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/text.h"
#include "app/ui/widgets/ui.h"
#include "app/ui/widgets/values.h"
#include "core/pattern_mode.h"
#include "core/plates.h"
#include "core/presets.h"
#include "core/saturate.h"

namespace quorvane::ui {
namespace {

using quorvane_core::params::PatternMode;
using shell::Family;
using shell::Slot;
using widgets::ComboOption;

constexpr float row_gap = 6.0f;

// A zero-width Dummy only moves the cursor down by h.
void gap(float h) { ImGui::Dummy(ImVec2(0.0f, h)); }

// A text at 10 pt in the weak text colour, as laid out after a button.
widgets::Galley side_galley(const widgets::Ui& ui, const widgets::ThemePalette& palette, std::string_view text) {
  return widgets::text_galley(ui, text, {Family::Proportional, 10.0f}, palette.im(Slot::WeakText), 0.0f);
}

// A side text after the item on its line (on a line of its own below it when not
// `beside`); one longer than the room left on the line (a long file name) ends with an
// ellipsis, the whole of it in a tooltip.
void side_text(const widgets::Ui& ui, const widgets::ThemePalette& palette, std::string_view text, float row_h,
               bool beside = true) {
  if (beside) ImGui::SameLine();
  // The width floor of 1 keeps the fitted width positive when the line has no room left.
  const widgets::Galley g = side_galley(ui, palette, text).fitted(std::max(ImGui::GetContentRegionAvail().x, 1.0f));
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(g.size.x, row_h));
  // Centred in the row: 10-point text in a 28-point row starts about 9 points down.
  g.paint(*ImGui::GetWindowDrawList(), ImVec2(pos.x, pos.y + (row_h - g.size.y) * 0.5f));
  g.tooltip_when(ImGui::IsItemHovered());
}

// Two controls side by side, each over half the width.
template <class Left, class Right>
void two_columns(const char* id, Left&& left, Right&& right) {
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(4.0f, 0.0f));
  // Stretch-same sizing gives both columns equal width. The style pop below runs even when
  // BeginTable fails, so push and pop always match.
  if (ImGui::BeginTable(id, 2, ImGuiTableFlags_SizingStretchSame)) {
    ImGui::TableNextColumn();
    left();
    ImGui::TableNextColumn();
    right();
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

// The progress bar and its caption under it.
void progress(const widgets::Ui& ui, const widgets::ThemePalette& palette, const JobProgress& job,
              std::string_view caption) {
  gap(row_gap);
  widgets::progress_bar(ui, palette,
                        static_cast<float>(job.done) / static_cast<float>(std::max(job.total, 1u)));
  widgets::caption_label(ui, palette.im(Slot::WeakText), caption);
}

}  // namespace

// --- Plate patterns -----------------------------------------------------------------

std::size_t plate_pattern_rows(const quorvane_core::params::ImgParams& img) {
  // CMYK always has four plates. Other modes get one row per ink, clamped to 1..4: six spot inks
  // show four rows, no inks shows one.
  if (img.mode == "cmyk") return 4;
  return std::clamp<std::size_t>(img.inks.size(), 1, 4);
}

std::string plate_row_label(const quorvane_core::params::ImgParams& img, std::size_t i) {
  // Spot plates show their inks' names as written; the file-name forms serve the rest
  // (an ink without a name, or a plate the ink list leaves without one).
  if (img.mode != "cmyk" && img.mode != "k" && i < img.inks.size() && !img.inks[i].name.empty())
    return img.inks[i].name;
  const std::vector<std::string> names = quorvane_core::params::plate_names(img);
  // Past the names list, the label is the 1-based plate number.
  return i < names.size() ? names[i] : std::to_string(i + 1);
}

std::string plate_pattern_value(const quorvane_core::params::ImgParams& img, std::size_t i) {
  // An empty value means the plate follows the main pattern. A preset-backed pattern gives its
  // preset id, and any other stored pattern gives "custom".
  if (i >= img.platePat.size() || !img.platePat[i]) return {};
  const auto& entry = *img.platePat[i];
  return entry._preset ? *entry._preset : std::string("custom");
}

std::optional<quorvane_core::params::PatParams> plate_pattern_choice(const quorvane_core::params::PatParams& main,
                                                                     std::string_view value) {
  // Empty clears the plate pattern so the plate follows main.
  if (value.empty()) return std::nullopt;
  if (value == "copy") {
    const PatternMode mode = quorvane_core::params::pattern_mode(main);
    // These modes are not copied; the plate is cleared instead.
    if (mode == PatternMode::Flow || mode == PatternMode::ErrorDiffusion || mode == PatternMode::Custom)
      return std::nullopt;
    quorvane_core::params::PatParams copy = main;
    // The copy drops its preset link, so plate_pattern_value later reports it as "custom".
    copy._preset.reset();
    return copy;
  }
  // A named preset is built with the main pattern's seed.
  return quorvane_core::presets::plate_preset(value, main.seed);
}

CardResponse plate_pattern_section_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette,
                                      const PlatePatternView& view) {
  CardResponse out;
  const shell::I18n& t = *view.texts;
  quorvane_core::params::ImgParams& img = *view.img;
  // Runs before any row reads or assigns img.platePat[i] below.
  doc::pad_plate_patterns(img);
  panels::section_begin(ui, palette, t.t("platePattern"));
  const std::size_t rows = plate_pattern_rows(img);
  // The rows put their labels beside or above alike.
  float labels_w = 0.0f;
  for (std::size_t i = 0; i < rows; ++i)
    labels_w = std::max(labels_w, panels::combo_label_width(ui, plate_row_label(img, i)));
  for (std::size_t i = 0; i < rows; ++i) {
    std::string value = plate_pattern_value(img, i);
    // The entry list is rebuilt for each row because the "custom" entry depends on that row's
    // value.
    std::vector<ComboOption> entries{{"", panels::tr_owned(t, "plateMain")}, {"copy", panels::tr_owned(t, "plateCopy")}};
    for (const std::string_view id : quorvane_core::presets::plate_preset_ids())
      entries.push_back({std::string(id), panels::tr_owned(t, "pp." + std::string(id))});
    // Offered only while the row already holds a custom pattern, so it can show as current.
    if (value == "custom") entries.push_back({"custom", panels::tr_owned(t, "plateCustom")});
    bool changed = false;
    // The rows share combo ids, so the row index keeps them apart.
    ImGui::PushID(static_cast<int>(i));
    panels::labelled_combo(ui, palette, plate_row_label(img, i), entries, value, changed, labels_w);
    ImGui::PopID();
    if (!changed) continue;
    // The choice replaces the plate's pattern and marks the render as edited.
    img.platePat[i] = plate_pattern_choice(*view.main, value);
    out.edits.render = true;
  }
  widgets::note_label(ui, palette, t.t("plateNote"));
  panels::section_end(palette);
  return out;
}

// --- Batch --------------------------------------------------------------------------

CardResponse batch_section_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, const BatchCardView& view) {
  CardResponse out;
  const shell::I18n& t = *view.texts;
  quorvane_core::params::BatchParams& b = *view.batch;
  panels::section_begin(ui, palette, t.t("batch"));

  // This spacing covers only the files button row and is popped after the side text.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(row_gap, ImGui::GetStyle().ItemSpacing.y));
  // The count keeps 90 points beside the button, more when its text needs them (the
  // French one does). When that leaves the button too little room for its label, the
  // button takes the whole line and the count the line below.
  const std::string selected = t.t_args("batchFilesSel", {std::to_string(view.files)});
  const float count_w = std::max(90.0f, side_galley(ui, palette, selected).size.x + row_gap);
  const float avail = ImGui::GetContentRegionAvail().x;
  // Worked case: with 300 points available and a 90-point count, a 180-point label fits in 210 and
  // the button takes 210. A 250-point label does not fit, so the button takes 300 and the count
  // drops below at a 14-point row height.
  const bool beside = widgets::card_label_width(ui, t.t("batchFiles"), false) <= avail - count_w;
  const float files_w = std::max(beside ? avail - count_w : avail, 1.0f);
  if (widgets::card_button(ui, palette, t.t("batchFiles"), false, true, files_w, 28.0f).clicked)
    out.actions.emplace_back(shell::AppAction::ChooseBatchFiles{});
  side_text(ui, palette, selected, beside ? 28.0f : 14.0f, beside);
  ImGui::PopStyleVar();

  // Angle increment from -45 to 45 degrees in steps of 0.5.
  widgets::param_slider(ui, palette, t, t.t("batchIncrement"), b.inc, "°", -45.0f, 45.0f, 0.5, 0.0f);

  const widgets::Galley caption =
      widgets::text_galley(ui, t.t("batchAngles"), {Family::Proportional, 12.0f}, palette.im(Slot::Text), 0.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(caption.size.x, 18.0f));
  // The caption is painted centred in an 18-point row reserved by the Dummy.
  caption.paint(*ImGui::GetWindowDrawList(), ImVec2(at.x, at.y + (18.0f - caption.size.y) * 0.5f));
  ImGui::PushID("angles");
  // The angle list is free text, capped at angle_list_limit.
  panels::text_field(ui, palette, b.angles, "15, 45, 75", ImGui::GetContentRegionAvail().x, panels::angle_list_limit);
  widgets::name_item("batchAngles");
  ImGui::PopID();

  const std::vector<ComboOption> outputs{{"plates", panels::tr_owned(t, "batchOutPlates")},
                                         {"composite", panels::tr_owned(t, "batchOutComposite")}};
  bool changed = false;
  // The output choice writes straight into img.batchOut through the view; the card reports no edit
  // for it.
  panels::labelled_combo(ui, palette, t.t("batchOut"), outputs, *view.batch_out, changed);

  gap(row_gap);
  // Runs only when no job is in progress (total 0) and at least one file is chosen.
  const bool can_run = view.job.total == 0 && view.files > 0;
  if (widgets::card_button(ui, palette, t.t("batchRun"), true, can_run, ImGui::GetContentRegionAvail().x, 30.0f)
          .clicked)
    out.actions.emplace_back(shell::AppAction::RunBatch{});
  // A video job keeps its progress off this card; a batch job shows "done / total", for example "3
  // / 12".
  if (view.job.total > 0 && !view.job.decoding_video)
    progress(ui, palette, view.job, std::to_string(view.job.done) + " / " + std::to_string(view.job.total));
  widgets::note_label(ui, palette, t.t("batchNote"));
  panels::section_end(palette);
  return out;
}

// --- Video --------------------------------------------------------------------------

std::string video_file_text(const std::filesystem::path& path, const std::optional<video::VideoInfo>& info) {
  const std::string name = path.filename().string();
  if (!info) return name;
  char duration[32];
  // One decimal: a 12.34-second clip reads "name · 12.3 s".
  std::snprintf(duration, sizeof duration, "%.1f", static_cast<double>(info->duration));
  return name + " · " + duration + " s";
}

CardResponse video_section_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, const VideoCardView& view) {
  CardResponse out;
  const shell::I18n& t = *view.texts;
  quorvane_core::params::BatchParams& b = *view.batch;
  const std::optional<std::filesystem::path>& path = *view.path;
  panels::section_begin(ui, palette, t.t("videoSec"));
  // Without ffmpeg the note shows and the file button below is disabled.
  if (!view.ffmpeg) widgets::note_label(ui, palette, t.t("ffmpegMissing"));

  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(row_gap, ImGui::GetStyle().ItemSpacing.y));
  // Leaves 120 points beside the button for the file text.
  const float file_w = std::max(ImGui::GetContentRegionAvail().x - 120.0f, 1.0f);
  if (widgets::card_button(ui, palette, t.t("videoFile"), false, view.ffmpeg, file_w, 28.0f).clicked)
    out.actions.emplace_back(shell::AppAction::OpenVideo{});
  if (path) side_text(ui, palette, video_file_text(*path, *view.info), 28.0f);
  ImGui::PopStyleVar();

  two_columns(
      "rate",
      [&] { widgets::numeric_field(ui, palette, t.t("videoFps"), b.fps, "", 1.0f, 60.0f, 1.0); },
      [&] {
        // The frame cap is edited as a float, then rounded and saturated back: 250.4 stores 250.
        float frames = static_cast<float>(b.maxFrames);
        if (widgets::numeric_field(ui, palette, t.t("videoMax"), frames, "", 1.0f, 100000.0f, 1.0))
          b.maxFrames = quorvane_core::sat_cast<std::uint32_t>(std::round(frames));
      });
  two_columns(
      "range", [&] { widgets::numeric_field(ui, palette, t.t("videoStart"), b.start, "s", 0.0f, 100000.0f, 0.5); },
      [&] { widgets::numeric_field(ui, palette, t.t("videoEnd"), b.end, "s", 0.0f, 100000.0f, 0.5); });

  gap(row_gap);
  // Needs ffmpeg, no running job, an opened clip and no probe in progress.
  const bool can_run = view.ffmpeg && view.job.total == 0 && path.has_value() && !view.probing;
  const bool run = widgets::card_button(ui, palette, t.t("videoRun"), true, can_run, ImGui::GetContentRegionAvail().x,
                                       30.0f).clicked;
  widgets::name_item("videoRun");
  if (run) out.actions.emplace_back(shell::AppAction::RunVideo{});
  // A running job keeps its progress while another clip opened meanwhile is probed.
  if (view.job.total > 0 && view.job.decoding_video && !view.job.probing_video)
    progress(ui, palette, view.job, t.t_args("videoFrames", {std::to_string(view.job.done)}));
  // Shown while a clip is being probed, independently of any running job's bar.
  if (view.probing) {
    gap(row_gap);
    widgets::caption_label(ui, palette.im(Slot::WeakText), t.t("videoProbing"));
  }
  widgets::note_label(ui, palette, t.t("videoTitle"));
  panels::section_end(palette);
  return out;
}

// --- The three cards together ---------------------------------------------------------

JobCardsResponse job_cards_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, const JobCardsView& view) {
  JobCardsResponse out;
  quorvane_core::params::State& state = *view.state;
  // A card counts as changed on render or pattern edits. Its actions are appended in card order:
  // plate patterns, batch, video.
  const auto take = [&](CardResponse r) {
    out.changed |= r.edits.render || r.edits.pattern;
    std::move(r.actions.begin(), r.actions.end(), std::back_inserter(out.actions));
  };
  // The plate pattern card is skipped in "k" mode.
  if (state.img.mode != "k") take(plate_pattern_section_ui(ui, palette, {view.texts, &state.pat, &state.img}));
  // The batch output choice lives in the image params (img.batchOut), not in the batch params.
  take(batch_section_ui(ui, palette, {view.texts, view.batch_files, view.job, &state.img.batchOut, &state.batch}));
  take(video_section_ui(ui, palette,
                        {view.texts, view.ffmpeg, view.video_path, view.video_info, view.job, &state.batch,
                         view.video_probing}));
  return out;
}

JobCardsView job_cards_view(shell::App& app) {
  // Built fresh from App. The pointers refer into App and its active document. The probe flag is
  // read only when a job's work exists.
  return {&app.i18n,
          &app.active_doc().state,
          app.batch_files.size(),
          {app.job_done, app.job_total, app.video_job(), app.job_work && app.job_work->probe},
          video::ffmpeg_available(),
          &app.video_path,
          &app.video_info,
          app.video_probing()};
}

}  // namespace quorvane::ui
