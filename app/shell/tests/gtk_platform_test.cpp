// The desktop's dialogs through GTK under a private X server: each file and folder
// dialog shows with its title in the interface's language, answers as the user closes
// it, and leaves nothing on the error stream. The user is played by a second X
// connection that waits for the dialog's window by its title, gives it the keyboard (a
// display without window manager gives it nothing) and presses Escape or Enter through
// the server's test extension.
#include "app/shell/gtk_platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "app/shell/i18n.h"
#include "app/tests/desktop_leaks.h"
#include "app/tests/temp_dir.h"
#include "app/ui/tests/xvfb.h"
// Xlib's names (None, Bool...) come last: they are macros.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quorvane::shell {
namespace {

using namespace std::chrono_literals;

// The title a top-level window shows (its UTF-8 name), or nothing.
std::optional<std::string> window_title(Display* d, ::Window w) {
  const Atom name = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) != Success ||
      data == nullptr)
    return std::nullopt;
  std::string title(reinterpret_cast<const char*>(data), count);
  XFree(data);
  return title;
}

// The shown top-level window titled `title` (any title when none is given), waiting
// for it at most `patience`.
std::optional<::Window> wait_for_window(Display* d, const std::optional<std::string>& title,
                                        std::chrono::seconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < deadline) {
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    std::optional<::Window> found;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) != 0) {
      for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) == 0 || a.map_state != IsViewable) continue;
        const std::optional<std::string> shown = window_title(d, children[i]);
        if (shown && (!title || shown == title)) found = children[i];
      }
      if (children != nullptr) XFree(children);
    }
    if (found) return found;
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

// Plays the user from a connection of its own: waits for the dialog titled `title`,
// gives it the keyboard and taps `key`. Whether the dialog showed that title; a dialog
// with another title is answered all the same, so that the test goes on.
bool answer(const std::string& display, const std::string& title, KeySym key) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return false;
  std::optional<::Window> dialog = wait_for_window(d, title, 10s);
  const bool titled = dialog.has_value();
  if (!dialog) dialog = wait_for_window(d, std::nullopt, 10s);
  if (dialog) {
    // Let the dialog settle (its first drawing, its focus) before the key.
    std::this_thread::sleep_for(500ms);
    XSetInputFocus(d, *dialog, RevertToParent, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(100ms);
    const unsigned code = XKeysymToKeycode(d, key);
    XTestFakeKeyEvent(d, code, True, 0);
    XFlush(d);
    std::this_thread::sleep_for(50ms);
    XTestFakeKeyEvent(d, code, False, 0);
    XFlush(d);
  }
  XCloseDisplay(d);
  return titled;
}

// The error stream, written to a file while one lives.
class CapturedErrors {
 public:
  explicit CapturedErrors(std::filesystem::path path) : path_(std::move(path)) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int file = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(file, 2);
    ::close(file);
  }
  ~CapturedErrors() { restore(); }
  CapturedErrors(const CapturedErrors&) = delete;
  CapturedErrors& operator=(const CapturedErrors&) = delete;

  // Puts the stream back; what was written meanwhile.
  std::string restore() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      ::dup2(saved_, 2);
      ::close(saved_);
      saved_ = -1;
    }
    std::ifstream in(path_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path path_;
  int saved_ = -1;
};

TEST(GtkDialogs, ShowTheirTitleInTheInterfacesLanguageAndCloseQuietly) {
  const ui::Xvfb server;
  ASSERT_TRUE(server.ok()) << "Xvfb did not start";
  ::setenv("DISPLAY", server.display().c_str(), 1);
  // The file chooser keeps its settings in memory: there is no session bus to keep them.
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  const test::TempDir temp("gtk");
  // A save dialog starts in the working folder.
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(temp.path());
  CapturedErrors errors(temp.path() / "errors.txt");

  const auto platform = make_gtk_platform();
  ASSERT_TRUE(platform->available());
  struct Case {
    Lang lang;
    const char* kind;
    KeySym key;  // Escape cancels; Enter in a save dialog takes the proposed name
  };
  const Case cases[] = {{Lang::En, "open", XK_Escape},   {Lang::Fr, "open", XK_Escape},
                        {Lang::En, "save", XK_Return},   {Lang::Fr, "save", XK_Escape},
                        {Lang::En, "folder", XK_Escape}, {Lang::Fr, "folder", XK_Escape}};
  for (const Case& c : cases) {
    const I18n texts(c.lang);
    SCOPED_TRACE(std::string(c.kind) + (c.lang == Lang::En ? ", English" : ", French"));
    const std::string title(std::string(c.kind) == "open"   ? texts.t("openImage")
                            : std::string(c.kind) == "save" ? texts.t("saveAs")
                                                            : texts.t("chooseFolder"));
    auto user = std::async(std::launch::async, answer, server.display(), title, c.key);
    if (std::string(c.kind) == "open") {
      EXPECT_TRUE(dialog_open_images(*platform, texts, false).empty());
    } else if (std::string(c.kind) == "save") {
      const auto saved = dialog_save(*platform, texts, "plates.png", "png", "PNG");
      if (c.key == XK_Return) {
        EXPECT_EQ(saved, temp.path() / "plates.png");
      } else {
        EXPECT_EQ(saved, std::nullopt);
      }
    } else {
      EXPECT_EQ(dialog_pick_folder(*platform, texts), std::nullopt);
    }
    EXPECT_TRUE(user.get()) << "no dialog titled " << title;
    // Frames go on after the dialog, each pumping the desktop's events.
    for (int i = 0; i < 20; ++i) {
      platform->pump_events();
      std::this_thread::sleep_for(10ms);
    }
  }
  const std::string said = errors.restore();
  std::filesystem::current_path(was);
  EXPECT_EQ(said.find("CRITICAL"), std::string::npos) << said;
  EXPECT_EQ(said.find("WARNING"), std::string::npos) << said;
}

}  // namespace
}  // namespace quorvane::shell
