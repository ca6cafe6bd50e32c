#pragma once
// The GUI without a window: a GUI context with the program's fonts and theme, driven
// frame by frame by scripted input, drawn through the toolkit's OpenGL 3 renderer into
// an offscreen framebuffer of its own GL context and read back as RGBA. Tests and the
// program's headless runs use it; one object is used on the thread that made it.
#include <imgui.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/fonts.h"
#include "app/shell/theme.h"
#include "core/result.h"

namespace quorvane::ui {

// The input of the next frame, as a window would report it. Positions are in points
// from the top-left corner of the screen. Levels (pointer, buttons, keys, modifiers)
// stay until changed; events (wheel, typed text) are cleared after each frame.
struct ScriptedInput {
  ImVec2 mouse{-FLT_MAX, -FLT_MAX};  // no pointer over the screen
  std::array<bool, 3> buttons{};     // primary, secondary, middle held
  std::vector<ImGuiKey> keys;        // keys held (the toolkit's key names)
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  float wheel_y = 0.0f;  // raw vertical scroll of this frame, positive = wheel up
  std::string text;      // characters typed in this frame (UTF-8)
};

class Headless {
 public:
  struct Options {
    int width = 800;   // screen size in points
    int height = 600;
    float pixels_per_point = 1.0f;
    shell::Theme theme = shell::Theme::Dark;
    // Without rendering no GL context is made: frames lay out and react to input only
    // (for tests of behaviour on machines without a GPU).
    bool render = true;
  };

  // A GUI context laid out at the options' size; with rendering, an OpenGL 4.5 context
  // made current on the calling thread (see gpu::EglContext::headless) and a
  // framebuffer of width x height times the pixels per point. Fails when no GL context
  // can be had ("pas de contexte OpenGL") or the renderer cannot start.
  static quorvane_core::Result<std::unique_ptr<Headless>> create(const Options& options);
  ~Headless();
  Headless(const Headless&) = delete;
  Headless& operator=(const Headless&) = delete;

  // Runs one frame: applies `input`, calls `draw` between the toolkit's frame start and
  // end (it opens its own windows), renders, then clears the input's events.
  void frame(const std::function<void()>& draw);
  // The same frame with the toolkit's input given by `give` instead of `input`, as a
  // window's own input path gives it (keys by the key map `give` installed).
  void frame(const std::function<void(ImGuiIO&)>& give, const std::function<void()>& draw);
  // Frames over a click at `at`: the pointer moves there, the primary button goes down,
  // then up (three frames).
  void click(ImVec2 at, const std::function<void()>& draw);
  // Frames over a double click at `at`: the pointer moves there, then two clicks follow
  // within the toolkit's double-click time (five frames).
  void double_click(ImVec2 at, const std::function<void()>& draw);

  // Installs `theme`'s style and palette from the next frame on.
  void set_theme(shell::Theme theme);

  // The last frame's pixels, rows top to bottom, 4 bytes each (straight RGBA, opaque).
  // Empty without rendering.
  std::vector<std::uint8_t> rgba() const;
  // The pixel under the point (x, y) of the last frame; transparent black outside the
  // screen or without rendering.
  std::array<std::uint8_t, 4> pixel(float x_pt, float y_pt) const;
  // The last frame as a PNG file at `path`, replaced atomically.
  quorvane_core::Result<void> write_png(const std::filesystem::path& path) const;

  int framebuffer_width() const { return fb_w_; }
  int framebuffer_height() const { return fb_h_; }
  const shell::FontSet& fonts() const { return fonts_; }
  const shell::ThemePalette& palette() const { return palette_; }
  ImGuiContext* context() const { return ctx_; }

  ScriptedInput input;

 private:
  struct Gl;
  explicit Headless(const Options& options);
  // Gives the toolkit `input` and the screen.
  void give_scripted(ImGuiIO& io) const;

  Options options_;
  ImGuiContext* ctx_ = nullptr;
  shell::FontSet fonts_;
  shell::ThemePalette palette_;
  std::unique_ptr<Gl> gl_;
  int fb_w_ = 0;
  int fb_h_ = 0;
};

}  // namespace quorvane::ui
