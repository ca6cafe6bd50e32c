/*
 * Draws the active document's picture on the canvas and stores what the canvas reports. Before
 * drawing, the texture cache is given every open document's id and the active one. A waiting text
 * is chosen for a job's document that has no source yet. The canvas widget then draws, and its
 * pixel size, the point scale and any open or demo request are written back to the application.
 */
#include "app/ui/preview.h"

#include <imgui.h>

#include <optional>
#include <string_view>
#include <vector>

#include "app/shell/app.h"
#include "app/shell/tick.h"
#include "app/ui/canvas.h"

namespace quorvane::ui {

void preview_panel_ui(shell::App& app, const PanelContext& ctx, const Rect& canvas) {
  shell::Frame& frame = *ctx.frame;
  // Every open document keeps its last picture, so a tab switch shows one at once.
  std::vector<std::uint64_t> open;
  open.reserve(app.docs.size());
  for (const doc::Doc& d : app.docs) open.push_back(d.id);
  app.canvas_textures.keep(open, app.active_doc().id);
  // A job's document before its first picture: a video job's waits for its probe.
  std::optional<std::string_view> job_waiting;
  if (app.job_doc() == &app.active_doc() && !app.active_doc().source) {
    // For any job document still without a source, `job_waiting` holds a value: the probing
    // message while a video job's probe exists, an empty view otherwise.
    job_waiting = app.job_work && app.job_work->probe ? app.i18n.t("videoProbing") : std::string_view();
  }
  const CanvasContext canvas_ctx{app.i18n,
                                 frame.gpu,
                                 app.gpu->max_texture_side(),
                                 frame.input.pixels_per_point,
                                 app.settings.rulers,
                                 app.settings.minimap,
                                 app.files_hovering,
                                 frame.input.zoom_delta,
                                 job_waiting};
  const CanvasResponse r = canvas_ui(ctx.ui, ctx.palette, canvas_ctx, app.active_doc(), app.canvas_textures,
                                     ImVec2(canvas.x, canvas.y), ImVec2(canvas.x + canvas.w, canvas.y + canvas.h));
  app.canvas_size = r.canvas_px;
  app.pixels_per_point = frame.input.pixels_per_point;
  // While the canvas waits, a repaint is scheduled one render poll interval ahead, so the picture
  // shows up without any input.
  if (r.waiting) frame.commands.repaint_after(app.now() + shell::render_poll);
  if (r.open) app.actions.emplace_back(shell::AppAction::Open{});
  if (r.demo) app.actions.emplace_back(shell::AppAction::Demo{});
}

}  // namespace quorvane::ui
