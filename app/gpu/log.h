#pragma once
// The engine's logger, "quorvane::engine", writing to the standard error stream.
#include <spdlog/spdlog.h>

#include <memory>

namespace quorvane::gpu {

// The logger, made on first use; may be called from any thread.
std::shared_ptr<spdlog::logger> engine_log();

}  // namespace quorvane::gpu
