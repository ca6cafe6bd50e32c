#pragma once
// The list row with a thumbnail, as in the quick-preset pop-up, and the rows of a long
// list that its window shows.
#include <imgui.h>

#include <cstddef>
#include <optional>
#include <string_view>

#include "app/ui/widgets/ui.h"

namespace quorvane::widgets {

// A 36 pt row over the full width: a 36 x 24 white box with the thumbnail (when given)
// and an outline, the label after it, the caption in capitals at the right end.
// Highlighted when selected or hovered. True when clicked.
bool thumbnail_row(const Ui& ui, const ThemePalette& palette, std::optional<ImTextureID> thumbnail,
                   std::string_view label, std::string_view caption, bool selected);

// The rows of a list laid out from the cursor, each `height` points high and `spacing`
// apart, that the current window shows at least in part: only they need be drawn, so a
// list of any length costs a frame what its window shows. Rows above and below the view
// take their place without being drawn, and the cursor ends where drawing them all
// would leave it.
class RowsInView {
 public:
  // The rows in view of a list of `count` rows; moves the cursor to the first of them,
  // at the list's left edge.
  RowsInView(std::size_t count, float height, float spacing);
  // The rows in view: from `first` up to, but without, `end`.
  std::size_t first() const { return first_; }
  std::size_t end() const { return end_; }
  // Moves the cursor below the list, as the last row drawn would leave it. Call once
  // the rows in view are drawn.
  void close() const;

 private:
  ImVec2 top_left_;
  std::size_t count_ = 0;
  float height_ = 0.0f;
  float pitch_ = 0.0f;
  std::size_t first_ = 0;
  std::size_t end_ = 0;
};

}  // namespace quorvane::widgets
