#pragma once
// The list row with a thumbnail, as in the quick-preset pop-up.
#include <imgui.h>

#include <optional>
#include <string_view>

#include "app/ui/widgets/ui.h"

namespace quorvane::widgets {

// A 36 pt row over the full width: a 36 x 24 white box with the thumbnail (when given)
// and an outline, the label after it, the caption in capitals at the right end.
// Highlighted when selected or hovered. True when clicked.
bool thumbnail_row(const Ui& ui, const ThemePalette& palette, std::optional<ImTextureID> thumbnail,
                   std::string_view label, std::string_view caption, bool selected);

}  // namespace quorvane::widgets
