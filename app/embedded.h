#pragma once
// Program assets (shaders, text table, fonts, icon), compiled in from the assets folder.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quorvane::embedded {

// Bytes of the asset at `path`, relative to the assets folder ("shaders/half.frag"),
// or nothing when no such asset was embedded. The bytes live for the whole program.
std::optional<std::span<const std::uint8_t>> find(std::string_view path);

}  // namespace quorvane::embedded
