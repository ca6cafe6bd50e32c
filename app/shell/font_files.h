#pragma once
// The typeface files of assets/fonts, carried inside the program (generated at build time).
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quorvane::shell::font_files {

// The bytes of "fonts/<name>.ttf", or nothing.
std::optional<std::span<const std::uint8_t>> find(std::string_view path);

}  // namespace quorvane::shell::font_files
