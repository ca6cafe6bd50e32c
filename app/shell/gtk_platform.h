#pragma once
// The desktop's services through GTK 3: native file choosers, message dialogs, the
// clipboard and the default browser.
#include <memory>

#include "app/shell/platform.h"

namespace quorvane::shell {

// Connects GTK to the display when one can be opened (once per process; GTK stays
// initialised, with its animations off). Without a display the services answer
// `unavailable` at once. Call on the main thread only.
std::unique_ptr<Platform> make_gtk_platform();

}  // namespace quorvane::shell
