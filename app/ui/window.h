#pragma once
// The program's window: GLFW with an OpenGL 4.5 context made through EGL, the GPU
// thread's context sharing objects with it, and the GUI toolkit drawn on top through
// its GLFW and OpenGL 3 back-ends. The frame loop sleeps while nothing happens and
// wakes on input, on `WindowContext::wake` (a worker's result) or at the repaint time
// the application asked for; each frame it hands the recorded input to the application
// and carries out the commands it gives back.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/io/image.h"
#include "app/shell/cli.h"
#include "app/shell/platform.h"
#include "app/shell/window_app.h"
#include "core/result.h"

namespace quorvane::ui {

struct WindowOptions {
  std::string title = "Quorvane";
  std::string app_id = "quorvane";  // the window class the desktop groups windows by
  shell::WindowSize size{1360.0f, 860.0f};      // inner size in points
  shell::WindowSize min_size{1240.0f, 700.0f};  // the window never gets smaller
  std::vector<image::Rgba> icons;               // largest first; none leaves the default
  // Where the toolkit's own memory is kept between runs ("gui.ini" inside), when the
  // application wants it kept; none keeps nothing.
  std::optional<std::filesystem::path> state_dir;
};

// Builds the application once the window, its GPU context and the fonts exist.
using AppFactory = std::function<std::unique_ptr<shell::WindowApp>(const shell::WindowContext&)>;

// Opens the window, runs frames until it is closed (by the user or a `close`
// command), then saves once more and closes; gives the application's exit status.
// Fails without opening anything when there is no display, no OpenGL 4.5 context
// through EGL, or no GPU context can share the window's; the error describes why.
quorvane_core::Result<int> run_window(const WindowOptions& options, shell::Platform& platform,
                                       const AppFactory& make_app);

// The largest inner window size the screens allow, in points: the extent of the
// desktop's monitors; none when no display can be opened.
std::optional<float> largest_window_side();

}  // namespace quorvane::ui
