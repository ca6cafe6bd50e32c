#pragma once
// Where each region of the window goes. The strips stack from the edges inwards in a
// fixed order: header, document tabs and toolbar from the top, the status bar at the
// very bottom; then the side panels over the height left between them; then the
// timeline along the bottom between the side panels; the central panel takes the rest.
// All sizes are in points.
#include <cstddef>
#include <optional>

namespace quorvane::ui {

inline constexpr float header_height = 30.0f;
inline constexpr float tabs_height = 32.0f;
inline constexpr float toolbar_height = 44.0f;
inline constexpr float status_height = 28.0f;
inline constexpr float side_panel_width = 326.0f;
inline constexpr float timeline_gap = 10.0f;    // below the timeline, above the status bar
inline constexpr float central_margin = 10.0f;  // inside the central panel

struct Rect {
  float x = 0.0f;
  float y = 0.0f;
  float w = 0.0f;
  float h = 0.0f;
  bool operator==(const Rect&) const = default;
};

// What decides the layout of a frame.
struct LayoutInput {
  float width = 0.0f;  // the window's inner size
  float height = 0.0f;
  bool left = true;  // the side panels are shown
  bool right = true;
  std::optional<float> timeline;  // the timeline's height, when it is shown
};

struct FrameLayout {
  Rect header;
  Rect tabs;
  Rect toolbar;
  Rect status;
  std::optional<Rect> left;
  std::optional<Rect> right;
  std::optional<Rect> timeline;
  Rect central;  // the central panel, drawn in its fill
  Rect canvas;   // inside the central panel's margins
};

// The timeline's height: open, 218 points and 44 per animation track up to five;
// closed, 40 points.
float timeline_height(bool open, std::size_t tracks);

// The regions of a window of the input's size. No region has a negative size: on a
// window too small for all of them the later ones get what is left, down to nothing.
FrameLayout frame_layout(const LayoutInput& in);

}  // namespace quorvane::ui
