#pragma once
// The X server the window lives on, named as the rest of the program needs it: whether
// one can be reached at all, and the window's own id on it.
#include <cstdint>
#include <optional>
#include <string>

struct GLFWwindow;

namespace quorvane::ui {

// Why no X display can be opened, in a few words ("DISPLAY is not set", "cannot open
// the X display :5"); nothing when the one DISPLAY names answers.
std::optional<std::string> x_display_missing();

// The X window id of `window`, an open window of the window library; 0 when it is not
// an X11 window.
std::uint64_t x_window_of(GLFWwindow* window);

}  // namespace quorvane::ui
