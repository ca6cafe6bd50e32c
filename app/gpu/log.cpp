#include "app/gpu/log.h"

#include <spdlog/sinks/stdout_color_sinks.h>

namespace quorvane::gpu {

std::shared_ptr<spdlog::logger> engine_log() {
  constexpr const char* name = "quorvane::engine";
  if (auto l = spdlog::get(name)) return l;
  try {
    return spdlog::stderr_color_mt(name);
  } catch (const spdlog::spdlog_ex&) {
    // another thread registered it in between
    return spdlog::get(name);
  }
}

}  // namespace quorvane::gpu
