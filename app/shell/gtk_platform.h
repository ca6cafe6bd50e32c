#pragma once
// The desktop's services through GTK 3: native file choosers, message dialogs, the
// clipboard and the default browser.
#include <functional>
#include <memory>

#include "app/shell/platform.h"

namespace quorvane::shell {

// Connects GTK to the display when one can be opened (once per process; GTK stays
// initialised, with its animations off). Without a display the services answer
// `unavailable` at once. Call on the main thread only.
std::unique_ptr<Platform> make_gtk_platform();

namespace detail {
// Knobs for tests: a call made once a copy is handed to GTK, before the X server is
// asked whether the program holds the clipboard.
struct GtkHooks {
  std::function<void()> after_copy;
};
std::unique_ptr<Platform> make_gtk_platform(GtkHooks hooks);
}  // namespace detail

}  // namespace quorvane::shell
