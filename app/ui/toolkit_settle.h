#pragma once
// Whether the GUI toolkit still needs frames of its own. The toolkit finishes some
// changes only over the next frames: a new window or pop-up is hidden for its first
// frame while it measures itself, an auto-sized window takes its size from what the
// frame before it laid out, a scroll asked for lands on the next frame. An idle window
// loop that waits for input would leave such a change half done, so the loop asks this
// after each frame and runs another while it says so.
#include <cstdint>
#include <vector>

#include <imgui.h>

namespace quorvane::ui {

class ToolkitSettle {
 public:
  // Frames in a row this asks for without input: more than any window takes to settle,
  // so a layout that never settles (one that swings between two sizes) cannot keep the
  // loop busy for ever.
  static constexpr int max_frames = 30;

  // Call once per frame, after the toolkit's frame has ended (its render). True when
  // the frame left the toolkit something to finish on the next one: a window appeared,
  // moved, changed size, content or scroll, showed or hid since the previous frame; a
  // pop-up opened; a scroll was asked for; a fitting or fading is under way. `had_input`
  // tells whether input reached this frame, which starts the count of frames anew.
  // Interface thread, with the toolkit's context current.
  bool needs_frames(bool had_input);

 private:
  // What decides where a window shows and what it holds.
  struct WindowPlace {
    ImGuiID id = 0;
    ImVec2 pos;
    ImVec2 size;
    ImVec2 content;
    ImVec2 scroll;
    bool hidden = false;
  };
  static bool same(const WindowPlace& a, const WindowPlace& b);

  std::vector<WindowPlace> last_;
  std::vector<WindowPlace> now_;
  int streak_ = 0;  // frames in a row that asked for another
};

}  // namespace quorvane::ui
