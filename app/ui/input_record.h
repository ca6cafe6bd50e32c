#pragma once
// The frame's input as the window system reports it between two frames. The GUI
// toolkit used here keeps only the current state of each key, so a key pressed and
// released between two frames would be lost to it; this record keeps every event in
// order for the application's shortcuts.
#include <deque>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/window_app.h"

namespace quorvane::ui {

class InputRecord {
 public:
  void key(int key, int scancode, shell::KeyAction action, shell::Mods mods, std::string name);
  // A typed character (a Unicode code point; invalid ones are dropped).
  void character(char32_t c);
  void drop(std::vector<std::filesystem::path> paths);
  void scroll(double dx, double dy);
  // Anything else that changes what the interface shows (pointer moves, clicks).
  void activity() { active_ = true; }
  // What comes from now on is a later frame's input than what came before, as the
  // toolkit's input is cut (ToolkitInput::key): each `take` gives one frame's.
  void cut();

  // The window's contents were lost (uncovered or resized) and must be drawn again.
  void damaged() {
    damaged_ = true;
    active_ = true;
  }

  // True when anything was recorded since the last `take`, or waits for a later one.
  bool active() const { return active_; }
  // Whether the contents were lost since the last call.
  bool take_damage() { return std::exchange(damaged_, false); }

  // The recorded input of the next frame with the window's current scale and size; the
  // record keeps only what waits for later frames afterwards.
  shell::FrameInput take(float pixels_per_point, float inner_w, float inner_h);
  // The input of a frame that takes none of it: only the window's scale and size. The
  // record keeps what it holds for the next frame.
  static shell::FrameInput none(float pixels_per_point, float inner_w, float inner_h);

 private:
  // The input of the next frames, in order; never empty, the last takes what comes.
  std::deque<shell::FrameInput> pending_ = std::deque<shell::FrameInput>(1);
  bool active_ = false;
  bool damaged_ = false;
};

}  // namespace quorvane::ui
