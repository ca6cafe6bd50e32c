#include "app/shell/actions.h"

#include <utility>
#include <vector>

#include "app/shell/app.h"
#include "app/shell/document_actions.h"
#include "app/shell/job_actions.h"
#include "app/shell/layout_actions.h"
#include "app/shell/output_actions.h"
#include "app/shell/preset_actions.h"
#include "app/shell/tile_actions.h"
#include "app/shell/video_actions.h"
#include "app/shell/view_actions.h"

namespace quorvane::shell {

void App::run_actions(WindowCommands& commands) {
  // Actions queued while these run (a new tab asks for the demonstration picture) go
  // to the fresh queue and run in the next frame.
  const std::vector<AppAction> taken = std::exchange(actions, {});
  for (const AppAction& action : taken) {
    // An action that runs out of memory (a save of a large output, an Open) stops with a
    // message; the next one runs.
    run_within_memory([&] {
      std::visit(
          [&](const auto& kind) {
            // The one family that lists the kind, and the executor that owns the family.
            using Family = typename OwnerOf<std::decay_t<decltype(kind)>>::type;
            execute(*this, commands, Family(kind));
          },
          action.kind);
    });
  }
}

}  // namespace quorvane::shell
