#pragma once
// The document actions: opening pictures and projects, tabs, the clipboard's picture,
// undo and redo, generating and reseeding.
#include <cstddef>
#include <cstdint>

#include "app/shell/actions.h"

namespace quorvane::shell {

class App;
struct WindowCommands;

// Carries out one action of the family on `app`, on the interface thread.
void execute(App& app, WindowCommands& commands, const DocumentActions& action);

// The seed after a reseed of `seed`: (31 seed + 7919 `text_length` + `jitter` + 17)
// modulo 1,000,000 in unsigned 64-bit arithmetic, so every seed gives 0 to 999,999.
std::int64_t reseed_value(std::int64_t seed, std::size_t text_length, std::uint64_t jitter);

}  // namespace quorvane::shell
