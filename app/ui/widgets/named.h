#pragma once
// Named places of controls. A panel names a control right after drawing it; after the
// frame, tests and scripted runs find where it was drawn by that name, without knowing
// the layout arithmetic that placed it. Names live in the storage of the root window
// the control was drawn in, stamped with the frame, so a control not drawn in the last
// frame is not found.
#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string_view>

namespace quorvane::widgets {

// Names the last item drawn (its rectangle, in screen points) `name`.
void name_item(std::string_view name);
// Names the rectangle min..max `name`.
void name_rect(std::string_view name, ImVec2 min, ImVec2 max);

// Where the control named `name` was drawn in the last frame of the current GUI
// context, searching every root window; nothing when it was not drawn then. Call it
// between frames.
std::optional<ImRect> named_item(std::string_view name);

}  // namespace quorvane::widgets
