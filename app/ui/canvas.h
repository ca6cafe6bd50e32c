#pragma once
// The central preview canvas: the active document as it will print, drawn by the GPU
// into a texture of exactly the canvas's physical pixels and painted by the GUI, with
// drag to pan, wheel zoom about the pointer, double click to fit, the image outline,
// corner marks, centimetre rulers, a minimap, the empty state and the drop target.
// The canvas's zoom and pan are in physical pixels (points x pixels per point); the
// layout is in points. Everything here runs on the interface thread.
#include <imgui.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/doc/doc.h"
#include "app/gpu/gpu.h"
#include "app/shell/canvas_textures.h"
#include "app/shell/i18n.h"
#include "app/ui/widgets/ui.h"

namespace quorvane::ui {

// --- The view arithmetic ---------------------------------------------------------------

using doc::CanvasView;
using doc::clamp_zoom;
using doc::max_zoom;
using doc::min_zoom;
using doc::zoom_about;

// Points left free around a fitted image, on each side.
inline constexpr float fit_margin_pt = 24.0f;
// Points of smooth scroll that multiply the zoom by e.
inline constexpr float scroll_zoom_points = 240.0f;
// Points one wheel notch scrolls: 240 x ln 1.25, so one notch zooms by 1.25, the
// step of the zoom keys and buttons.
inline constexpr float points_per_wheel_notch = 53.554453f;
// Size of the ruler strips, in points.
inline constexpr float ruler_pt = 18.0f;

// The view that shows a `display` sized picture whole and centred on a `canvas_px`
// canvas, fit_margin_pt points free on each side at `pixels_per_point`; the zoom is
// clamped. A picture of size 0 counts as 1.
CanvasView fit_view(std::array<std::uint32_t, 2> canvas_px, doc::OutputSize display, float pixels_per_point);

// The zoom factor of a scroll of `scroll_y_pt` points: exp(scroll / 240).
float scroll_zoom_factor(float scroll_y_pt);

// The size the canvas shows the document at, in image pixels: the output size, but
// the source size while the unscreened image is shown before a render finished; 0 x 0
// without a source.
doc::OutputSize display_size(const doc::Doc& doc, std::uint32_t max_side);

// Canvas size in physical pixels of `size_pt` points: max(round(size x ppp), 1).
std::uint32_t canvas_pixels(float size_pt, float pixels_per_point);

// Points per printed centimetre at `zoom` and `dpi` (below 1 counts as 1).
float points_per_cm(float zoom, float dpi, float pixels_per_point);
// Centimetres between ruler ticks: 1 above 60 points per cm, 2 above 25, 5 above 10,
// else 10.
float ruler_step_cm(float pt_per_cm);

// One ruler tick: its position in points and its value in centimetres.
struct RulerTick {
  float at = 0.0f;
  float cm = 0.0f;
  bool operator==(const RulerTick&) const = default;
};

// The ticks of a ruler whose zero lies at `origin` and which shows [from, to) (all in
// points along the ruler): every multiple of the step from the one at or before `from`
// on, while it lies before `to`, keeping those at or after `from`. None below one point
// per centimetre.
std::vector<RulerTick> ruler_ticks(float origin, float from, float to, float pt_per_cm);

// A tick value in its shortest decimal form ("0", "5", "-10", "2.5").
std::string ruler_label(float cm);

// The minimap's box, its thumbnail and the visible part of the image, in points.
struct MinimapRects {
  ImVec2 box_min, box_max;
  ImVec2 thumb_min, thumb_max;
  ImVec2 view_min, view_max;
};

// The minimap of a `source_w` x `source_h` picture shown at `display` size through
// `view` on a canvas whose bottom-right corner is `canvas_max` (points) and which is
// `canvas_px` pixels large.
MinimapRects minimap_rects(ImVec2 canvas_max, std::array<std::uint32_t, 2> canvas_px,
                           std::uint32_t source_w, std::uint32_t source_h, doc::OutputSize display,
                           const CanvasView& view);

// --- The GPU side ------------------------------------------------------------------------

using shell::CanvasTextures;

// The canvas's picture of a document in one frame.
struct CanvasFrame {
  // The last picture the GPU thread finished, to paint; none before the first.
  const shell::CanvasPicture* picture = nullptr;
  // When `picture` arrived in this frame: the fence the window's context must wait
  // on (`Fence::wait_gpu`) before painting it.
  std::optional<gpu::Fence> arrived;
  bool drawing = false;  // a newer picture is being drawn
};

// Keeps `doc`'s picture in `textures` up to date without ever waiting for the GPU
// thread: a picture the GPU thread has finished replaces the shown one, and when the
// shown picture is not of the current view (pan, zoom, view, render, `background`,
// `canvas_px`) and none is being drawn, the Display pass of the current view is queued
// into a texture of `canvas_px` (a render queued before it runs first); when only the
// pan moved, by whole pixels, the shown picture is copied moved and only the strips it
// uncovers are drawn (see `picture_shift`). A frame whose view matches the shown
// picture queues nothing. A picture whose texels memory running out lost arrives marked
// `lost`: it is no picture to paint. Uploads the source when needed.
CanvasFrame update_picture(gpu::Gpu& gpu, doc::Doc& doc, CanvasTextures& textures,
                           std::array<std::uint32_t, 2> canvas_px, std::array<float, 3> background);

// A picture moved by whole pixels: the Display pass gives each texel from its distance
// to the pan alone, so the picture at `to_pan` is the one at `from_pan` moved by the
// pan's change, but for the strips it uncovers. The texels kept (`from`, moved to
// `to_x`, `to_y`) and the strips to draw (none empty). None unless both pans are whole
// pixels (the arithmetic is then exact) that differ, by less than the w x h picture.
struct PictureShift {
  gpu::TexelRect from;
  std::uint32_t to_x = 0;
  std::uint32_t to_y = 0;
  std::vector<gpu::TexelRect> draw;
};
std::optional<PictureShift> picture_shift(std::array<float, 2> from_pan, std::array<float, 2> to_pan, std::uint32_t w,
                                          std::uint32_t h);

// Makes sure the document's source texture exists and `textures.minimap` shows it;
// none without a source.
std::optional<gpu::GpuTexture> minimap_texture(gpu::Gpu& gpu, doc::Doc& doc, CanvasTextures& textures);

// --- The panel -------------------------------------------------------------------------

// What the canvas needs of the application this frame, besides the widget context.
struct CanvasContext {
  const shell::I18n& i18n;
  // The window's GPU context, whose textures the GUI can draw; null draws no image.
  gpu::Gpu* gpu = nullptr;
  std::uint32_t max_side = 0;  // the GPU's largest texture side
  float pixels_per_point = 1.0f;
  bool rulers = true;
  bool minimap = true;
  bool files_hovering = false;
  // Pinch zoom of this frame (1 when none; the window system here reports none).
  float zoom_delta = 1.0f;
  // Set while the document is an export job's still waiting for its first picture: the
  // canvas says what it waits for (nothing when empty) and offers no picture to load,
  // which the job would replace and its tab's closing lose.
  std::optional<std::string_view> job_waiting;
};

// What the user asked of the canvas this frame.
struct CanvasResponse {
  std::array<std::uint32_t, 2> canvas_px{0, 0};  // the canvas size in physical pixels
  bool open = false;  // the empty state's "open" button
  bool demo = false;  // the empty state's "demo" button
  // A picture is on its way from the GPU thread: the canvas wants another frame soon.
  bool waiting = false;
};

// Lays out and draws the canvas in `area` (points, inside the current GUI window),
// edits `doc`'s view (zoom, pan, fit request) from the pointer, and paints the image;
// without an image, the empty state or what the export job waits for. A picture whose
// render memory running out lost (`Doc::render_lost`, or its picture `lost`) is not
// painted: the canvas says that it could not be rendered.
CanvasResponse canvas_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, const CanvasContext& ctx,
                         doc::Doc& doc, CanvasTextures& textures, ImVec2 area_min, ImVec2 area_max);

}  // namespace quorvane::ui
