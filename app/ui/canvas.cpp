#include "app/ui/canvas.h"

#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "app/engine/display.h"
#include "app/engine/render.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/text.h"
#include "app/ui/widgets/ui.h"
#include "core/output.h"
#include "core/saturate.h"
#include "core/unicode.h"

namespace quorvane::ui {
namespace {

using quorvane_core::sat_cast;
using shell::Family;

constexpr float corner_inset_pt = 10.0f;
constexpr float corner_leg_pt = 14.0f;
constexpr float tick_pt = 6.0f;
constexpr float ruler_label_pt = 8.5f;
constexpr float minimap_w = 120.0f;
constexpr float minimap_h = 80.0f;
constexpr float minimap_inset_pt = 16.0f;
constexpr float hint_pt = 17.0f;
constexpr float drop_text_pt = 14.0f;

ImU32 with_alpha(const shell::ThemePalette& palette, std::size_t slot, std::uint8_t alpha) {
  const ImU32 c = palette.im(slot);
  return (c & ~IM_COL32_A_MASK) | (static_cast<ImU32>(alpha) << IM_COL32_A_SHIFT);
}

float to_float(std::uint32_t v) { return static_cast<float>(v); }

ImTextureID texture_id(const gpu::GpuTexture& t) {
  return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(t.gl_name()));
}

// Whether `f` holds its value, without waiting for it.
bool ready(const std::future<gpu::Fence>& f) {
  return f.valid() && f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// A line one point wide along whole pixels, from `from` for `length` points across or
// down: a filled rectangle, as the toolkit's own lines are centred half a pixel off
// the coordinates given and would cover two pixels at half strength.
void hline(ImDrawList& list, ImVec2 from, float length, ImU32 colour) {
  list.AddRectFilled(from, ImVec2(from.x + length, from.y + 1.0f), colour);
}
void vline(ImDrawList& list, ImVec2 from, float length, ImU32 colour) {
  list.AddRectFilled(from, ImVec2(from.x + 1.0f, from.y + length), colour);
}

// The canvas's context with the widget context it is drawn with.
struct Painter : CanvasContext {
  const shell::ThemePalette& palette;
  const shell::FontSet& fonts;
};

widgets::Galley galley(const Painter& ctx, std::string_view text, Family family, float size_pt, ImU32 colour) {
  return widgets::text_galley(widgets::Ui{&ctx.fonts}, text, {family, size_pt}, colour, 0.0f);
}

// The canvas's rectangles, in points.
struct CanvasRects {
  ImVec2 inset_min, inset_max;    // the area inset by 1 point
  ImVec2 canvas_min, canvas_max;  // without the rulers
};

CanvasRects canvas_rects(ImVec2 area_min, ImVec2 area_max, bool rulers) {
  CanvasRects r;
  r.inset_min = ImVec2(area_min.x + 1.0f, area_min.y + 1.0f);
  r.inset_max = ImVec2(std::max(area_max.x - 1.0f, r.inset_min.x), std::max(area_max.y - 1.0f, r.inset_min.y));
  const float ruler = rulers ? ruler_pt : 0.0f;
  r.canvas_min = ImVec2(std::min(r.inset_min.x + ruler, r.inset_max.x), std::min(r.inset_min.y + ruler, r.inset_max.y));
  r.canvas_max = r.inset_max;
  return r;
}

void handle_pointer(const Painter& ctx, doc::Doc& doc, const CanvasRects& r,
                    std::array<std::uint32_t, 2> canvas_px) {
  const ImGuiIO& io = ImGui::GetIO();
  const float ppp = ctx.pixels_per_point;
  if (ImGui::IsItemActive() && (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f)) {
    doc.pan[0] += io.MouseDelta.x * ppp;
    doc.pan[1] += io.MouseDelta.y * ppp;
  }
  if (ImGui::IsItemHovered()) {
    const float scroll_x = io.MouseWheelH * points_per_wheel_notch;
    const float scroll_y = io.MouseWheel * points_per_wheel_notch;
    float factor = ctx.zoom_delta;
    if (scroll_y != 0.0f && std::abs(factor - 1.0f) <= 1e-4f) factor = scroll_zoom_factor(scroll_y);
    if (std::abs(factor - 1.0f) > 1e-4f) {
      std::array<float, 2> anchor{to_float(canvas_px[0]) / 2.0f, to_float(canvas_px[1]) / 2.0f};
      if (ImGui::IsMousePosValid(&io.MousePos)) {
        anchor = {(io.MousePos.x - r.canvas_min.x) * ppp, (io.MousePos.y - r.canvas_min.y) * ppp};
      }
      const CanvasView v = zoom_about({doc.zoom, doc.pan}, anchor, clamp_zoom(doc.zoom * factor));
      doc.zoom = v.zoom;
      doc.pan = v.pan;
    }
    if (scroll_x != 0.0f) doc.pan[0] += scroll_x * ppp;
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) doc.fit_request = true;
  }
}

void draw_corner_marks(ImDrawList& list, const shell::ThemePalette& palette, const CanvasRects& r) {
  const ImU32 c = with_alpha(palette, shell::Accent, 180);
  // The corner pixels, legs running right and down from the first and left and up from
  // the second.
  const ImVec2 a(r.inset_min.x + corner_inset_pt, r.inset_min.y + corner_inset_pt);
  hline(list, a, corner_leg_pt, c);
  vline(list, ImVec2(a.x, a.y + 1.0f), corner_leg_pt - 1.0f, c);
  const ImVec2 b(r.inset_max.x - corner_inset_pt - 1.0f, r.inset_max.y - corner_inset_pt - 1.0f);
  hline(list, ImVec2(b.x - corner_leg_pt + 1.0f, b.y), corner_leg_pt, c);
  vline(list, ImVec2(b.x, b.y - corner_leg_pt + 1.0f), corner_leg_pt - 1.0f, c);
}

void draw_rulers(ImDrawList& list, const Painter& ctx, const doc::Doc& doc, const CanvasRects& r) {
  const shell::ThemePalette& palette = ctx.palette;
  const float ppp = ctx.pixels_per_point;
  list.AddRectFilled(r.inset_min, ImVec2(r.inset_max.x, r.inset_min.y + ruler_pt), palette.im(shell::Panel));
  list.AddRectFilled(r.inset_min, ImVec2(r.inset_min.x + ruler_pt, r.inset_max.y), palette.im(shell::Panel));
  // The edges are the last row and column of the strips, next to the canvas.
  const ImU32 edge = palette.im(shell::Edge);
  hline(list, ImVec2(r.inset_min.x, r.canvas_min.y - 1.0f), r.inset_max.x - r.inset_min.x, edge);
  vline(list, ImVec2(r.canvas_min.x - 1.0f, r.inset_min.y), r.inset_max.y - r.inset_min.y, edge);

  const float p = points_per_cm(doc.zoom, doc.state.img.dpi, ppp);
  const ImU32 ink = palette.im(shell::WeakText);
  const float x0 = r.canvas_min.x + doc.pan[0] / ppp;
  for (const RulerTick& t : ruler_ticks(x0, r.canvas_min.x, r.canvas_max.x, p)) {
    vline(list, ImVec2(std::floor(t.at), r.canvas_min.y - tick_pt), tick_pt, ink);
    galley(ctx, ruler_label(t.cm), Family::Mono, ruler_label_pt, ink).paint(list, ImVec2(t.at + 2.0f, r.inset_min.y + 1.0f));
  }
  const float y0 = r.canvas_min.y + doc.pan[1] / ppp;
  for (const RulerTick& t : ruler_ticks(y0, r.canvas_min.y, r.canvas_max.y, p)) {
    hline(list, ImVec2(r.canvas_min.x - tick_pt, std::floor(t.at)), tick_pt, ink);
    galley(ctx, ruler_label(t.cm), Family::Mono, ruler_label_pt, ink).paint(list, ImVec2(r.inset_min.x + 1.0f, t.at + 1.0f));
  }
}

// Whether the window may draw the document's source texture: once the GPU thread has
// issued its upload (the texture never changes after), which is asked once per source
// and never waited for.
bool source_drawable(gpu::Gpu& gpu, const doc::Doc& doc, CanvasTextures& textures) {
  shell::DocPictures& p = textures.pictures[doc.id];
  const std::uint64_t id = doc.source->id;
  if (p.source_ready == id) return true;
  if (p.source_fenced != id) {
    p.source_uploaded = gpu.fence(*doc.source_tex);
    p.source_fenced = id;
  }
  if (!ready(p.source_uploaded)) return false;
  p.source_uploaded.get().wait_gpu();
  p.source_ready = id;
  return true;
}

// Paints `picture`, drawn at an earlier view, where the current view of `doc` puts it:
// moved by the pan and scaled by the zoom since.
void paint_picture(ImDrawList& list, const shell::CanvasPicture& picture, const doc::Doc& doc, const CanvasRects& r,
                   float ppp) {
  const float scale = doc.zoom / picture.zoom;
  const ImVec2 min(r.canvas_min.x + (doc.pan[0] - picture.pan[0] * scale) / ppp,
                   r.canvas_min.y + (doc.pan[1] - picture.pan[1] * scale) / ppp);
  list.AddImage(texture_id(picture.texture), min,
                ImVec2(min.x + to_float(picture.texture.w) * scale / ppp,
                       min.y + to_float(picture.texture.h) * scale / ppp));
}

void draw_minimap(ImDrawList& list, const Painter& ctx, doc::Doc& doc, CanvasTextures& textures,
                  const CanvasRects& r, std::array<std::uint32_t, 2> canvas_px, doc::OutputSize display) {
  const shell::ThemePalette& palette = ctx.palette;
  const doc::Source& src = *doc.source;
  const MinimapRects m =
      minimap_rects(r.canvas_max, canvas_px, src.w, src.h, display, {doc.zoom, doc.pan});
  list.AddRectFilled(m.box_min, m.box_max, palette.im(shell::Panel));
  list.AddRect(m.box_min, m.box_max, palette.im(shell::Border));
  std::optional<gpu::GpuTexture> thumb;
  if (ctx.gpu != nullptr) thumb = minimap_texture(*ctx.gpu, doc, textures);
  // (a source whose upload memory running out lost has nothing to show)
  if (thumb && source_drawable(*ctx.gpu, doc, textures) && !thumb->lost()) {
    list.AddImage(texture_id(*thumb), m.thumb_min, m.thumb_max);
  } else {
    list.AddRect(m.thumb_min, m.thumb_max, palette.im(shell::Track));
  }
  list.AddRectFilled(m.view_min, m.view_max, palette.im(shell::AccentWash));
  list.AddRect(m.view_min, m.view_max, palette.im(shell::Accent));
}

void draw_empty_state(ImDrawList& list, const Painter& ctx, const CanvasRects& r, CanvasResponse& out) {
  const ImVec2 centre((r.canvas_min.x + r.canvas_max.x) / 2.0f, (r.canvas_min.y + r.canvas_max.y) / 2.0f);
  galley(ctx, ctx.i18n.t("dropHint"), Family::SerifItalic, hint_pt, ctx.palette.im(shell::Text))
      .paint_centred(list, ImVec2(centre.x, centre.y - 22.0f));
  // The buttons start at the top-left of a 300 x 32 area centred 18 points below the
  // centre; they are not centred in it.
  const widgets::Ui ui{&ctx.fonts};
  ImGui::SetCursorScreenPos(ImVec2(centre.x - 150.0f, centre.y + 18.0f - 16.0f));
  ImGui::PushID("empty");
  out.open = widgets::card_button(ui, ctx.palette, ctx.i18n.t("open"), true, true, 0.0f, 30.0f).clicked;
  ImGui::SameLine(0.0f, ImGui::GetStyle().ItemSpacing.x);
  out.demo = widgets::card_button(ui, ctx.palette, ctx.i18n.t("demo"), false, true, 0.0f, 30.0f).clicked;
  ImGui::PopID();
}

// In place of the empty state in an export job's document: what the job waits for, where
// the hint would be, and no buttons.
void draw_job_waiting(ImDrawList& list, const Painter& ctx, const CanvasRects& r, std::string_view text) {
  if (text.empty()) return;
  const ImVec2 centre((r.canvas_min.x + r.canvas_max.x) / 2.0f, (r.canvas_min.y + r.canvas_max.y) / 2.0f);
  galley(ctx, text, Family::SerifItalic, hint_pt, ctx.palette.im(shell::Text))
      .paint_centred(list, ImVec2(centre.x, centre.y - 22.0f));
}

// In place of a picture whose render memory running out lost: that it could not be
// rendered, where the empty state's hint would be.
void draw_render_lost(ImDrawList& list, const Painter& ctx, const CanvasRects& r) {
  const ImVec2 centre((r.canvas_min.x + r.canvas_max.x) / 2.0f, (r.canvas_min.y + r.canvas_max.y) / 2.0f);
  galley(ctx, ctx.i18n.t("renderLost"), Family::SerifItalic, hint_pt, ctx.palette.im(shell::Text))
      .paint_centred(list, ImVec2(centre.x, centre.y - 22.0f));
}

void draw_drop_target(ImDrawList& list, const Painter& ctx, const CanvasRects& r) {
  list.AddRectFilled(r.canvas_min, r.canvas_max, ctx.palette.im(shell::AccentWash));
  list.AddRect(r.canvas_min, r.canvas_max, ctx.palette.im(shell::Accent));
  const ImVec2 centre((r.canvas_min.x + r.canvas_max.x) / 2.0f, (r.canvas_min.y + r.canvas_max.y) / 2.0f);
  galley(ctx, quorvane_core::unicode::to_upper(ctx.i18n.t("dropHere")), Family::Mono, drop_text_pt,
         ctx.palette.im(shell::Accent))
      .paint_centred(list, centre);
}

}  // namespace

CanvasView fit_view(std::array<std::uint32_t, 2> canvas_px, doc::OutputSize display, float pixels_per_point) {
  const float w = to_float(std::max(display.w, 1u));
  const float h = to_float(std::max(display.h, 1u));
  const float margin = 2.0f * fit_margin_pt * pixels_per_point;
  const float cw = to_float(canvas_px[0]);
  const float ch = to_float(canvas_px[1]);
  const float zoom = clamp_zoom(std::min((cw - margin) / w, (ch - margin) / h));
  // On whole pixels, so that the image's edges and its outline are sharp.
  return {zoom, {std::round((cw - w * zoom) / 2.0f), std::round((ch - h * zoom) / 2.0f)}};
}

float scroll_zoom_factor(float scroll_y_pt) { return std::exp(scroll_y_pt / scroll_zoom_points); }

doc::OutputSize display_size(const doc::Doc& doc, std::uint32_t max_side) {
  if (!doc.source) return {};
  if (doc.view == doc::ViewMode::Original && !doc.render_ready) return {doc.source->w, doc.source->h};
  return doc::output_size(doc, max_side);
}

std::uint32_t canvas_pixels(float size_pt, float pixels_per_point) {
  return std::max(sat_cast<std::uint32_t>(std::round(size_pt * pixels_per_point)), 1u);
}

float points_per_cm(float zoom, float dpi, float pixels_per_point) {
  return zoom * std::fmax(dpi, 1.0f) / 2.54f / pixels_per_point;
}

float ruler_step_cm(float pt_per_cm) {
  if (pt_per_cm > 60.0f) return 1.0f;
  if (pt_per_cm > 25.0f) return 2.0f;
  if (pt_per_cm > 10.0f) return 5.0f;
  return 10.0f;
}

std::vector<RulerTick> ruler_ticks(float origin, float from, float to, float pt_per_cm) {
  std::vector<RulerTick> ticks;
  if (!(pt_per_cm >= 1.0f) || !std::isfinite(origin) || !std::isfinite(from) || !std::isfinite(to)) return ticks;
  const float step = ruler_step_cm(pt_per_cm);
  for (float v = std::floor((from - origin) / pt_per_cm / step) * step;; v += step) {
    const float x = origin + pt_per_cm * v;
    if (!(x < to)) break;
    if (x >= from) ticks.push_back({x, v});
  }
  return ticks;
}

std::string ruler_label(float cm) { return quorvane_core::output::short_decimal(cm); }

MinimapRects minimap_rects(ImVec2 canvas_max, std::array<std::uint32_t, 2> canvas_px,
                           std::uint32_t source_w, std::uint32_t source_h, doc::OutputSize display,
                           const CanvasView& view) {
  MinimapRects m;
  m.box_max = ImVec2(canvas_max.x - minimap_inset_pt, canvas_max.y - minimap_inset_pt);
  m.box_min = ImVec2(m.box_max.x - minimap_w, m.box_max.y - minimap_h);
  const float sw = to_float(std::max(source_w, 1u));
  const float sh = to_float(std::max(source_h, 1u));
  const ImVec2 thumb = sw / sh >= 1.5f ? ImVec2(minimap_w, minimap_w * sh / sw)
                                       : ImVec2(minimap_h * sw / sh, minimap_h);
  const ImVec2 centre((m.box_min.x + m.box_max.x) / 2.0f, (m.box_min.y + m.box_max.y) / 2.0f);
  m.thumb_min = ImVec2(centre.x - thumb.x / 2.0f, centre.y - thumb.y / 2.0f);
  m.thumb_max = ImVec2(centre.x + thumb.x / 2.0f, centre.y + thumb.y / 2.0f);
  const float dw = display.w != 0 ? to_float(display.w) : sw;
  const float dh = display.h != 0 ? to_float(display.h) : sh;
  const auto rel = [](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); };
  const float u0 = rel(-view.pan[0] / view.zoom / dw);
  const float v0 = rel(-view.pan[1] / view.zoom / dh);
  const float u1 = rel((to_float(canvas_px[0]) - view.pan[0]) / view.zoom / dw);
  const float v1 = rel((to_float(canvas_px[1]) - view.pan[1]) / view.zoom / dh);
  m.view_min = ImVec2(m.thumb_min.x + u0 * thumb.x, m.thumb_min.y + v0 * thumb.y);
  m.view_max = ImVec2(m.thumb_min.x + u1 * thumb.x, m.thumb_min.y + v1 * thumb.y);
  return m;
}

shell::PictureKey picture_key(const engine::DisplaySetup& setup, const doc::Doc& doc, std::uint32_t w,
                              std::uint32_t h) {
  shell::PictureKey key;
  std::memcpy(key.uniform.data(), &setup.uniform, sizeof setup.uniform);
  key.shown = setup.texture ? setup.texture->texture.get() : nullptr;
  key.render_serial = doc.render_serial;
  key.w = w;
  key.h = h;
  return key;
}

std::optional<PictureShift> picture_shift(std::array<float, 2> from_pan, std::array<float, 2> to_pan, std::uint32_t w,
                                          std::uint32_t h) {
  // whole pixels small enough that a float holds every sum of them exactly
  constexpr float exact = 1 << 22;
  const auto whole = [&](float v) { return std::fabs(v) < exact && std::nearbyint(v) == v; };
  if (!whole(from_pan[0]) || !whole(from_pan[1]) || !whole(to_pan[0]) || !whole(to_pan[1])) return std::nullopt;
  const auto dx = static_cast<std::int64_t>(to_pan[0] - from_pan[0]);
  const auto dy = static_cast<std::int64_t>(to_pan[1] - from_pan[1]);
  // (pans equal but for the sign of a zero draw the picture afresh)
  if ((dx == 0 && dy == 0) || std::llabs(dx) >= w || std::llabs(dy) >= h) return std::nullopt;
  const auto ux = static_cast<std::uint32_t>(std::llabs(dx));
  const auto uy = static_cast<std::uint32_t>(std::llabs(dy));
  PictureShift out;
  // texel (x, y) of the new picture is texel (x - dx, y - dy) of the old one
  out.from = {dx < 0 ? ux : 0u, dy < 0 ? uy : 0u, w - ux, h - uy};
  out.to_x = dx > 0 ? ux : 0u;
  out.to_y = dy > 0 ? uy : 0u;
  // the uncovered columns over the whole height, then the uncovered rows beside them
  if (ux > 0) out.draw.push_back({dx > 0 ? 0u : w - ux, 0, ux, h});
  if (uy > 0) out.draw.push_back({out.to_x, dy > 0 ? 0u : h - uy, w - ux, uy});
  return out;
}

namespace {

// Whether two pictures' keys differ at most in the pan.
bool same_but_pan(const shell::PictureKey& a, const shell::PictureKey& b) {
  shell::PictureKey x = a;
  shell::PictureKey y = b;
  const std::array<float, 2> none{0.0f, 0.0f};
  constexpr std::size_t at = offsetof(gpu::DisplayUniform, pan);
  std::memcpy(x.uniform.data() + at, none.data(), sizeof none);
  std::memcpy(y.uniform.data() + at, none.data(), sizeof none);
  return x == y;
}

}  // namespace

CanvasFrame update_picture(gpu::Gpu& gpu, doc::Doc& doc, CanvasTextures& textures,
                           std::array<std::uint32_t, 2> canvas_px, std::array<float, 3> background) {
  CanvasFrame out;
  // The unscreened view shows the source before any render has uploaded it.
  engine::upload_source(gpu, doc);
  shell::DocPictures& p = textures.pictures[doc.id];
  if (p.drawing && ready(p.drawn)) {
    out.arrived = p.drawn.get();
    // Its texture would show what it held before: an earlier picture.
    p.drawing->lost = p.drawing->texture.lost();
    if (p.shown) p.spare = std::move(p.shown->texture);
    p.shown = std::move(p.drawing);
    p.drawing.reset();
  }
  const std::uint32_t w = std::max(canvas_px[0], 1u);
  const std::uint32_t h = std::max(canvas_px[1], 1u);
  const engine::DisplaySetup setup = engine::preview_setup(doc, w, h, background);
  const shell::PictureKey key = picture_key(setup, doc, w, h);
  // One picture at a time is drawn: views asked for meanwhile wait for it, and the
  // last of them is drawn next.
  if (!p.drawing && !(p.shown && p.shown->key == key)) {
    std::optional<gpu::GpuTexture> target = std::move(p.spare);
    p.spare.reset();
    if (!target || target->w != w || target->h != h) {
      target = engine::create_preview_target(gpu, w, h);
      gpu.set_filter(*target, gpu::Filter::Nearest);
    }
    // A pan by whole pixels draws only the strips it uncovers.
    std::optional<PictureShift> shift;
    if (p.shown && !p.shown->lost && p.shown->texture.w == w && p.shown->texture.h == h &&
        same_but_pan(p.shown->key, key))
      shift = picture_shift(p.shown->pan, doc.pan, w, h);
    if (shift && !gpu.copy_texels(p.shown->texture, shift->from, *target, shift->to_x, shift->to_y)) shift.reset();
    if (engine::run_preview(gpu, setup, *target, shift ? std::span<const gpu::TexelRect>(shift->draw)
                                                       : std::span<const gpu::TexelRect>())) {
      p.drawn = gpu.fence(*target);
      p.drawing = shell::CanvasPicture{*target, key, doc.pan, doc.zoom};
    } else {
      p.spare = std::move(target);
    }
  }
  out.picture = p.shown ? &*p.shown : nullptr;
  out.drawing = p.drawing.has_value();
  return out;
}

std::optional<gpu::GpuTexture> minimap_texture(gpu::Gpu& gpu, doc::Doc& doc, CanvasTextures& textures) {
  engine::upload_source(gpu, doc);
  if (!doc.source || !doc.source_tex) {
    textures.minimap.reset();
    textures.minimap_source = 0;
    return std::nullopt;
  }
  if (!textures.minimap || textures.minimap_source != doc.source->id) {
    // The source texture holds the image's sRGB bytes as they are, which the GUI shows
    // unconverted.
    textures.minimap = *doc.source_tex;
    textures.minimap_source = doc.source->id;
    gpu.set_filter(*textures.minimap, gpu::Filter::Linear);
  }
  return textures.minimap;
}

CanvasResponse canvas_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, const CanvasContext& context,
                         doc::Doc& doc, CanvasTextures& textures, ImVec2 area_min, ImVec2 area_max) {
  const Painter ctx{context, palette, *ui.fonts};
  CanvasResponse out;
  const float ppp = ctx.pixels_per_point;
  ImDrawList& list = *ImGui::GetWindowDrawList();

  list.AddRectFilled(area_min, area_max, palette.im(shell::Canvas));
  list.AddRect(area_min, area_max, palette.im(shell::Edge));

  const CanvasRects r = canvas_rects(area_min, area_max, ctx.rulers);
  const ImVec2 size(r.canvas_max.x - r.canvas_min.x, r.canvas_max.y - r.canvas_min.y);
  out.canvas_px = {canvas_pixels(size.x, ppp), canvas_pixels(size.y, ppp)};
  ImGui::SetCursorScreenPos(r.canvas_min);
  // The empty state's buttons lie on the canvas: a press goes to them when they are
  // under the pointer.
  ImGui::InvisibleButton("canvas", ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)),
                         static_cast<int>(ImGuiButtonFlags_MouseButtonLeft) |
                             static_cast<int>(ImGuiButtonFlags_AllowItemOverlap));
  ImGui::SetItemAllowOverlap();

  const doc::OutputSize display = display_size(doc, ctx.max_side);
  if (doc.fit_request && doc.source) {
    const CanvasView v = fit_view(out.canvas_px, display, ppp);
    doc.zoom = v.zoom;
    doc.pan = v.pan;
    doc.fit_request = false;
  }
  handle_pointer(ctx, doc, r, out.canvas_px);

  list.PushClipRect(r.canvas_min, r.canvas_max, true);
  textures.drawn_doc = 0;
  textures.drawn_render = 0;
  // A render that memory running out lost leaves no picture of its own: what the canvas
  // holds is an earlier one, perhaps of another picture.
  bool lost = doc.render_lost;
  if (ctx.gpu != nullptr) {
    const shell::Color32 bg = palette[shell::Canvas];
    const std::array<float, 3> background{bg.r / 255.0f, bg.g / 255.0f, bg.b / 255.0f};
    // The canvas shows the last picture the GPU thread finished, and never waits for one.
    const CanvasFrame picture = update_picture(*ctx.gpu, doc, textures, out.canvas_px, background);
    // The window's context waits, on the GPU side, for the commands that drew it.
    if (picture.arrived) picture.arrived->wait_gpu();
    lost = lost || (picture.picture != nullptr && picture.picture->lost);
    if (picture.picture != nullptr && !lost) {
      paint_picture(list, *picture.picture, doc, r, ppp);
      textures.drawn_doc = doc.id;
      textures.drawn_render = picture.picture->key.render_serial;
    }
    out.waiting = picture.drawing;
  }
  if (doc.source) {
    // The image covers the pixels whose centres it covers, from the rounded pan on.
    const float x0 = std::round(doc.pan[0]);
    const float y0 = std::round(doc.pan[1]);
    const ImVec2 img_min(r.canvas_min.x + x0 / ppp, r.canvas_min.y + y0 / ppp);
    const ImVec2 img_max(r.canvas_min.x + std::round(doc.pan[0] + to_float(display.w) * doc.zoom) / ppp,
                         r.canvas_min.y + std::round(doc.pan[1] + to_float(display.h) * doc.zoom) / ppp);
    // The image grown by one point, outlined on the outside of that.
    list.AddRect(ImVec2(img_min.x - 2.0f, img_min.y - 2.0f), ImVec2(img_max.x + 2.0f, img_max.y + 2.0f),
                 palette.im(shell::Border));
  }
  list.PopClipRect();

  draw_corner_marks(list, palette, r);
  if (doc.source && ctx.rulers) draw_rulers(list, ctx, doc, r);
  if (!doc.source && ctx.job_waiting) {
    draw_job_waiting(list, ctx, r, *ctx.job_waiting);
  } else if (!doc.source) {
    draw_empty_state(list, ctx, r, out);
  }
  if (doc.source && lost) draw_render_lost(list, ctx, r);
  if (doc.source && ctx.minimap) {
    draw_minimap(list, ctx, doc, textures, r, out.canvas_px, display);
    const shell::DocPictures& p = textures.pictures[doc.id];
    if (ctx.gpu != nullptr && p.source_ready != doc.source->id) out.waiting = true;
  }
  if (ctx.files_hovering) draw_drop_target(list, ctx, r);
  return out;
}

}  // namespace quorvane::ui
