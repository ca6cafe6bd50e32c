#include "app/ui/toolkit_input.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cfloat>
#include <utility>

#include "app/io/files.h"

namespace quorvane::ui {

int cursor_shape(ImGuiMouseCursor cursor) {
  switch (cursor) {
    case ImGuiMouseCursor_TextInput:
      return GLFW_IBEAM_CURSOR;
    case ImGuiMouseCursor_ResizeNS:
      return GLFW_VRESIZE_CURSOR;
    case ImGuiMouseCursor_ResizeEW:
      return GLFW_HRESIZE_CURSOR;
    case ImGuiMouseCursor_Hand:
      return GLFW_HAND_CURSOR;
    default:
      return GLFW_ARROW_CURSOR;
  }
}

void ToolkitInput::map_keys(ImGuiIO& io) {
  constexpr std::pair<ImGuiKey, int> keys[] = {
      {ImGuiKey_Tab, GLFW_KEY_TAB},
      {ImGuiKey_LeftArrow, GLFW_KEY_LEFT},
      {ImGuiKey_RightArrow, GLFW_KEY_RIGHT},
      {ImGuiKey_UpArrow, GLFW_KEY_UP},
      {ImGuiKey_DownArrow, GLFW_KEY_DOWN},
      {ImGuiKey_PageUp, GLFW_KEY_PAGE_UP},
      {ImGuiKey_PageDown, GLFW_KEY_PAGE_DOWN},
      {ImGuiKey_Home, GLFW_KEY_HOME},
      {ImGuiKey_End, GLFW_KEY_END},
      {ImGuiKey_Insert, GLFW_KEY_INSERT},
      {ImGuiKey_Delete, GLFW_KEY_DELETE},
      {ImGuiKey_Backspace, GLFW_KEY_BACKSPACE},
      {ImGuiKey_Space, GLFW_KEY_SPACE},
      {ImGuiKey_Enter, GLFW_KEY_ENTER},
      {ImGuiKey_Escape, GLFW_KEY_ESCAPE},
      {ImGuiKey_KeyPadEnter, GLFW_KEY_KP_ENTER},
      {ImGuiKey_A, GLFW_KEY_A},
      {ImGuiKey_C, GLFW_KEY_C},
      {ImGuiKey_V, GLFW_KEY_V},
      {ImGuiKey_X, GLFW_KEY_X},
      {ImGuiKey_Y, GLFW_KEY_Y},
      {ImGuiKey_Z, GLFW_KEY_Z},
  };
  for (const auto& [named, code] : keys) io.KeyMap[named] = code;
}

namespace {

// A key's or a button's press or release; repeats change nothing, and codes outside the
// arrays (GLFW_KEY_UNKNOWN among them) are ignored. The toolkit sees one state per frame:
// a release that follows a press since the last frame waits for the next one, so that
// the press is seen with the keys held when it happened (the Control of a Ctrl+C let go
// in the same frame as the C; a click shorter than a frame).
template <std::size_t N>
void press_or_release(std::array<bool, N>& down, std::array<bool, N>& release_later, bool& pressed_since_frame,
                      int code, int action) {
  if (code < 0 || code >= static_cast<int>(N)) return;
  const auto i = static_cast<std::size_t>(code);
  if (action == GLFW_PRESS) {
    down[i] = true;
    release_later[i] = false;
    pressed_since_frame = true;
  } else if (action == GLFW_RELEASE) {
    if (pressed_since_frame) {
      release_later[i] = true;
    } else {
      down[i] = false;
    }
  }
}

// What the frame shows of `down` and the releases that waited for it, which then apply.
template <std::size_t N, class Out>
void show_then_release(std::array<bool, N>& down, std::array<bool, N>& release_later, Out* out) {
  for (std::size_t i = 0; i < N; ++i) {
    out[i] = down[i];
    if (release_later[i]) down[i] = false;
  }
  release_later.fill(false);
}

// Shift, Control, Alt and Super, left and right: held with what they modify, they type
// nothing themselves.
bool is_modifier(int key) { return key >= GLFW_KEY_LEFT_SHIFT && key <= GLFW_KEY_RIGHT_SUPER; }

}  // namespace

bool ToolkitInput::take(const Event& e) {
  using Kind = Event::Kind;
  const bool typing = (e.kind == Kind::Key && e.action == GLFW_PRESS && !is_modifier(e.code)) ||
                      e.kind == Kind::Character;
  const bool clicking = e.kind == Kind::Button && e.action == GLFW_PRESS;
  const bool begins = (clicking && typed_) || (typing && clicked_);
  const auto note = [&] {
    if (begins) typed_ = clicked_ = false;
    typed_ = typed_ || typing;
    clicked_ = clicked_ || clicking;
  };
  if (!begins && later_.empty()) {
    note();
    apply(e);
    return false;
  }
  const auto hold = [&] {
    if (begins) later_.emplace_back();
    std::vector<Event>& waiting = later_.back();
    // Between two other events only where the pointer ended up counts, and how far the
    // wheel turned in all.
    Event* last = waiting.empty() ? nullptr : &waiting.back();
    if (last != nullptr && e.kind == Kind::Pointer && last->kind == Kind::Pointer) {
      *last = e;
    } else if (last != nullptr && e.kind == Kind::Scroll && last->kind == Kind::Scroll) {
      last->x += e.x;
      last->y += e.y;
    } else {
      waiting.push_back(e);
    }
    return true;
  };
  // Without the memory to hold it back, the event is shown in the next frame after all.
  if (!files::or_no_memory(hold, [] { return false; })) {
    apply(e);
    return false;
  }
  note();
  return begins;
}

void ToolkitInput::apply(const Event& e) {
  using Kind = Event::Kind;
  switch (e.kind) {
    case Kind::Key:
      press_or_release(keys_down_, keys_released_later_, pressed_since_frame_, e.code, e.action);
      break;
    case Kind::Character:
      // A character that finds no memory is lost, not the program.
      (void)files::or_no_memory(
          [&] {
            characters_.push_back(static_cast<char32_t>(e.code));
            return true;
          },
          [] { return false; });
      break;
    case Kind::Button:
      press_or_release(buttons_down_, buttons_released_later_, pressed_since_frame_, e.code, e.action);
      break;
    case Kind::Pointer:
      x_ = e.x;
      y_ = e.y;
      break;
    case Kind::Inside:
      inside_ = e.code != 0;
      break;
    case Kind::Scroll:
      wheel_x_ += static_cast<float>(e.x);
      wheel_y_ += static_cast<float>(e.y);
      break;
    case Kind::Focus:
      // Keys let go while another window has the keyboard send no release here: an Alt
      // held for Alt+Tab would stay down.
      if (e.code == 0) {
        keys_down_.fill(false);
        keys_released_later_.fill(false);
      }
      break;
  }
}

bool ToolkitInput::key(int key, int action) {
  // Repeats change nothing the toolkit is shown; codes outside the array are ignored.
  if (key < 0 || key >= static_cast<int>(keys_down_.size()) || (action != GLFW_PRESS && action != GLFW_RELEASE))
    return false;
  return take({Event::Kind::Key, key, action});
}

bool ToolkitInput::character(unsigned int c) {
  if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  return take({Event::Kind::Character, static_cast<int>(c)});
}

bool ToolkitInput::button(int button, int action) {
  if (button < 0 || button >= static_cast<int>(buttons_down_.size()) ||
      (action != GLFW_PRESS && action != GLFW_RELEASE))
    return false;
  return take({Event::Kind::Button, button, action});
}

void ToolkitInput::pointer(double x, double y) { take({Event::Kind::Pointer, 0, 0, x, y}); }

void ToolkitInput::pointer_inside(bool inside) { take({Event::Kind::Inside, inside ? 1 : 0}); }

void ToolkitInput::scroll(double dx, double dy) { take({Event::Kind::Scroll, 0, 0, dx, dy}); }

void ToolkitInput::focus(bool focused) { take({Event::Kind::Focus, focused ? 1 : 0}); }

void ToolkitInput::resize(int width, int height) {
  shape_.width = width;
  shape_.height = height;
}

void ToolkitInput::resize_framebuffer(int width, int height) {
  shape_.fb_width = width;
  shape_.fb_height = height;
}

void ToolkitInput::show_display(ImGuiIO& io, float seconds) const {
  io.DisplaySize = ImVec2(static_cast<float>(shape_.width), static_cast<float>(shape_.height));
  if (shape_.width > 0 && shape_.height > 0)
    io.DisplayFramebufferScale = ImVec2(static_cast<float>(shape_.fb_width) / static_cast<float>(shape_.width),
                                        static_cast<float>(shape_.fb_height) / static_cast<float>(shape_.height));
  io.DeltaTime = std::max(seconds, 1e-6f);
}

void ToolkitInput::show_pointer(ImGuiIO& io) const {
  const bool any_down = std::find(std::begin(io.MouseDown), std::end(io.MouseDown), true) != std::end(io.MouseDown);
  // A held button keeps the pointer's events coming from outside the window.
  io.MousePos =
      inside_ || any_down ? ImVec2(static_cast<float>(x_), static_cast<float>(y_)) : ImVec2(-FLT_MAX, -FLT_MAX);
}

void ToolkitInput::begin_frame(ImGuiIO& io, float seconds) {
  show_display(io, seconds);
  show_then_release(keys_down_, keys_released_later_, io.KeysDown);
  const auto held = [&](int a, int b) {
    return io.KeysDown[static_cast<std::size_t>(a)] || io.KeysDown[static_cast<std::size_t>(b)];
  };
  io.KeyCtrl = held(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL);
  io.KeyShift = held(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT);
  io.KeyAlt = held(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT);
  io.KeySuper = held(GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER);
  for (const char32_t c : characters_) io.AddInputCharacter(static_cast<unsigned int>(c));
  characters_.clear();

  show_then_release(buttons_down_, buttons_released_later_, io.MouseDown);
  pressed_since_frame_ = false;
  show_pointer(io);
  io.MouseWheel = std::exchange(wheel_y_, 0.0f);
  io.MouseWheelH = std::exchange(wheel_x_, 0.0f);

  // The next frame's input: what waited for it, else what comes from now on.
  if (later_.empty()) {
    typed_ = false;
    clicked_ = false;
    return;
  }
  const std::vector<Event> next = std::move(later_.front());
  later_.pop_front();
  for (const Event& e : next) apply(e);
}

void ToolkitInput::begin_paste_frame(ImGuiIO& io, float seconds) {
  show_display(io, seconds);
  std::fill(std::begin(io.KeysDown), std::end(io.KeysDown), false);
  io.KeysDown[GLFW_KEY_LEFT_CONTROL] = true;
  io.KeysDown[GLFW_KEY_V] = true;
  // The toolkit takes a key as pressed when it was up before: V may still be held from
  // the Ctrl+V that asked.
  io.KeysDownDuration[GLFW_KEY_V] = -1.0f;
  io.KeyCtrl = true;
  io.KeyShift = false;
  io.KeyAlt = false;
  io.KeySuper = false;
  show_pointer(io);
  io.MouseWheel = 0.0f;
  io.MouseWheelH = 0.0f;
}

}  // namespace quorvane::ui
