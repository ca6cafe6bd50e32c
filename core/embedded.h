#pragma once
// Built-in data of the core library, compiled in from the assets folder.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quorvane_core::embedded {

// Bytes of the asset at `path`, relative to the assets folder ("presets/factory.json"),
// or nothing when no such asset was embedded. The bytes live for the whole program.
std::optional<std::span<const std::uint8_t>> find(std::string_view path);

}  // namespace quorvane_core::embedded
