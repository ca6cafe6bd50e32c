#pragma once
// The GLSL programs of the passes, compiled in from the assets folder.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quorvane::gpu::shaders {

// Bytes of the shader at `path`, relative to "assets/shaders" ("half.frag"), or nothing
// when no such file was embedded. The bytes live for the whole program.
std::optional<std::span<const std::uint8_t>> find(std::string_view path);

}  // namespace quorvane::gpu::shaders
