#include "app/ui/x11_display.h"

#include <cstdlib>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

namespace quorvane::ui {

std::optional<std::string> x_display_missing() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return "DISPLAY is not set";
  Display* display = XOpenDisplay(name);
  if (display == nullptr) return std::string("cannot open the X display ") + name;
  XCloseDisplay(display);
  return std::nullopt;
}

std::uint64_t x_window_of(GLFWwindow* window) { return glfwGetX11Window(window); }

}  // namespace quorvane::ui
