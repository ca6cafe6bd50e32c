#include "app/ui/window.h"

#define GLFW_INCLUDE_NONE
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_EGL
#include <GLFW/glfw3native.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "app/gpu/driver.h"
#include "app/gpu/egl_context.h"
#include "app/gpu/gpu.h"
#include "app/gpu/pass_runner.h"
#include "app/io/files.h"
#include "app/ui/field_clipboard.h"
#include "app/ui/input_record.h"
#include "app/ui/present_gate.h"
#include "app/ui/toolkit_input.h"
#include "app/ui/toolkit_settle.h"
#include "app/ui/wake.h"
#include "app/ui/x11_drag.h"
#include "app/ui/x11_display.h"
#include "app/ui/x11_present.h"
#include "core/saturate.h"

namespace quorvane::ui {
namespace {

using Clock = std::chrono::steady_clock;
using quorvane_core::fail;

// A display's refresh, which a swap waits for: the pace of frames that skip it.
constexpr std::chrono::microseconds refresh_interval{16667};

std::string glfw_error(std::string_view fallback) {
  const char* text = nullptr;
  glfwGetError(&text);
  return text != nullptr ? std::string(text) : std::string(fallback);
}

// GLFW is initialised for one window's life. Every call that reaches the window's GL
// context or its EGL display holds the driver (see gpu/driver.h): the GPU thread uses
// the same driver meanwhile.
struct GlfwSession {
  bool ok = glfwInit() == GLFW_TRUE;
  ~GlfwSession() {
    if (!ok) return;
    const gpu::DriverHold hold;
    glfwTerminate();
  }
};

struct WindowDeleter {
  void operator()(GLFWwindow* w) const {
    const gpu::DriverHold hold;
    glfwDestroyWindow(w);
  }
};

// The toolkit's context with its renderer, torn down in reverse order.
struct GuiSession {
  ImGuiContext* context = nullptr;
  bool renderer = false;
  ~GuiSession() {
    if (renderer) {
      const gpu::DriverHold hold;
      ImGui_ImplOpenGL3_Shutdown();
    }
    if (context != nullptr) ImGui::DestroyContext(context);
  }
};

// What the window's callbacks feed: the application's record of the frame's input and
// the toolkit's input and display.
struct WindowInputs {
  InputRecord record;
  ToolkitInput toolkit;
  // Set while the input that reached the window during a dialog is read and dropped:
  // keys, characters, clicks, the wheel and drops. Releases still pass, so that nothing
  // stays held; the window's size, focus and pointer are followed as ever.
  bool dropping = false;
};

// The pointer's shapes the toolkit asks for, each made once; the window's cursor is set
// only when the shape changes.
class Cursors {
 public:
  explicit Cursors(GLFWwindow* w) : window_(w) {}
  ~Cursors() {
    for (GLFWcursor* c : made_)
      if (c != nullptr) glfwDestroyCursor(c);
  }
  Cursors(const Cursors&) = delete;
  Cursors& operator=(const Cursors&) = delete;

  void show(const ImGuiIO& io) {
    const ImGuiMouseCursor wanted = ImGui::GetMouseCursor();
    const bool hidden = wanted == ImGuiMouseCursor_None || io.MouseDrawCursor;
    const int shape = hidden ? -1 : cursor_shape(wanted);
    if (shape == shown_) return;
    shown_ = shape;
    glfwSetInputMode(window_, GLFW_CURSOR, hidden ? GLFW_CURSOR_HIDDEN : GLFW_CURSOR_NORMAL);
    if (hidden) return;
    const int i = shape - GLFW_ARROW_CURSOR;
    if (made_[i] == nullptr) made_[i] = glfwCreateStandardCursor(shape);
    glfwSetCursor(window_, made_[i]);
  }

 private:
  GLFWwindow* window_;
  std::array<GLFWcursor*, GLFW_VRESIZE_CURSOR - GLFW_ARROW_CURSOR + 1> made_{};
  int shown_ = GLFW_ARROW_CURSOR;  // a new window shows the arrow
};

shell::Mods mods_of(int mods) {
  return {(mods & GLFW_MOD_SHIFT) != 0, (mods & GLFW_MOD_CONTROL) != 0, (mods & GLFW_MOD_ALT) != 0,
          (mods & GLFW_MOD_SUPER) != 0};
}

WindowInputs& inputs_of(GLFWwindow* w) { return *static_cast<WindowInputs*>(glfwGetWindowUserPointer(w)); }
InputRecord& record_of(GLFWwindow* w) { return inputs_of(w).record; }
ToolkitInput& toolkit_of(GLFWwindow* w) { return inputs_of(w).toolkit; }

void install_callbacks(GLFWwindow* w) {
  glfwSetKeyCallback(w, [](GLFWwindow* win, int key, int scancode, int action, int mods) {
    if (inputs_of(win).dropping && action != GLFW_RELEASE) return;
    const shell::KeyAction a = action == GLFW_PRESS    ? shell::KeyAction::Press
                               : action == GLFW_REPEAT ? shell::KeyAction::Repeat
                                                       : shell::KeyAction::Release;
    const char* name = glfwGetKeyName(key, scancode);
    if (toolkit_of(win).key(key, action)) record_of(win).cut();
    record_of(win).key(key, scancode, a, mods_of(mods), name != nullptr ? name : "");
  });
  glfwSetCharCallback(w, [](GLFWwindow* win, unsigned int c) {
    if (inputs_of(win).dropping) return;
    if (toolkit_of(win).character(c)) record_of(win).cut();
    record_of(win).character(c);
  });
  glfwSetDropCallback(w, [](GLFWwindow* win, int count, const char** paths) {
    if (inputs_of(win).dropping) return;
    std::vector<std::filesystem::path> list;
    for (int i = 0; i < count; ++i) list.emplace_back(paths[i]);
    record_of(win).drop(std::move(list));
  });
  glfwSetScrollCallback(w, [](GLFWwindow* win, double dx, double dy) {
    if (inputs_of(win).dropping) return;
    record_of(win).scroll(dx, dy);
    toolkit_of(win).scroll(dx, dy);
  });
  glfwSetCursorPosCallback(w, [](GLFWwindow* win, double x, double y) {
    record_of(win).activity();
    toolkit_of(win).pointer(x, y);
  });
  glfwSetMouseButtonCallback(w, [](GLFWwindow* win, int button, int action, int) {
    if (inputs_of(win).dropping && action != GLFW_RELEASE) return;
    if (toolkit_of(win).button(button, action)) record_of(win).cut();
    record_of(win).activity();
  });
  glfwSetCursorEnterCallback(w, [](GLFWwindow* win, int entered) {
    record_of(win).activity();
    toolkit_of(win).pointer_inside(entered == GLFW_TRUE);
  });
  glfwSetWindowFocusCallback(w, [](GLFWwindow* win, int focused) {
    record_of(win).activity();
    toolkit_of(win).focus(focused == GLFW_TRUE);
  });
  glfwSetWindowSizeCallback(w, [](GLFWwindow* win, int width, int height) {
    record_of(win).activity();
    toolkit_of(win).resize(width, height);
  });
  glfwSetFramebufferSizeCallback(w, [](GLFWwindow* win, int width, int height) {
    record_of(win).activity();
    toolkit_of(win).resize_framebuffer(width, height);
  });
  glfwSetWindowMaximizeCallback(w, [](GLFWwindow* win, int maximised) {
    record_of(win).activity();
    toolkit_of(win).maximise(maximised == GLFW_TRUE);
  });
  glfwSetWindowRefreshCallback(w, [](GLFWwindow* win) { record_of(win).damaged(); });
  glfwSetWindowContentScaleCallback(w, [](GLFWwindow* win, float, float) { record_of(win).activity(); });
}

// The window's shape, asked once; its callbacks keep it afterwards.
WindowShape shape_of(GLFWwindow* w) {
  WindowShape shape;
  glfwGetWindowSize(w, &shape.width, &shape.height);
  glfwGetFramebufferSize(w, &shape.fb_width, &shape.fb_height);
  shape.maximised = glfwGetWindowAttrib(w, GLFW_MAXIMIZED) == GLFW_TRUE;
  return shape;
}

float pixels_per_point(GLFWwindow* w) {
  float x = 1.0f;
  float y = 1.0f;
  glfwGetWindowContentScale(w, &x, &y);
  return x >= 0.25f ? x : 1.0f;
}

// The back buffer as drawn, top row first.
image::Rgba read_back_buffer(const gpu::DriverHold&, int w, int h) {
  image::Rgba shot{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {}};
  const std::size_t row = std::size_t{shot.width} * 4;
  std::vector<std::uint8_t> rows(row * shot.height);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  shot.pixels.resize(rows.size());
  for (std::uint32_t y = 0; y < shot.height; ++y)
    std::memcpy(shot.pixels.data() + y * row, rows.data() + (shot.height - 1 - y) * row, row);
  return shot;
}

// What became of a frame drawn and shown.
struct Shown {
  // False when memory ran out on the way: the window keeps the frame it showed before.
  bool shown = true;
  // The frame as drawn, when it was asked for and memory allowed.
  std::optional<image::Rgba> capture;
};

// What the window's own picture of a frame gives, or nothing when it finds no memory.
template <class Picture>
std::optional<image::Rgba> captured(Picture picture) {
  return files::or_no_memory([&] { return std::optional<image::Rgba>(picture()); },
                             [] { return std::optional<image::Rgba>(); });
}

// Clears the frame to `clear`, draws the toolkit's frame over it and shows it: drawn into
// `present`'s framebuffer and shown through it when there is one, else drawn into the
// window's back buffer and shown by the swap. With `capture`, gives what was drawn. The
// driver is held for every GL call the window's thread makes. Memory that runs out
// leaves the window as it was, never ends the program.
Shown draw_and_show(GLFWwindow* w, X11Present* present, int fb_w, int fb_h, shell::Color32 clear, bool capture) {
  Shown out;
  const bool capturing = capture && fb_w > 0 && fb_h > 0;
  {
    const gpu::DriverHold hold;
    if (present != nullptr && !present->bind(hold, fb_w, fb_h)) return {false, std::nullopt};
    glViewport(0, 0, fb_w, fb_h);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(clear.r / 255.0f, clear.g / 255.0f, clear.b / 255.0f, clear.a / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // The renderer computes the frame behind whatever the GPU thread queued before it;
    // the GPU thread goes on meanwhile.
    gpu::finish_yielding_driver();
    if (present == nullptr) {
      if (capturing) out.capture = captured([&] { return read_back_buffer(hold, fb_w, fb_h); });
      glfwSwapBuffers(w);
      return out;
    }
    if (!present->read(hold)) return {false, std::nullopt};
  }
  if (!present->show()) return {false, std::nullopt};
  if (capturing) out.capture = captured([&] { return present->picture(); });
  return out;
}

// The toolkit's GLFW back-end works in window coordinates, which are pixels here;
// the interface is laid out in points, so the display is scaled by what the
// framebuffer scale does not already cover.
void scale_to_points(ImGuiIO& io, float ppp) {
  const float fb = io.DisplayFramebufferScale.x > 0.0f ? io.DisplayFramebufferScale.x : 1.0f;
  const float extra = ppp / fb;
  if (extra == 1.0f) return;
  io.DisplaySize = ImVec2(io.DisplaySize.x / extra, io.DisplaySize.y / extra);
  io.DisplayFramebufferScale = ImVec2(fb * extra, io.DisplayFramebufferScale.y * extra);
  if (io.MousePos.x > -FLT_MAX && io.MousePos.y > -FLT_MAX)
    io.MousePos = ImVec2(io.MousePos.x / extra, io.MousePos.y / extra);
}

// A move of the window by the pointer, as a title bar does: the pointer keeps the place
// on the window where the move started, until the primary button is released.
struct WindowMove {
  bool active = false;
  double grab_x = 0.0;  // where the pointer held the window, in window coordinates
  double grab_y = 0.0;

  void start(GLFWwindow* w) {
    active = true;
    glfwGetCursorPos(w, &grab_x, &grab_y);
  }
  // Moves the window under the pointer while the move lasts; it ends when the button is up.
  void follow(GLFWwindow* w) {
    if (!active) return;
    if (glfwGetMouseButton(w, GLFW_MOUSE_BUTTON_LEFT) != GLFW_PRESS) {
      active = false;
      return;
    }
    double x = 0.0;
    double y = 0.0;
    glfwGetCursorPos(w, &x, &y);
    const int dx = static_cast<int>(std::lround(x - grab_x));
    const int dy = static_cast<int>(std::lround(y - grab_y));
    if (dx != 0 || dy != 0) {
      int wx = 0;
      int wy = 0;
      glfwGetWindowPos(w, &wx, &wy);
      glfwSetWindowPos(w, wx + dx, wy + dy);
    }
  }
};

// The desktop's wake of the loop, for the window's life.
class DesktopWake {
 public:
  DesktopWake(shell::Platform& platform, std::function<void()> wake) : platform_(platform) {
    platform_.wake_on_events(std::move(wake));
  }
  ~DesktopWake() { platform_.wake_on_events({}); }
  DesktopWake(const DesktopWake&) = delete;
  DesktopWake& operator=(const DesktopWake&) = delete;

 private:
  shell::Platform& platform_;
};

// Keeps the desktop's dialogs above the window while the window is open, and the
// window alive for the window manager while one runs; notes when one has closed.
class DialogHost {
 public:
  DialogHost(shell::Platform& platform, GLFWwindow* w) : platform_(platform) {
    platform_.set_dialog_parent({x_window_of(w), [w] { answer_pings(w); }, [this] { closed_ = true; }});
  }
  ~DialogHost() { platform_.set_dialog_parent({}); }
  DialogHost(const DialogHost&) = delete;
  DialogHost& operator=(const DialogHost&) = delete;

  // Whether a dialog closed since the last call.
  bool take_closed() { return std::exchange(closed_, false); }

 private:
  shell::Platform& platform_;
  bool closed_ = false;
};

// Reads and drops the input that reached the window while a dialog ran over it: the
// user meant it for the dialog, or for nothing, and a shortcut typed there must not act
// once it has closed. A close asked for meanwhile is dropped as well.
void drop_input_of_dialog(GLFWwindow* w, WindowInputs& inputs) {
  const bool closing = glfwWindowShouldClose(w) == GLFW_TRUE;
  inputs.dropping = true;
  glfwPollEvents();
  inputs.dropping = false;
  if (!closing) glfwSetWindowShouldClose(w, GLFW_FALSE);
}

// What the desktop's close (the window's ×, Alt+F4) does before the last save: frames
// run on the input that came before it, then a field still being edited ends its
// editing as a click elsewhere ends it, so a number being typed is entered, as the
// click on File ▸ Quit enters it (Escape and another document shown keep their own
// rules, having come first). Nothing more is read from the desktop meanwhile.
class DesktopClose {
 public:
  // Far more than the frames input cut into pieces takes (see ToolkitInput::key).
  static constexpr int max_frames = 16;
  enum class Next : std::uint8_t { Input, EndEditing, Done };

  void ask() { asked_ = true; }
  bool asked() const { return asked_; }
  // Once asked, before each frame: what the frame does, or that none is needed.
  // `input_waits`: input was cut for a later frame; `editing`: an item holds the
  // toolkit's focus.
  Next next(bool input_waits, bool editing) {
    if (frames_ >= max_frames) return Next::Done;
    ++frames_;
    // The first frame takes what came with the close.
    if (frames_ == 1 || input_waits) return Next::Input;
    if (editing && !std::exchange(ended_, true)) return Next::EndEditing;
    return Next::Done;
  }

 private:
  bool asked_ = false;
  bool ended_ = false;
  int frames_ = 0;
};

std::filesystem::path gui_memory_file(const std::filesystem::path& dir) { return dir / "gui.ini"; }

// Far above what the toolkit keeps of a window's panels; a longer file is left unread.
constexpr std::uint64_t max_gui_memory_bytes = std::uint64_t{1} << 20;

// Writes the toolkit's memory unless it reads as `last` did, which then holds what the
// file holds: the toolkit asks for saves when nothing it keeps has changed, and each
// write waits for the disk on the interface thread.
void save_gui_memory(const std::optional<std::filesystem::path>& file, std::string& last) {
  ImGui::GetIO().WantSaveIniSettings = false;
  if (!file) return;
  std::size_t size = 0;
  const char* text = ImGui::SaveIniSettingsToMemory(&size);
  const std::string_view now(text, size);
  if (now == last) return;
  // Failures are dropped: the next save tries again.
  if (files::write_file(*file, now).ok()) last.assign(now);
}

}  // namespace

std::optional<float> largest_window_side() {
  const GlfwSession glfw;
  if (!glfw.ok) return std::nullopt;
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  float side = 0.0f;
  for (int i = 0; i < count; ++i) {
    int x = 0;
    int y = 0;
    glfwGetMonitorPos(monitors[i], &x, &y);
    const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
    float sx = 1.0f;
    float sy = 1.0f;
    glfwGetMonitorContentScale(monitors[i], &sx, &sy);
    if (mode == nullptr) continue;
    side = std::max({side, (x + mode->width) / std::max(sx, 0.25f), (y + mode->height) / std::max(sy, 0.25f)});
  }
  if (side <= 0.0f) return std::nullopt;
  return side;
}

quorvane_core::Result<int> run_window(const WindowOptions& options, shell::Platform& platform,
                                       const AppFactory& make_app) {
  const GlfwSession glfw;
  if (!glfw.ok) return fail(glfw_error("GLFW cannot start"));

  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
  glfwWindowHint(GLFW_CONTEXT_CREATION_API, GLFW_EGL_CONTEXT_API);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 5);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, GLFW_TRUE);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_id.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_id.c_str());
  const shell::WindowSize size = shell::initial_window_size(options.size, options.min_size);
  std::unique_ptr<GLFWwindow, WindowDeleter> window;
  {
    const gpu::DriverHold hold;
    // A size beyond what an int holds saturates rather than being undefined.
    window.reset(glfwCreateWindow(quorvane_core::sat_cast<int>(size.w), quorvane_core::sat_cast<int>(size.h),
                                  options.title.c_str(), nullptr, nullptr));
  }
  if (!window) return fail(glfw_error("the window cannot be created"));
  GLFWwindow* w = window.get();

  float ppp = pixels_per_point(w);
  const auto apply_min_size = [&] {
    glfwSetWindowSizeLimits(w, static_cast<int>(options.min_size.w * ppp), static_cast<int>(options.min_size.h * ppp),
                            GLFW_DONT_CARE, GLFW_DONT_CARE);
  };
  apply_min_size();
  // Without memory for their list the window simply has no icon.
  files::or_no_memory(
      [&] {
        if (options.icons.empty()) return;
        std::vector<GLFWimage> images;
        for (const image::Rgba& icon : options.icons)
          images.push_back({static_cast<int>(icon.width), static_cast<int>(icon.height),
                            const_cast<unsigned char*>(icon.pixels.data())});
        glfwSetWindowIcon(w, static_cast<int>(images.size()), images.data());
      },
      [] {});
  {
    const gpu::DriverHold hold;
    glfwMakeContextCurrent(w);
    glfwSwapInterval(1);
  }

  std::shared_ptr<gpu::Gpu> gpu = gpu::Gpu::sharing(gpu::WindowContext{glfwGetEGLDisplay(), glfwGetEGLContext(w)});
  if (!gpu) return fail("no OpenGL 4.5 context can share the window's");
  // A software renderer's swap would send the picture with the driver held.
  const std::unique_ptr<X11Present> present =
      gpu::software_renderer(gpu->renderer()) ? X11Present::make(w) : nullptr;

  // Changes after these questions reach the callbacks: they run only when events are read.
  WindowInputs inputs{InputRecord{}, ToolkitInput{shape_of(w)}};
  InputRecord& record = inputs.record;
  ToolkitInput& toolkit = inputs.toolkit;
  glfwSetWindowUserPointer(w, &inputs);
  install_callbacks(w);
  {
    double x = 0.0;
    double y = 0.0;
    glfwGetCursorPos(w, &x, &y);
    toolkit.pointer(x, y);
    toolkit.pointer_inside(x >= 0.0 && y >= 0.0 && x < toolkit.shape().width && y < toolkit.shape().height);
  }
  const DragWatch drag(w);
  Cursors cursors(w);

  // The text fields' clipboard outlives the toolkit's context that calls it.
  FieldClipboard fields(platform);
  GuiSession gui;
  gui.context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the memory file is read and written here, atomically
  io.BackendPlatformName = "quorvane_glfw";
  io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
  ToolkitInput::map_keys(io);
  fields.install(io);
  shell::FontSet fonts = shell::install_fonts(io, ppp);
  {
    const gpu::DriverHold hold;
    gui.renderer = ImGui_ImplOpenGL3_Init("#version 450");
    // its programs, buffers and the font texture, made here rather than by a frame
    if (gui.renderer) ImGui_ImplOpenGL3_NewFrame();
  }
  if (!gui.renderer) return fail("the interface renderer cannot start");

  // Revoked when this function returns, before the library is terminated.
  WakeLine wake([] { glfwPostEmptyEvent(); });
  // The desktop's requests wake the loop as well: another program pasting the image
  // copied here is answered while the window idles, not when it next wakes.
  const DesktopWake desktop_wake(platform, wake.handle());
  DialogHost dialogs(platform, w);
  const shell::WindowContext context{gpu, &fonts, &platform, wake.handle()};
  std::unique_ptr<shell::WindowApp> app = make_app(context);
  if (!app) return fail("no application to run");
  std::optional<std::filesystem::path> memory_file;
  std::string memory_saved;  // what the memory file holds
  if (app->persist_ui_memory() && options.state_dir) {
    memory_file = gui_memory_file(*options.state_dir);
    files::ReadFault fault = files::ReadFault::None;
    if (const auto text = files::read_file(*memory_file, max_gui_memory_bytes, {}, files::LeaseWait::Brief, &fault);
        text.ok()) {
      ImGui::LoadIniSettingsFromMemory(text->data(), text->size());
      memory_saved = *text;
    } else if (files::passing(fault)) {
      // What another program holds, or what could not be read, may be the user's: kept.
      app->ui_memory_left_alone(text.error());
      memory_file.reset();
    }
  }

  auto next_save = Clock::now() + app->auto_save_interval();
  std::optional<Clock::time_point> repaint_at = Clock::now();
  std::optional<image::Rgba> screenshot;
  // A capture asked for and not yet taken: one that found no memory is taken again with
  // a later frame.
  bool capture_wanted = false;
  // The last frame drawn found no memory to be shown; said with the next frame's input,
  // once for a run of such frames.
  bool unshown = false;
  bool unshown_to_say = false;
  std::string title = options.title;
  int settle = 0;  // frames still to run after input, so hover and focus catch up
  WindowMove moving;
  PresentGate gate;
  ToolkitSettle settling;
  bool fonts_baked = false;
  auto last_frame = Clock::now();
  // A skipped swap does not pace the loop as a swap would: the next frame starts no
  // sooner than a display refresh after the skipped one, unless an event comes first.
  // The clock's epoch, long past, after a frame that was shown.
  Clock::time_point paced_until{};
  DesktopClose closing;
  bool closed_by_app = false;
  while (!closed_by_app) {
    if (glfwWindowShouldClose(w)) closing.ask();
    const auto now = Clock::now();
    if (!closing.asked()) {
      // Last before the wait: what the previous frame stirred on the desktop's connection
      // is handled, so the desktop's wake fires only for what comes while the loop waits.
      platform.pump_events();
      // Input cut for a later frame has that frame at once.
      const bool due = settle > 0 || screenshot || toolkit.holds_input() || (repaint_at && *repaint_at <= now);
      if (due && paced_until > now) {
        glfwWaitEventsTimeout(std::chrono::duration<double>(paced_until - now).count());
      } else if (due) {
        glfwPollEvents();
      } else {
        const auto until = repaint_at ? std::min(*repaint_at, next_save) : next_save;
        glfwWaitEventsTimeout(std::max(0.0, std::chrono::duration<double>(until - now).count()));
      }
      if (glfwWindowShouldClose(w)) closing.ask();
    }
    bool end_editing = false;
    if (closing.asked()) {
      const DesktopClose::Next next = closing.next(toolkit.holds_input(), ImGui::IsAnyItemActive());
      if (next == DesktopClose::Next::Done) break;
      end_editing = next == DesktopClose::Next::EndEditing;
    }
    moving.follow(w);

    if (const float scale = pixels_per_point(w); scale != ppp) {
      ppp = scale;
      fonts = shell::install_fonts(io, ppp);
      const gpu::DriverHold hold;
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      ImGui_ImplOpenGL3_CreateFontsTexture();
      apply_min_size();
      fonts_baked = true;
    }
    const bool had_input = record.active();
    // A text field's paste whose answer came late has a frame of its own, before the
    // input that followed it.
    const FieldClipboard::Step pasting = fields.step(app->shown_document());
    const auto begun = Clock::now();
    const float seconds = std::chrono::duration<float>(begun - std::exchange(last_frame, begun)).count();
    if (pasting.paste) {
      toolkit.begin_paste_frame(io, seconds);
    } else {
      toolkit.begin_frame(io, seconds);
    }
    scale_to_points(io, ppp);
    ImGui::NewFrame();
    // Before the layout, as a click on a widget laid out first takes the keyboard: the
    // field sees its editing end and enters what was typed.
    if (end_editing) ImGui::ClearActiveID();

    shell::Frame frame{pasting.paste ? InputRecord::none(ppp, io.DisplaySize.x, io.DisplaySize.y)
                                     : record.take(ppp, io.DisplaySize.x, io.DisplaySize.y),
                       {},
                       gpu.get(),
                       &fonts};
    frame.input.maximised = toolkit.shape().maximised;
    frame.input.fullscreen = glfwGetWindowMonitor(w) != nullptr;
    frame.input.screenshot = std::exchange(screenshot, std::nullopt);
    frame.input.files_hovering = drag.hovering();
    frame.input.paste_given_up = pasting.given_up;
    frame.input.frame_unshown = std::exchange(unshown_to_say, false);
    app->raw_input_hook(frame.input);
    app->update(frame);
    if (dialogs.take_closed()) drop_input_of_dialog(w, inputs);
    ImGui::Render();
    cursors.show(io);

    const int fb_w = toolkit.shape().fb_width;
    const int fb_h = toolkit.shape().fb_height;
    const shell::Color32 clear = app->clear_color();
    capture_wanted = capture_wanted || frame.commands.screenshot;
    // Read after the layout: whatever the frame queued on the GPU thread counts. A frame
    // after one that could not be shown is drawn whatever the rest says.
    const FrameSurroundings around{fb_w,
                                   fb_h,
                                   gpu->shown_activity(),
                                   (std::uint32_t{clear.r} << 24) | (std::uint32_t{clear.g} << 16) |
                                       (std::uint32_t{clear.b} << 8) | clear.a,
                                   record.take_damage() || std::exchange(fonts_baked, false) || capture_wanted ||
                                       unshown};
    paced_until = now + refresh_interval;
    if (gate.needs_drawing(*ImGui::GetDrawData(), around)) {
      paced_until = {};
      Shown shown = draw_and_show(w, present.get(), fb_w, fb_h, clear, capture_wanted);
      if (shown.capture) {
        screenshot = std::move(shown.capture);
        capture_wanted = false;
      }
      if (!shown.shown && !unshown) unshown_to_say = true;
      unshown = !shown.shown;
    }

    const shell::WindowCommands& cmd = frame.commands;
    if (cmd.title && *cmd.title != title) {
      title = *cmd.title;
      glfwSetWindowTitle(w, title.c_str());
    }
    if (cmd.maximise) {
      if (*cmd.maximise) {
        glfwMaximizeWindow(w);
      } else {
        glfwRestoreWindow(w);
      }
    }
    if (cmd.start_move) moving.start(w);
    // The application's own close (File ▸ Quit, a finished capture) came with a click
    // that already ended any editing.
    if (cmd.close) {
      glfwSetWindowShouldClose(w, GLFW_TRUE);
      closed_by_app = true;
    }
    repaint_at = cmd.repaint_at;
    // A paste waiting for the clipboard's owner gives up then, input or not.
    if (const auto until = fields.deadline(); until && (!repaint_at || *until < *repaint_at)) repaint_at = until;
    // While the window moves, frames follow the pointer; a window the toolkit is still
    // placing or sizing gets the frames it needs without input. The input a paste's
    // frame left for later gets its frame.
    const bool toolkit_busy = settling.needs_frames(had_input);
    settle = had_input || moving.active || pasting.paste ? 2 : std::max(toolkit_busy ? 1 : 0, settle - 1);

    if (io.WantSaveIniSettings) save_gui_memory(memory_file, memory_saved);
    if (Clock::now() >= next_save) {
      app->save();
      next_save = Clock::now() + app->auto_save_interval();
    }
  }
  app->save();
  app->on_exit();
  save_gui_memory(memory_file, memory_saved);
  const int status = app->exit_status();
  app.reset();
  return status;
}

}  // namespace quorvane::ui
