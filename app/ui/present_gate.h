#pragma once
// Whether a frame of the window has to be drawn and shown: a frame whose draw data
// equals the one on screen, with every texture as it was then, would put the same
// pixels there again. On a software renderer drawing the whole window costs far more
// than laying it out, so such frames skip the drawing and the swap.
#include <cstddef>
#include <cstdint>
#include <vector>

struct ImDrawData;

namespace quorvane::ui {

// What besides the draw data decides the pixels of a frame.
struct FrameSurroundings {
  int framebuffer_w = 0;
  int framebuffer_h = 0;
  std::uint64_t gpu_activity = 0;  // `gpu::Gpu::shown_activity` when the frame was laid out
  std::uint32_t clear_rgba = 0;    // the colour the window is cleared to
  // The window's contents were lost, a screenshot is asked for, or the fonts were
  // baked anew: draw whatever the rest says.
  bool forced = false;
};

class PresentGate {
 public:
  // Whether the frame `data` with `around` must be drawn: it differs from the last
  // frame for which this returned true, or it is forced, or nothing was shown yet.
  // Remembers it as shown when it returns true. Interface thread.
  bool needs_drawing(const ImDrawData& data, const FrameSurroundings& around);

 private:
  std::vector<std::byte> shown_;
  std::vector<std::byte> next_;
  bool any_ = false;
};

}  // namespace quorvane::ui
