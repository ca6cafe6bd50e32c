#pragma once
// One frame of the application, as the window runs it: the tick, the window's own
// input (size, dropped files, shortcuts), the layout of every region in a fixed order,
// the queued actions, timeline playback, the window title and, last, the step of a
// screenshot run. Each step is a function of its own; panels draw from the state and
// queue what they cannot do in place.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/actions.h"
#include "app/shell/window_app.h"
#include "app/ui/layout.h"

namespace quorvane::shell {
class App;
}

namespace quorvane::ui {

// Runs one frame of `app` between the GUI toolkit's frame start and its render.
void update(shell::App& app, shell::Frame& frame);

// What a drop asks for: project files open the project dialog (the dropped path itself
// is not used), the first image opens in a new tab, later images join the batch list.
struct DropPlan {
  std::size_t projects = 0;  // ".json" files, in any letter case
  std::optional<std::filesystem::path> open;
  std::vector<std::filesystem::path> batch;
  bool operator==(const DropPlan&) const = default;
};

// The plan for `paths`, in the order they were dropped. Anything that is not a ".json"
// file counts as an image, also a name without an extension.
DropPlan plan_drop(std::span<const std::filesystem::path> paths);

// Queues what `paths` ask for on `app`: the project dialog per project file, then the
// first image, and appends later images to the batch list.
void take_drops(shell::App& app, std::span<const std::filesystem::path> paths);

// Turns the frame's shortcut key presses into actions, in the fixed order of the
// shortcut table, consuming the events it uses. Ctrl is the command key. A shortcut
// without Ctrl matches with or without Shift, never with Ctrl or Alt held. Holding
// Space shows the unscreened image; any release of Space returns to the halftone.
// `paste` is set when Ctrl+V asks for the clipboard's image.
void shortcut_actions(std::vector<shell::KeyEvent>& keys, std::vector<shell::AppAction>& out, bool& paste);

// The layout of this frame's window for `app`'s settings and active document.
FrameLayout app_layout(const shell::App& app, float width, float height);

// "{name} — Quorvane", the name's control characters written out.
std::string window_title(std::string_view doc_name);

}  // namespace quorvane::ui
