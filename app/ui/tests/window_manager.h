#pragma once
// A window manager (openbox) on a private X server, for the tests whose windows are
// maximised, restored or resized as a desktop does it; stopped with the object.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace quorvane::ui {

class WindowManager {
 public:
  // Starts it on `display` (which also becomes the process's DISPLAY) and waits (at most
  // 20 s) until it manages windows.
  explicit WindowManager(const std::string& display) {
    std::vector<std::string> args = {"openbox", "--sm-disable"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ::setenv("DISPLAY", display.c_str(), 1);
    if (::posix_spawnp(&pid_, "openbox", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pid_ <= 0) return;
    // Running once it maps a window of ours: it names itself on the root window early in
    // its start, and a window mapped before it is ready may be left unmapped for good.
    Display* dpy = XOpenDisplay(display.c_str());
    if (dpy == nullptr) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ready_ && std::chrono::steady_clock::now() < deadline) {
      const ::Window probe = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
      XMapWindow(dpy, probe);
      XFlush(dpy);
      const auto asked = std::chrono::steady_clock::now();
      while (!ready_ && std::chrono::steady_clock::now() - asked < std::chrono::seconds(1)) {
        XWindowAttributes a{};
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        // Managed: mapped inside a frame of the window manager's.
        if (XGetWindowAttributes(dpy, probe, &a) != 0 && a.map_state == IsViewable &&
            XQueryTree(dpy, probe, &root, &parent, &children, &count) != 0 && parent != root)
          ready_ = true;
        if (children != nullptr) XFree(children);
        if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      XDestroyWindow(dpy, probe);
      XSync(dpy, 0);
    }
    XCloseDisplay(dpy);
  }
  ~WindowManager() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace quorvane::ui
