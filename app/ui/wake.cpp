/*
 * Handles share the line's state by pointer, so one that outlives the line still takes the same
 * lock and finds the post emptied by revoke.
 */
#include "app/ui/wake.h"

#include <utility>

namespace quorvane::ui {

WakeLine::WakeLine(std::function<void()> post) : state_(std::make_shared<State>()) {
  state_->post = std::move(post);
}

WakeLine::~WakeLine() { revoke(); }

std::function<void()> WakeLine::handle() const {
  return [state = state_] {
    const std::lock_guard lock(state->mutex);
    if (state->post) state->post();
  };
}

void WakeLine::revoke() {
  const std::lock_guard lock(state_->mutex);
  state_->post = nullptr;
}

}  // namespace quorvane::ui
