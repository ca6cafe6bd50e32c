#pragma once
// The X server the window lives on, named as the rest of the program needs it: whether
// one can be reached at all, and the window's own id on it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

struct GLFWwindow;

namespace quorvane::ui {

// How long the start waits for the X display to answer.
inline constexpr std::chrono::milliseconds x_display_patience{4000};

// Why no X display can be opened, in a few words ("DISPLAY is not set", "cannot open
// the X display :5", "the X display :5 does not answer" when it has not answered
// within `patience`); nothing when the one DISPLAY names answers.
std::optional<std::string> x_display_missing(std::chrono::milliseconds patience = x_display_patience);

// The X window id of `window`, an open window of the window library; 0 when it is not
// an X11 window.
std::uint64_t x_window_of(GLFWwindow* window);

// Answers the window manager's pings of `window` waiting on the window library's
// connection, as the library does when it reads its events, and leaves every other
// event queued for it: while a dialog runs the window's loop does not, and a window
// manager takes a window whose pings go unanswered for a program that hangs. Never
// blocks. Interface thread only.
void answer_pings(GLFWwindow* window);

}  // namespace quorvane::ui
