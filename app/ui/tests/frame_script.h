#pragma once
// A script played on a real window one step per frame: each step sends its input once
// and goes on when the window shows its effect, so slow delivery only slows the script;
// a step that waits longer than its patience stops it, naming the step.
#include <imgui.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>

namespace quorvane::ui {

class FrameScript {
 public:
  explicit FrameScript(std::chrono::seconds patience) : patience_(patience) {}

  int step() const { return step_; }
  // The step that never completed; empty while none.
  const std::string& stuck_at() const { return stuck_at_; }

  // Sends the step's input: `events` runs the first time a step calls it.
  template <class Events>
  void send(Events events) {
    if (!std::exchange(sent_, true)) events();
  }
  // Goes to the next step once `done`; a step not done within the patience (the
  // script's, or `patience` when the step gives its own) is the one named `what` that
  // stuck. True while the script may go on.
  bool next(bool done, const char* what, std::optional<std::chrono::seconds> patience = std::nullopt) {
    const auto now = std::chrono::steady_clock::now();
    if (done) {
      ++step_;
      since_ = now;
      sent_ = false;
      seen_frames_ = 0;
    } else if (now - since_ > patience.value_or(patience_)) {
      stuck_at_ = what;
    }
    return stuck_at_.empty();
  }
  // Whether the toolkit saw `key` down with Control held as `ctrl` says, `frames`
  // frames ago or more: the field it was typed in has acted on it.
  bool key_seen(const ImGuiIO& io, int key, bool ctrl, int frames = 2) {
    if (seen_frames_ > 0) return ++seen_frames_ > frames;
    if (io.KeysDown[key] && io.KeyCtrl == ctrl) seen_frames_ = 1;
    return false;
  }

 private:
  std::chrono::seconds patience_;
  int step_ = 0;
  bool sent_ = false;
  int seen_frames_ = 0;  // frames since the key was seen down
  std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
  std::string stuck_at_;
};

}  // namespace quorvane::ui
