#pragma once
// The wake of the window's frame loop that the window hands to the application. Workers
// that call it are detached and may finish after the window has closed, while or after
// the window library is terminated, when posting to it would touch what is being torn
// down. The window therefore revokes the wake before it terminates the library: a wake
// under way finishes first, and every wake after that does nothing.
#include <functional>
#include <memory>
#include <mutex>

namespace quorvane::ui {

class WakeLine {
 public:
  // `post` wakes the loop; it runs under the line's lock, so it must not wait for the
  // thread that revokes.
  explicit WakeLine(std::function<void()> post);
  // Revokes.
  ~WakeLine();
  WakeLine(const WakeLine&) = delete;
  WakeLine& operator=(const WakeLine&) = delete;

  // The wake to hand out: copyable, callable from any thread at any time, also after
  // the line is gone; it posts only while the line is not revoked.
  std::function<void()> handle() const;
  // Waits for a wake under way to finish; no wake posts after it returns. Any thread;
  // calling it again does nothing.
  void revoke();

 private:
  struct State {
    std::mutex mutex;
    std::function<void()> post;  // empty once revoked
  };
  std::shared_ptr<State> state_;
};

}  // namespace quorvane::ui
