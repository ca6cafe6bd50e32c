#include "app/shell/actions.h"

#include "app/shell/app.h"

namespace quorvane::shell {

void App::run_actions(WindowCommands&) {
  // The kinds take effect as their executors arrive; until then the queue is still
  // emptied every frame, so nothing queued carries over into the next one.
  actions.clear();
}

}  // namespace quorvane::shell
