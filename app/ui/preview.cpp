#include "app/ui/preview.h"

#include <imgui.h>

#include <algorithm>
#include <cstdint>

#include "app/engine/display.h"
#include "core/saturate.h"

namespace quorvane::ui {
namespace {

// Shows the whole picture centred on the canvas.
void fit(doc::Doc& d, std::uint32_t w, std::uint32_t h) {
  if (d.render_w == 0 || d.render_h == 0) return;
  d.zoom = std::min(static_cast<float>(w) / static_cast<float>(d.render_w),
                    static_cast<float>(h) / static_cast<float>(d.render_h));
  d.pan = {(static_cast<float>(w) - d.render_w * d.zoom) / 2.0f, (static_cast<float>(h) - d.render_h * d.zoom) / 2.0f};
  d.fit_request = false;
}

}  // namespace

void preview_panel_ui(shell::App& app, shell::Frame& frame, const shell::ThemePalette& palette, const Rect& canvas) {
  const float ppp = frame.input.pixels_per_point;
  const auto w = quorvane_core::sat_cast<std::uint32_t>(canvas.w * ppp);
  const auto h = quorvane_core::sat_cast<std::uint32_t>(canvas.h * ppp);
  app.canvas_size = {w, h};
  // The preview's texture is drawn in the window's context, which shares the GPU's.
  doc::Doc& d = app.active_doc();
  if (frame.gpu == nullptr || w == 0 || h == 0 || !d.render_ready) return;
  if (d.fit_request) fit(d, w, h);
  if (!app.preview_texture || app.preview_texture->w != w || app.preview_texture->h != h)
    app.preview_texture = shell::PreviewTexture{engine::create_preview_target(*frame.gpu, w, h), w, h};
  const shell::Color32 bg = palette[shell::canvas];
  const gpu::GpuTexture& target = app.preview_texture->texture;
  if (!engine::render_preview(*frame.gpu, d, target, {bg.r / 255.0f, bg.g / 255.0f, bg.b / 255.0f})) return;
  frame.gpu->fence(target).get().wait_gpu();
  ImGui::SetCursorScreenPos(ImVec2(canvas.x, canvas.y));
  ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(target.gl_name())),
               ImVec2(canvas.w, canvas.h));
}

}  // namespace quorvane::ui
