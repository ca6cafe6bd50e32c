/*
 * Runs the GUI without a window. create builds an ImGui context with the fonts and theme and, when
 * rendering, an EGL context, an RGBA8 texture attached to a framebuffer, and ImGui's OpenGL3
 * backend. Each frame makes the context current and feeds io either from ScriptedInput through
 * give_scripted or from a caller's callback. It then runs the draw callback between NewFrame and
 * Render and draws the result into the offscreen framebuffer, cleared with the theme's background.
 * click and double_click are sequences of frames that toggle the primary button. rgba, pixel and
 * write_png read the framebuffer back, flipping the rows so they run top to bottom.
 */
#include "app/ui/headless.h"

#include <backends/imgui_impl_opengl3.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "app/gpu/driver.h"
#include "app/gpu/egl_context.h"
#include "app/gpu/gl_objects.h"
#include "app/io/files.h"
#include "core/codec.h"

namespace quorvane::ui {

using quorvane_core::Error;
using quorvane_core::Result;

// The GL side: the context, the framebuffer the GUI is drawn into, and whether the
// toolkit's renderer was started on it. Members are dropped in reverse order, the
// thread's EGL state last.
struct Headless::Gl {
  gpu::EglThreadRelease release;
  gpu::EglContext egl;
  gpu::GlTexture colour;
  gpu::GlFramebuffer fbo;
  bool renderer = false;

  explicit Gl(gpu::EglContext context) : egl(std::move(context)) {}
  // The body runs before the members are destroyed, so the framebuffer and texture are deleted
  // while this context is current.
  ~Gl() { egl.make_current(); }
};

Headless::Headless(const Options& options) : options_(options), palette_(options.theme) {}

Result<std::unique_ptr<Headless>> Headless::create(const Options& options) {
  // The constructor is private, so make_unique cannot reach it and new is used directly.
  std::unique_ptr<Headless> h(new Headless(options));
  // A NaN or infinite value, or any value below 0.25 (negative ones included), falls back to 1.0.
  const float ppp = std::isfinite(options.pixels_per_point) && options.pixels_per_point >= 0.25f
                        ? options.pixels_per_point
                        : 1.0f;
  h->options_.pixels_per_point = ppp;
  // For example, 800 by 600 points at 1.5 give a 1200 by 900 framebuffer; a size of 0 still gives
  // 1 pixel.
  h->fb_w_ = std::max(1, static_cast<int>(std::lround(options.width * ppp)));
  h->fb_h_ = std::max(1, static_cast<int>(std::lround(options.height * ppp)));

  if (options.render) {
    auto egl = gpu::EglContext::headless();
    // On this and the later early returns, the unique_ptr destroys the partly built object. ctx_
    // may still be null then, and the destructor skips the ImGui teardown when it is.
    if (!egl) return Error{"pas de contexte OpenGL"};
    // every GL call of the harness holds the driver: an engine's GPU thread may run beside it
    const gpu::DriverHold hold;
    h->gl_ = std::make_unique<Gl>(std::move(*egl));
    Gl& gl = *h->gl_;
    gl.colour = gpu::make_texture(gpu::TextureFormat::Rgba8Unorm, static_cast<std::uint32_t>(h->fb_w_),
                                  static_cast<std::uint32_t>(h->fb_h_));
    gl.fbo = gpu::make_framebuffer();
    // The texture's level 0 becomes colour attachment 0, the only target the frames draw into.
    glNamedFramebufferTexture(gl.fbo.get(), GL_COLOR_ATTACHMENT0, gl.colour.get(), 0);
    if (glCheckNamedFramebufferStatus(gl.fbo.get(), GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
      return Error{"framebuffer incomplet"};
  }

  // The new context must be current before io, the fonts and the theme are set, because those
  // calls act on the current context.
  h->ctx_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(h->ctx_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // a headless run keeps no window memory
  io.LogFilename = nullptr;
  // Scripted keys are the toolkit's own key names.
  for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
  h->fonts_ = shell::install_fonts(io, ppp);
  shell::apply_theme(options.theme);

  if (h->gl_) {
    const gpu::DriverHold hold;
    // If Init fails, renderer stays false, so the destructor does not call the backend's Shutdown.
    if (!ImGui_ImplOpenGL3_Init("#version 410 core")) return Error{"rendu de l'interface indisponible"};
    h->gl_->renderer = true;
  }
  return h;
}

Headless::~Headless() {
  // Teardown order: the backend is shut down under its own GL context, then the ImGui context is
  // destroyed, and the GL objects go last, all while the driver is held.
  const gpu::DriverHold hold;
  if (ctx_ != nullptr) {
    ImGui::SetCurrentContext(ctx_);
    if (gl_ && gl_->renderer) {
      gl_->egl.make_current();
      ImGui_ImplOpenGL3_Shutdown();
    }
    ImGui::DestroyContext(ctx_);
  }
  gl_.reset();
}

void Headless::set_theme(shell::Theme theme) {
  ImGui::SetCurrentContext(ctx_);
  shell::apply_theme(theme);
  // The palette is replaced as well as the style, so the next frame is cleared with the new
  // theme's background.
  palette_ = shell::ThemePalette(theme);
  options_.theme = theme;
}

void Headless::frame(const std::function<void()>& draw) {
  frame([this](ImGuiIO& io) { give_scripted(io); }, draw);
  // Only events are reset after the frame; the pointer, buttons, keys and modifiers carry over to
  // the next frame.
  input.wheel_y = 0.0f;
  input.text.clear();
}

void Headless::give_scripted(ImGuiIO& io) const {
  const float ppp = options_.pixels_per_point;
  // The display size is in points and the framebuffer scale is pixels per point, matching fb_w_
  // and fb_h_ from create.
  io.DisplaySize = ImVec2(static_cast<float>(options_.width), static_cast<float>(options_.height));
  io.DisplayFramebufferScale = ImVec2(ppp, ppp);
  // Time advances by a fixed 1/60 s per frame whatever the wall clock does, so scripted runs
  // repeat exactly.
  io.DeltaTime = 1.0f / 60.0f;

  io.MousePos = input.mouse;
  for (std::size_t b = 0; b < input.buttons.size(); ++b) io.MouseDown[b] = input.buttons[b];
  // Keys are cleared every frame and then set again from input.keys; values outside the key map
  // are ignored.
  std::fill(std::begin(io.KeysDown), std::end(io.KeysDown), false);
  for (const ImGuiKey k : input.keys)
    if (k >= 0 && k < ImGuiKey_COUNT) io.KeysDown[k] = true;
  io.KeyCtrl = input.ctrl;
  io.KeyShift = input.shift;
  io.KeyAlt = input.alt;
  io.KeySuper = false;
  io.MouseWheel = input.wheel_y;
  io.MouseWheelH = 0.0f;
  if (!input.text.empty()) io.AddInputCharactersUTF8(input.text.c_str());
}

void Headless::frame(const std::function<void(ImGuiIO&)>& give, const std::function<void()>& draw) {
  ImGui::SetCurrentContext(ctx_);
  // The give callback runs after the context is current, so it writes into this context's io.
  give(ImGui::GetIO());

  if (gl_) {
    const gpu::DriverHold hold;
    gl_->egl.make_current();
    // The backend's NewFrame has to come before ImGui::NewFrame and needs the GL context current.
    ImGui_ImplOpenGL3_NewFrame();
  }
  ImGui::NewFrame();
  draw();
  ImGui::Render();

  if (gl_) {
    const gpu::DriverHold hold;
    gl_->egl.make_current();
    glBindFramebuffer(GL_FRAMEBUFFER, gl_->fbo.get());
    glViewport(0, 0, fb_w_, fb_h_);
    // The screen behind every window is the theme's background.
    const ImVec4 bg = palette_.im_vec(shell::Background);
    glClearColor(bg.x, bg.y, bg.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // The default framebuffer is bound again after drawing.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
}

void Headless::click(ImVec2 at, const std::function<void()>& draw) {
  input.mouse = at;
  frame(draw);
  // The press and the release fall on separate frames after the pointer has arrived, so ImGui sees
  // a hover, then a press, then a release.
  input.buttons[0] = true;
  frame(draw);
  input.buttons[0] = false;
  frame(draw);
}

void Headless::double_click(ImVec2 at, const std::function<void()>& draw) {
  input.mouse = at;
  frame(draw);
  // Two press and release pairs, four frames at 1/60 s each, follow the move.
  for (int i = 0; i < 2; ++i) {
    input.buttons[0] = true;
    frame(draw);
    input.buttons[0] = false;
    frame(draw);
  }
}

std::vector<std::uint8_t> Headless::rgba() const {
  if (!gl_) return {};
  const gpu::DriverHold hold;
  gl_->egl.make_current();
  // For example, a row is 1200 × 4 = 4800 bytes for a framebuffer 1200 pixels wide.
  const std::size_t row = static_cast<std::size_t>(fb_w_) * 4;
  std::vector<std::uint8_t> bottom_up(row * static_cast<std::size_t>(fb_h_));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_->fbo.get());
  glReadPixels(0, 0, fb_w_, fb_h_, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  // GL's first row is the bottom of the screen.
  std::vector<std::uint8_t> out(bottom_up.size());
  for (int y = 0; y < fb_h_; ++y) {
    // Output row y is taken from GL row fb_h_ - 1 - y.
    std::memcpy(out.data() + static_cast<std::size_t>(y) * row,
                bottom_up.data() + static_cast<std::size_t>(fb_h_ - 1 - y) * row, row);
  }
  // The clear and the GUI's blending leave alpha below 255; the screen is opaque.
  for (std::size_t i = 3; i < out.size(); i += 4) out[i] = 255;
  return out;
}

std::array<std::uint8_t, 4> Headless::pixel(float x_pt, float y_pt) const {
  const float ppp = options_.pixels_per_point;
  const auto x = static_cast<int>(std::floor(x_pt * ppp));
  const auto y = static_cast<int>(std::floor(y_pt * ppp));
  // Points are floored to pixels: (10.6, 3.2) at 2 pixels per point reads pixel (21, 6).
  if (!gl_ || x < 0 || y < 0 || x >= fb_w_ || y >= fb_h_) return {0, 0, 0, 0};
  const gpu::DriverHold hold;
  gl_->egl.make_current();
  std::array<std::uint8_t, 4> p{};
  glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_->fbo.get());
  // The y coordinate is flipped because GL's origin is at the bottom-left.
  glReadPixels(x, fb_h_ - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  // Alpha is forced to 255, as in rgba, so the pixel matches the written image.
  p[3] = 255;
  return p;
}

Result<void> Headless::write_png(const std::filesystem::path& path) const {
  if (!gl_) return Error{"pas de rendu"};
  const auto png = quorvane_core::codec::png_encode(static_cast<std::uint32_t>(fb_w_),
                                                     static_cast<std::uint32_t>(fb_h_), quorvane_core::codec::kRgba,
                                                     8, rgba(), std::nullopt);
  // An encoding failure is returned with the encoder's message, and no file is written.
  if (!png) return Error{png.error()};
  return files::write_file(path, *png);
}

}  // namespace quorvane::ui
